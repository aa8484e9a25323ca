#include "core/pair_gather.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qs {

static_assert(kSumsPerSlot == 2, "the gathering adds (w, w r) pairs side by side");

namespace {

// The two sums of a value, (w, w r), added as one two-lane vector: each lane gets the same
// rounded sum as two scalar additions would.
using SlotSums = double __attribute__((vector_size(2 * sizeof(double))));

inline SlotSums load_sums(const double* at) {
  SlotSums v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

inline void add_to_slot(double* sums_at, SlotSums add) {
  const SlotSums now = load_sums(sums_at) + add;
  std::memcpy(sums_at, &now, sizeof now);
}

// Lane l (pair p) of a block of n observations by the scalar path: at = 2 g with g =
// register_slot(p, t_j, bucket_j), wr = w (x_j - fit_p(g)).
void register_lane(const PairTables& pairs, int p, int l, double w, const double* t,
                   const double* x, const std::uint16_t* bucket, int n, GatherBlock& block) {
  const double* fit = pairs.fit_of(p);
  for (int i = 0; i < n; ++i) {
    const int g = register_slot(pairs, p, t[i], bucket[i]);
    block.at[i][l] = 2 * std::int64_t(g);
    block.wr[i][l] = w * (x[i] - fit[g]);
  }
}

// The pairs (w, wr) of lane l (weight w) of a block of n observations added to its rows u (and
// v).
template <bool kSecond>
void add_lane(const GatherBlock& block, int l, double w, int n, double* u, double* v) {
  for (int i = 0; i < n; ++i) {
    const std::int64_t at = block.at[i][l];
    const SlotSums add{w, block.wr[i][l]};
    add_to_slot(u + at, add);
    if constexpr (kSecond) add_to_slot(v + at, add);
  }
}

}  // namespace

// Per block: the covered kept lanes registered by the kernel and the others by register_slot,
// into one GatherBlock; then the kept lanes' pairs added from it, lane by lane.
void gather_curve(const LikelihoodKernel& kernel, const PairTables& pairs,
                  const GroupTables& groups, int q, const GatherLanes& lanes, const double* t,
                  const double* x, const std::uint16_t* bucket, int n) {
  const int p0 = q * kGroupLanes;
  const unsigned covered = kernel.vector() ? groups.group(q).vector_lanes : 0u;
  const unsigned by_kernel = lanes.kept & covered, by_scalar = lanes.kept & ~covered;
  GatherBlock block;
  for (int j0 = 0; j0 < n; j0 += kGatherBlock) {
    const int nb = std::min(kGatherBlock, n - j0);
    if (by_kernel != 0)
      kernel.gather(groups.group(q), lanes.w, t + j0, x + j0, bucket + j0, std::size_t(nb),
                    std::size_t(n - j0), block);
    for (unsigned m = by_scalar; m != 0; m &= m - 1) {
      const int l = __builtin_ctz(m);
      register_lane(pairs, p0 + l, l, lanes.w[l], t + j0, x + j0, bucket + j0, nb, block);
    }
    for (unsigned m = lanes.kept; m != 0; m &= m - 1) {
      const int l = __builtin_ctz(m);
      if (lanes.has_v)
        add_lane<true>(block, l, lanes.w[l], nb, lanes.u[l], lanes.v[l]);
      else
        add_lane<false>(block, l, lanes.w[l], nb, lanes.u[l], nullptr);
    }
  }
}

// Gathering of the kept (curve, pair) combinations of the run's curves k_begin..k_end-1 (the
// run's curves from curves[0], its observations from o0), a group of pairs at a time so that
// the group's tables stay in cache while every kept curve is summed under it. Lane l of group
// q (pair p = a NQ + b) adds to the rows of a in sums.u (and of b in sums.v when KD > 0).
void gather_kept_curves(const PassData& d, int k_begin, int k_end, std::size_t o0,
                        const CurveSpan* curves, SubjectScratch& scratch, ChunkSums& sums) {
  const int NQ = d.U.cols, npair = NQ * NQ;
  const std::size_t row = std::size_t(kSlots) * kSumsPerSlot;
  GatherLanes lanes;
  lanes.has_v = d.KD > 0;
  for (int q = 0; q < d.groups->ngroup; ++q) {
    const int p0 = q * kGroupLanes, nlanes = std::min(kGroupLanes, npair - p0);
    for (int l = 0; l < nlanes; ++l) {
      const int p = p0 + l;
      lanes.u[l] = sums.u.data() + std::size_t(p / NQ) * row;
      lanes.v[l] = lanes.has_v ? sums.v.data() + std::size_t(p % NQ) * row : nullptr;
    }
    for (int k = k_begin; k < k_end; ++k) {
      const std::size_t at = std::size_t(k) * std::size_t(npair) + std::size_t(p0);
      const unsigned char* kept = scratch.kept.data() + at;
      unsigned mask = 0;
      for (int l = 0; l < nlanes; ++l) mask |= kept[l] ? 1u << l : 0u;
      if (mask == 0) continue;
      lanes.kept = mask;
      std::copy_n(scratch.weight.data() + at, nlanes, lanes.w);
      const CurveSpan& cv = curves[k];
      gather_curve(*d.kernel, *d.pairs, *d.groups, q, lanes, d.T + cv.o, d.X + cv.o,
                   scratch.bucket.data() + (cv.o - o0), cv.n);
    }
  }
}

}  // namespace qs

#include "core/pair_gather.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace qs {

namespace {

// The two sums of a value, (w, w r), added as one two-lane vector: each lane gets the same
// rounded sum as two scalar additions would.
using SlotSums = double __attribute__((vector_size(2 * sizeof(double))));

inline void add_to_slot(double* sums_at, SlotSums add) {
  SlotSums now;
  std::memcpy(&now, sums_at, sizeof now);
  now += add;
  std::memcpy(sums_at, &now, sizeof now);
}

// Sums of one kept (curve, pair): w and w (x_j - yhat(g_j)) per registered value g_j into the
// rows of a (and of b when KD > 0), for the n observations from x with slots g and residuals
// r = x - yhat given by slot_of(j) and resid_of(j). The two sums of a value are side by side.
template <class Slot, class Resid>
void gather_pair(const PassData& d, int a, int b, double w, int n, Slot&& slot_of, Resid&& resid_of,
                 ChunkSums& sums) {
  constexpr std::size_t S = kSumsPerSlot;
  double* u = sums.u.data() + std::size_t(a) * kSlots * S;
  if (d.KD <= 0) {
    for (int j = 0; j < n; ++j) {
      const int g = slot_of(j);
      add_to_slot(u + std::size_t(g) * S, SlotSums{w, w * resid_of(j, g)});
    }
    return;
  }
  double* v = sums.v.data() + std::size_t(b) * kSlots * S;
  for (int j = 0; j < n; ++j) {
    const int g = slot_of(j);
    const SlotSums add{w, w * resid_of(j, g)};
    add_to_slot(u + std::size_t(g) * S, add);
    add_to_slot(v + std::size_t(g) * S, add);
  }
}

}  // namespace

// Gathering of the kept (curve, pair) combinations of the run's curves k_begin..k_end-1 (the
// run's curves from curves[0], its observations from o0), a group of pairs at a time so that
// the group's tables stay in cache while every kept curve is summed under it. Where the
// group's layout covers a kept pair, one pass of the kernel's selection registers a block of
// the curve's observations under the whole group; other pairs register by the scalar path.
void gather_kept_curves(const PassData& d, int k_begin, int k_end, std::size_t o0,
                        const CurveSpan* curves, SubjectScratch& scratch, ChunkSums& sums) {
  const int NQ = d.U.cols, npair = NQ * NQ;
  const PairTables& pairs = *d.pairs;
  const GroupTables& groups = *d.groups;
  double* slot = scratch.select_slot.data();
  for (int q = 0; q < groups.ngroup; ++q) {
    const int p0 = q * kGroupLanes, lanes = std::min(kGroupLanes, npair - p0);
    const GroupLayout& g = groups.group(q);
    const unsigned covered = d.kernel->vector() ? g.vector_lanes : 0u;
    for (int k = k_begin; k < k_end; ++k) {
      const unsigned char* kept =
          scratch.kept.data() + std::size_t(k) * std::size_t(npair) + std::size_t(p0);
      unsigned mask = 0;
      for (int l = 0; l < lanes; ++l) mask |= kept[l] ? 1u << l : 0u;
      if (mask == 0) continue;
      const double* w =
          scratch.weight.data() + std::size_t(k) * std::size_t(npair) + std::size_t(p0);
      const CurveSpan& cv = curves[k];
      const double* t = d.T + cv.o;
      const double* x = d.X + cv.o;
      const std::uint16_t* bk = scratch.bucket.data() + (cv.o - o0);
      for (int l = 0; l < lanes; ++l) {
        if (!((mask & ~covered) >> l & 1u)) continue;
        const int p = p0 + l;
        const double* fit = pairs.fit_of(p);
        gather_pair(
            d, p / NQ, p % NQ, w[l], cv.n,
            [&](int j) { return register_slot(pairs, p, t[j], bk[j]); },
            [&](int j, int slot) { return x[j] - fit[slot]; }, sums);
      }
      if ((mask & covered) == 0) continue;
      for (int j0 = 0; j0 < cv.n; j0 += kSelectBlock) {
        const int n = std::min(kSelectBlock, cv.n - j0);
        d.kernel->select(g, t + j0, bk + j0, std::size_t(n), slot);
        for (int l = 0; l < lanes; ++l) {
          if (!((mask & covered) >> l & 1u)) continue;
          const int p = p0 + l;
          const double* fit = pairs.fit_of(p);
          const double* slot_l = slot + l;
          gather_pair(
              d, p / NQ, p % NQ, w[l], n,
              [&](int j) { return int(slot_l[std::size_t(j) * kGroupLanes]); },
              [&](int j, int s) { return x[j0 + j] - fit[s]; }, sums);
        }
      }
    }
  }
}

}  // namespace qs

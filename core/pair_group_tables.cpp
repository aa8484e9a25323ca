#include "core/pair_group_tables.h"

#include <algorithm>
#include <limits>
#include <memory>

namespace qs {

namespace {

constexpr std::size_t kAlign = 64;

}  // namespace

std::size_t group_tables_bytes(int npair, bool laid_out, std::size_t rows_per_group) {
  const std::size_t ngroup = std::size_t(group_count(npair > 0 ? npair : 0));
  std::size_t bytes = ngroup * (sizeof(GroupLayout) + sizeof(std::atomic<unsigned char>));
  if (laid_out)
    bytes +=
        ngroup * (sizeof(GroupBucket) + kGroupLanes * sizeof(std::uint16_t)) * kGroupBuckets +
        table_allocation_bytes(ngroup * rows_per_group * kGroupLanes * sizeof(double) + kAlign);
  return bytes;
}

void size_group_tables(int npair, bool laid_out, GroupTables& groups, std::size_t rows_per_group) {
  groups.npair = npair > 0 ? npair : 0;
  groups.ngroup = group_count(groups.npair);
  groups.laid_out = laid_out;
  const std::size_t n = std::size_t(groups.ngroup);
  groups.layout.reset(new GroupLayout[n]);
  groups.state.reset(new std::atomic<unsigned char>[n]);
  for (std::size_t q = 0; q < n; ++q)
    groups.state[q].store(kOnceUnbuilt, std::memory_order_relaxed);
  groups.row_capacity = laid_out ? n * rows_per_group : 0;
  groups.rows_used.store(0, std::memory_order_relaxed);
  if (!laid_out) return;
  groups.buckets.reset(new GroupBucket[n * kGroupBuckets]);
  groups.bases.reset(new std::uint16_t[n * kGroupBuckets * kGroupLanes]);
  // Uninitialised; a group's rows are first written by the thread that lays it out.
  groups.row_store =
      table_array<double>(groups.row_capacity * kGroupLanes + kAlign / sizeof(double));
  void* start = groups.row_store.get();
  std::size_t room = (groups.row_capacity * kGroupLanes + kAlign / sizeof(double)) * sizeof(double);
  groups.rows = static_cast<double*>(
      std::align(kAlign, groups.row_capacity * kGroupLanes * sizeof(double), start, room));
}

namespace {

// Rows [first, first + n) of the pool, or false when fewer are left.
bool take_rows(GroupTables& groups, std::size_t n, std::size_t& first) {
  std::size_t used = groups.rows_used.load(std::memory_order_relaxed);
  do {
    if (n > groups.row_capacity - used) return false;
  } while (!groups.rows_used.compare_exchange_weak(used, used + n, std::memory_order_relaxed));
  first = used;
  return true;
}

}  // namespace

// count(k, l): tabulated values of lane l in bucket k; base(k, l): values in buckets below k
// (kSlotNaN in the NaN bucket). depth(k) = max_l count(k, l); bucket k takes 2 depth(k) + 1
// rows.
void fill_group(const PairTables& pairs, int q, GroupTables& groups) {
  constexpr std::size_t G = kGroupLanes;
  const int p0 = q * kGroupLanes;
  const int n = std::min(kGroupLanes, pairs.npair - p0);
  std::uint16_t count[kGroupBuckets][G] = {};
  std::uint16_t base[kGroupBuckets][G] = {};
  unsigned lanes = 0;
  for (int l = 0; l < n; ++l) {
    const int p = p0 + l;
    if (!pairs.monotone[std::size_t(p)]) continue;
    lanes |= 1u << l;
    const double* w = pairs.wgrid_of(p);
    for (int i = 0; i < kWarpGrid; ++i) ++count[bucket_of(pairs, w[i])][l];
    int below = 0;
    for (int k = 0; k < kSearchBuckets; ++k) {
      base[k][l] = static_cast<std::uint16_t>(below);
      below += count[k][l];
    }
    base[kNaNBucket][l] = kSlotNaN;
  }
  std::uint32_t depth[kGroupBuckets];
  std::size_t nrows = 0;
  for (int k = 0; k < kGroupBuckets; ++k) {
    depth[k] = *std::max_element(count[k], count[k] + G);
    nrows += 2 * std::size_t(depth[k]) + 1;
  }
  GroupLayout& g = groups.layout[std::size_t(q)];
  g = GroupLayout{.pair0 = p0, .npairs = n};
  std::size_t first = 0;
  if (lanes == 0 || !take_rows(groups, nrows, first)) return;

  GroupBucket* bucket = groups.buckets.get() + std::size_t(q) * kGroupBuckets;
  std::uint16_t* base_out = groups.bases.get() + std::size_t(q) * kGroupBuckets * G;
  double* rows = groups.rows + first * G;
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::uint32_t row = 0;
  for (int k = 0; k < kGroupBuckets; ++k) {
    bucket[k] = GroupBucket{row, depth[k]};
    double* r = rows + std::size_t(row) * G;
    const std::size_t dk = depth[k];
    for (std::size_t l = 0; l < G; ++l) {
      base_out[std::size_t(k) * G + l] = base[k][l];
      double* rl = r + l;
      if (!((lanes >> l) & 1u)) {
        rl[0] = 0.0;
        for (std::size_t c = 0; c < dk; ++c) {
          rl[(2 * c + 1) * G] = inf;
          rl[(2 * c + 2) * G] = 0.0;
        }
        continue;
      }
      // The lane's m thresholds, each followed by the fitted value above it; then +inf
      // thresholds over the last fitted value.
      const std::size_t s0 = base[k][l], m = count[k][l];
      const double* w = pairs.wgrid_of(p0 + int(l)) + s0;
      const double* fit = pairs.fit_of(p0 + int(l)) + s0;
      rl[0] = fit[0];
      for (std::size_t c = 0; c < m; ++c) {
        rl[(2 * c + 1) * G] = w[c];
        rl[(2 * c + 2) * G] = fit[c + 1];
      }
      for (std::size_t c = m; c < dk; ++c) {
        rl[(2 * c + 1) * G] = inf;
        rl[(2 * c + 2) * G] = fit[m];
      }
    }
    row += 2 * depth[k] + 1;
  }
  g.bucket = bucket;
  g.base = base_out;
  g.rows = rows;
  g.nrows = nrows;
  g.vector_lanes = lanes;
}

bool try_build_group(const PairInputs& in, PairTables& pairs, int q, GroupTables& groups,
                     PairScratch& scratch) {
  std::atomic<unsigned char>& state = groups.state[std::size_t(q)];
  unsigned char seen = state.load(std::memory_order_acquire);
  if (seen == kOnceReady) return true;
  if (seen != kOnceUnbuilt ||
      !state.compare_exchange_strong(seen, kOnceBuilding, std::memory_order_acq_rel,
                                     std::memory_order_acquire))
    return seen == kOnceReady;
  try {
    const int p0 = q * kGroupLanes;
    const int p1 = std::min(pairs.npair, p0 + kGroupLanes);
    // A pair belongs to one group, so it is filled here only. Laid out, the search tables are
    // needed only where the layout leaves a monotone row to the scalar path.
    for (int p = p0; p < p1; ++p)
      build_once(pairs.state[std::size_t(p)],
                 [&] { fill_pair(in, p, pairs, scratch, !groups.laid_out); });
    if (groups.laid_out) {
      fill_group(pairs, q, groups);
      const unsigned covered = groups.group(q).vector_lanes;
      for (int p = p0; p < p1; ++p)
        if (pairs.monotone[std::size_t(p)] && !((covered >> (p - p0)) & 1u))
          fill_search_table(in.lo, in.hi, p, pairs);
    }
  } catch (...) {
    state.store(kOnceUnbuilt, std::memory_order_release);
    state.notify_all();
    throw;
  }
  state.store(kOnceReady, std::memory_order_release);
  state.notify_all();
  return true;
}

void wait_while_building(int q, const GroupTables& groups) {
  groups.state[std::size_t(q)].wait(kOnceBuilding, std::memory_order_acquire);
}

}  // namespace qs

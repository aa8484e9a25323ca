#include "core/pair_group_tables.h"

#include <algorithm>
#include <limits>
#include <new>

namespace qs {

namespace {

constexpr std::size_t kAlign = 64;

std::size_t aligned(std::size_t n) { return (n + kAlign - 1) / kAlign * kAlign; }

// Storage of a layout with nrows rows: the buckets, the base slots, then the rows.
std::size_t base_offset() { return aligned(sizeof(GroupBucket) * kGroupBuckets); }
std::size_t rows_offset() {
  return base_offset() + aligned(sizeof(std::uint16_t) * kGroupBuckets * kGroupLanes);
}
std::size_t storage_bytes(std::size_t nrows) {
  return rows_offset() + nrows * kGroupLanes * sizeof(double);
}

}  // namespace

void AlignedFree::operator()(void* p) const { ::operator delete(p, std::align_val_t(kAlign)); }

void size_group_tables(int npair, GroupTables& groups) {
  groups.npair = npair > 0 ? npair : 0;
  groups.ngroup = group_count(groups.npair);
  const std::size_t n = std::size_t(groups.ngroup);
  groups.layout.reset(new GroupLayout[n]);
  groups.storage.reset(new std::unique_ptr<unsigned char[], AlignedFree>[n]);
  groups.state.reset(new std::atomic<unsigned char>[n]);
  for (std::size_t q = 0; q < n; ++q) groups.state[q].store(PairTables::kUnbuilt, std::memory_order_relaxed);
}

std::size_t group_storage_bound() {
  return storage_bytes(std::size_t(kGroupBuckets) + 2 * std::size_t(kGroupLanes) * kWarpGrid);
}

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

  const std::size_t bytes = storage_bytes(nrows);
  std::unique_ptr<unsigned char[], AlignedFree> store(
      static_cast<unsigned char*>(::operator new(bytes, std::align_val_t(kAlign))));
  auto* bucket = reinterpret_cast<GroupBucket*>(store.get());
  auto* base_out = reinterpret_cast<std::uint16_t*>(store.get() + base_offset());
  auto* rows = reinterpret_cast<double*>(store.get() + rows_offset());
  constexpr double inf = std::numeric_limits<double>::infinity();
  std::uint32_t row = 0;
  for (int k = 0; k < kGroupBuckets; ++k) {
    bucket[k] = GroupBucket{row, depth[k]};
    double* r = rows + std::size_t(row) * G;
    for (std::size_t l = 0; l < G; ++l) {
      base_out[std::size_t(k) * G + l] = base[k][l];
      const bool vec = (lanes >> l) & 1u;
      const int p = p0 + int(l);
      const double* w = vec ? pairs.wgrid_of(p) : nullptr;
      const double* fit = vec ? pairs.fit_of(p) : nullptr;
      const int s0 = base[k][l], m = count[k][l];
      r[l] = vec ? fit[s0] : 0.0;
      for (std::uint32_t c = 0; c < depth[k]; ++c) {
        const int ci = int(c);
        r[(2 * c + 1) * G + l] = vec && ci < m ? w[s0 + ci] : inf;
        r[(2 * c + 2) * G + l] = vec ? fit[s0 + std::min(ci + 1, m)] : 0.0;
      }
    }
    row += 2 * depth[k] + 1;
  }

  GroupLayout& g = groups.layout[std::size_t(q)];
  g.bucket = bucket;
  g.base = base_out;
  g.rows = rows;
  g.nrows = nrows;
  g.vector_lanes = lanes;
  g.pair0 = p0;
  g.npairs = n;
  g.bytes = bytes;
  groups.storage[std::size_t(q)] = std::move(store);
}

bool try_build_group(const PairInputs& in, PairTables& pairs, int q, GroupTables& groups,
                     PairScratch& scratch) {
  std::atomic<unsigned char>& state = groups.state[std::size_t(q)];
  if (state.load(std::memory_order_acquire) == PairTables::kReady) return true;
  unsigned char expected = PairTables::kUnbuilt;
  if (!state.compare_exchange_strong(expected, PairTables::kBuilding, std::memory_order_acq_rel))
    return expected == PairTables::kReady;
  try {
    const int p0 = q * kGroupLanes;
    const int p1 = std::min(pairs.npair, p0 + kGroupLanes);
    for (int p = p0; p < p1; ++p) ensure_pair(in, p, pairs, scratch);
    fill_group(pairs, q, groups);
  } catch (...) {
    state.store(PairTables::kUnbuilt, std::memory_order_release);  // another thread may retry
    throw;
  }
  state.store(PairTables::kReady, std::memory_order_release);
  return true;
}

std::size_t group_tables_bytes(const GroupTables& groups) {
  std::size_t total = 0;
  for (int q = 0; q < groups.ngroup; ++q)
    if (groups.storage[std::size_t(q)]) total += groups.group(q).bytes;
  return total;
}

}  // namespace qs

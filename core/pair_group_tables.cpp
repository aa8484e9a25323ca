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

// bucket(i) = bucket_of(w(i)) for the kWarpGrid values of a row: u clamped to [0, 511] (NaN
// to 0) before the conversion, which gives the same bucket in a form that vectorises.
void row_buckets(const PairTables& pairs, const double* w, int* bucket) {
  const double lo = pairs.bucket_lo, scale = pairs.bucket_scale;
  constexpr double top = kSearchBuckets - 1;
  for (int i = 0; i < kWarpGrid; ++i) {
    const double u = (w[i] - lo) * scale;
    const double v = u > 0.0 ? u : 0.0;
    bucket[i] = static_cast<int>(v < top ? v : top);
  }
}

// What a lane without a row reads: fitted values 0 (its thresholds are all +inf).
constexpr double kNoRow[1] = {0.0};
constexpr double kInf = std::numeric_limits<double>::infinity();

// The 2 depth + 1 rows r of one bucket (depth = D, or `depth` for D < 0) and its bases b, for
// the lanes' rows wl, fitted values fl, counts m in the bucket and bases s (advanced past it).
template <int D>
void bucket_rows(const double* const* wl, const double* const* fl, const std::int16_t* m, int* s,
                 std::uint16_t* b, double* r, int depth = D) {
  constexpr std::size_t G = kGroupLanes;
  if constexpr (D >= 0) depth = D;
  for (std::size_t l = 0; l < G; ++l) {
    const int sl = s[l], ml = m[l];
    b[l] = static_cast<std::uint16_t>(sl);
    const double* w = wl[l] + sl;
    const double* f = fl[l] + sl;
    r[l] = f[0];
    for (int c = 0; c < depth; ++c) {
      r[std::size_t(2 * c + 1) * G + l] = *(c < ml ? w + c : &kInf);
      r[std::size_t(2 * c + 2) * G + l] = f[std::min(c + 1, ml)];
    }
    s[l] = sl + ml;
  }
}

}  // namespace

// count(k, l): tabulated values of lane l in bucket k (0 for a lane without a vector row);
// base(k, l) = sum of count(k', l) over k' < k (in the NaN bucket kSlotNaN, or 0 without a
// row); depth(k) = max_l count(k, l). Bucket k takes 2 depth(k) + 1 rows: row 2c + 1 holds
// thr(k, c) = w(base + c) for c < count, else +inf, and row 2c holds fit(base + min(c, count)).
void fill_group(const PairTables& pairs, int q, GroupTables& groups) {
  constexpr int G = kGroupLanes;
  const int p0 = q * kGroupLanes;
  const int n = std::min(kGroupLanes, pairs.npair - p0);
  std::int16_t count[kSearchBuckets][G] = {};
  const double* wl[G];
  const double* fl[G];
  int base[G] = {};
  int nan_base[G];
  unsigned lanes = 0;
  for (int l = 0; l < G; ++l) {
    const int p = p0 + l;
    wl[l] = fl[l] = kNoRow;
    nan_base[l] = 0;
    if (l >= n || !pairs.monotone[std::size_t(p)]) continue;
    lanes |= 1u << l;
    wl[l] = pairs.wgrid_of(p);
    fl[l] = pairs.fit_of(p);
    nan_base[l] = kSlotNaN;
    int bucket[kWarpGrid];
    row_buckets(pairs, wl[l], bucket);
    for (int i = 0; i < kWarpGrid; ++i) ++count[bucket[i]][l];
  }
  std::uint32_t depth[kGroupBuckets];
  std::size_t nrows = 0;
  for (int k = 0; k < kSearchBuckets; ++k) {
    std::int16_t d = 0;
    for (int l = 0; l < G; ++l) d = std::max(d, count[k][l]);
    depth[k] = static_cast<std::uint32_t>(d);
    nrows += 2 * std::size_t(d) + 1;
  }
  depth[kNaNBucket] = 0;
  nrows += 1;
  GroupLayout& g = groups.layout[std::size_t(q)];
  g = GroupLayout{.pair0 = p0, .npairs = n};
  std::size_t first = 0;
  if (lanes == 0 || !take_rows(groups, nrows, first)) return;

  GroupBucket* bucket = groups.buckets.get() + std::size_t(q) * kGroupBuckets;
  std::uint16_t* base_out = groups.bases.get() + std::size_t(q) * kGroupBuckets * G;
  double* rows = groups.rows + first * G;
  std::uint32_t row = 0;
  for (int k = 0; k < kSearchBuckets; ++k) {
    bucket[k] = GroupBucket{row, depth[k]};
    double* r = rows + std::size_t(row) * G;
    std::uint16_t* b = base_out + std::size_t(k) * G;
    switch (depth[k]) {
      case 0:
        bucket_rows<0>(wl, fl, count[k], base, b, r);
        break;
      case 1:
        bucket_rows<1>(wl, fl, count[k], base, b, r);
        break;
      case 2:
        bucket_rows<2>(wl, fl, count[k], base, b, r);
        break;
      default:
        bucket_rows<-1>(wl, fl, count[k], base, b, r, int(depth[k]));
    }
    row += 2 * depth[k] + 1;
  }
  bucket[kNaNBucket] = GroupBucket{row, 0};
  for (int l = 0; l < G; ++l) {
    base_out[std::size_t(kNaNBucket) * G + std::size_t(l)] =
        static_cast<std::uint16_t>(nan_base[l]);
    rows[std::size_t(row) * G + std::size_t(l)] = fl[l][nan_base[l]];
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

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

// at(i) = G bucket_of(w(i)) for the kWarpGrid values of a finite non-decreasing row w (G =
// kGroupLanes: the offset of the bucket's counts). u = (w - lo) scale is non-decreasing too,
// so when u(w(0)) > -1 and u(w(499)) is within the int range, truncating every u and taking
// the smaller with the last bucket gives bucket_of; otherwise u is clamped to [0, 511] first
// (NaN to 0). Both loops vectorise.
void row_buckets(const PairTables& pairs, const double* w, int* at) {
  const double lo = pairs.bucket_lo, scale = pairs.bucket_scale;
  constexpr int top = kSearchBuckets - 1;
  const double first = (w[0] - lo) * scale, last = (w[kWarpGrid - 1] - lo) * scale;
  if (first > -1.0 && last < 2147483647.0) {
    for (int i = 0; i < kWarpGrid; ++i) {
      const int k = static_cast<int>((w[i] - lo) * scale);
      at[i] = (k < top ? k : top) * kGroupLanes;
    }
    return;
  }
  for (int i = 0; i < kWarpGrid; ++i) {
    const double u = (w[i] - lo) * scale;
    const double v = u > 0.0 ? u : 0.0;
    at[i] = static_cast<int>(v < top ? v : double(top)) * kGroupLanes;
  }
}

// What a lane without a row reads: fitted values 0 (its thresholds are all +inf).
constexpr double kNoRow[1] = {0.0};
constexpr double kInf = std::numeric_limits<double>::infinity();

// Rows 1..2 depth of a bucket (depth = D, or `depth` for D < 0) at r, for lanes whose rows wl
// and fitted values fl start the bucket at s and hold counts m there: row 2c + 1 the threshold
// w(s + c) (+inf for c >= m), row 2c + 2 the fitted value f(s + min(c + 1, m)).
template <int D>
void padded_rows(const double* const* wl, const double* const* fl, const std::int16_t* m,
                 const std::int16_t* s, double* r, int depth = D) {
  constexpr std::size_t G = kGroupLanes;
  if constexpr (D >= 0) depth = D;
  for (std::size_t l = 0; l < G; ++l) {
    const double* w = wl[l] + s[l];
    const double* f = fl[l] + s[l];
    const int ml = m[l];
    for (int c = 0; c < depth; ++c) {
      r[std::size_t(2 * c + 1) * G + l] = *(c < ml ? w + c : &kInf);
      r[std::size_t(2 * c + 2) * G + l] = f[std::min(c + 1, ml)];
    }
  }
}

// The same rows when every lane's count is the depth: no threshold is padded.
template <int D>
void full_rows(const double* const* wl, const double* const* fl, const std::int16_t* s, double* r,
               int depth = D) {
  constexpr std::size_t G = kGroupLanes;
  if constexpr (D >= 0) depth = D;
  for (int c = 0; c < depth; ++c) {
    double* thr = r + std::size_t(2 * c + 1) * G;
    for (std::size_t l = 0; l < G; ++l) {
      thr[l] = wl[l][s[l] + c];
      thr[G + l] = fl[l][s[l] + c + 1];
    }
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
    int at[kWarpGrid];
    row_buckets(pairs, wl[l], at);
    std::int16_t* lane_count = &count[0][l];
    static_assert(kWarpGrid % 4 == 0);
    for (int i = 0; i < kWarpGrid; i += 4) {  // four at a time: a quarter of the loop steps
      ++lane_count[at[i]];
      ++lane_count[at[i + 1]];
      ++lane_count[at[i + 2]];
      ++lane_count[at[i + 3]];
    }
  }
  std::uint32_t depth[kGroupBuckets];
  bool full[kSearchBuckets];  // every lane's count is the depth
  std::size_t nrows = 0;
  for (int k = 0; k < kSearchBuckets; ++k) {
    std::int16_t d = 0;
    for (int l = 0; l < G; ++l) d = std::max(d, count[k][l]);
    bool all = true;
    for (int l = 0; l < G; ++l) all &= count[k][l] == d;
    depth[k] = static_cast<std::uint32_t>(d);
    full[k] = all;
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
  // Row 0 of a bucket, fit(base), is the last row of the bucket before (fit(0) in bucket 0).
  std::int16_t base[G] = {};
  for (int l = 0; l < G; ++l) rows[l] = fl[l][0];
  std::uint32_t row = 0;
  for (int k = 0; k < kSearchBuckets; ++k) {
    bucket[k] = GroupBucket{row, depth[k]};
    double* r = rows + std::size_t(row) * G;
    if (k > 0) std::copy(r - G, r, r);
    std::uint16_t* b = base_out + std::size_t(k) * G;
    for (int l = 0; l < G; ++l) b[l] = static_cast<std::uint16_t>(base[l]);
    const std::int16_t* m = count[k];
    if (full[k]) {
      switch (depth[k]) {
        case 0:
          break;
        case 1:
          full_rows<1>(wl, fl, base, r);
          break;
        case 2:
          full_rows<2>(wl, fl, base, r);
          break;
        default:
          full_rows<-1>(wl, fl, base, r, int(depth[k]));
      }
    } else {
      switch (depth[k]) {
        case 1:
          padded_rows<1>(wl, fl, m, base, r);
          break;
        case 2:
          padded_rows<2>(wl, fl, m, base, r);
          break;
        default:
          padded_rows<-1>(wl, fl, m, base, r, int(depth[k]));
      }
    }
    for (int l = 0; l < G; ++l) base[l] = static_cast<std::int16_t>(base[l] + m[l]);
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

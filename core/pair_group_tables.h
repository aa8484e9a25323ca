#pragma once
// Node pairs in groups of kGroupLanes (group q holds pairs q kGroupLanes + l, lane l), laid
// out for the vector likelihood kernel: per search bucket the registration thresholds and
// the fitted values of the group's pairs side by side, so that one observation is registered
// and looked up under all of them with plain vector loads and blends.
//
// On a finite non-decreasing row w the registered slot of a time t is the number of
// tabulated values below t (the first index with w >= t; kSlotHi when all are below).
// bucket_of is non-decreasing in t, so every value of a lower bucket than t's is below t and
// every value of a higher bucket is not: with base(k) = number of values in buckets below k
// and thr(k, 0..m-1) the values in bucket k (in index order), the slot of t is base(k) plus
// the number of thr(k, c) below t. Bucket kNaNBucket holds no thresholds and the NaN slot.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/build_once.h"
#include "core/grid_rows.h"
#include "core/pair_tables.h"
#include "core/table_memory.h"

namespace qs {

inline constexpr int kGroupLanes = 8;
inline constexpr int kNaNBucket = kSearchBuckets;  // the bucket a NaN time looks up
inline constexpr int kGroupBuckets = kSearchBuckets + 1;

// Bucket of time t in the group layout: bucket_of(t), or kNaNBucket for NaN.
inline int group_bucket_of(const PairTables& tables, double t) {
  return t != t ? kNaNBucket : bucket_of(tables, t);
}

// Rows of bucket k start at row `row`: fit(0), thr(0), fit(1), thr(1), ..., thr(depth - 1),
// fit(depth), each a row of kGroupLanes values, fit(c) the fitted value at slot base(k) + c.
// depth is the largest number of thresholds of any lane in the bucket; a lane with fewer is
// padded with +inf thresholds (never below a time).
struct GroupBucket {
  std::uint32_t row;
  std::uint32_t depth;
};

// One group's layout. Lanes whose bit is clear in vector_lanes (a row that is not finite and
// non-decreasing, or a lane past the last pair) hold +inf thresholds and zero fitted values;
// their sums come from the scalar path.
struct GroupLayout {
  const GroupBucket* bucket = nullptr;  // kGroupBuckets
  const std::uint16_t* base = nullptr;  // kGroupBuckets x kGroupLanes: the slot of fit(0)
  const double* rows = nullptr;         // nrows x kGroupLanes, 64-byte aligned
  std::size_t nrows = 0;
  unsigned vector_lanes = 0;
  int pair0 = 0;   // pair of lane 0
  int npairs = 0;  // lanes holding a pair (the last group may hold fewer than kGroupLanes)
};

// Rows per group that the call's row pool holds on average (about twice what the warpings of
// a fitted model need; a group takes what it needs while the pool lasts).
inline constexpr std::size_t kGroupRowBudget = 4 * std::size_t(kGroupBuckets);

// Every group of the call, allocated at once (size_group_tables) and each laid out on first
// use by whichever thread needs it (try_build_group), which touches its pages.
struct GroupTables {
  int npair = 0;
  int ngroup = 0;
  bool laid_out = false;  // false: groups are only the unit in which pair tables are built
  std::unique_ptr<GroupLayout[]> layout;
  std::unique_ptr<GroupBucket[]> buckets;  // ngroup x kGroupBuckets
  std::unique_ptr<std::uint16_t[]> bases;  // ngroup x kGroupBuckets x kGroupLanes
  TableArray<double> row_store;            // the pool, with room to align it
  double* rows = nullptr;                  // row_capacity x kGroupLanes, 64-byte aligned
  std::size_t row_capacity = 0;
  std::atomic<std::size_t> rows_used{0};
  std::unique_ptr<std::atomic<unsigned char>[]> state;  // kOnceUnbuilt, kOnceBuilding, kOnceReady

  const GroupLayout& group(int q) const { return layout[std::size_t(q)]; }
};

inline int group_count(int npair) { return (npair + kGroupLanes - 1) / kGroupLanes; }

// Rows of a group whose every tabulated value lies in a bucket of its own: no group needs more.
inline constexpr std::size_t kGroupRowsMost =
    kGroupBuckets + 2 * std::size_t(kGroupLanes) * kWarpGrid;

// Bytes that size_group_tables allocates for npair pairs (laid_out: with the layouts).
std::size_t group_tables_bytes(int npair, bool laid_out,
                               std::size_t rows_per_group = kGroupRowBudget);

// Sizes `groups` for npair pairs, every group unbuilt; with laid_out, the bucket headers and
// a pool of rows_per_group rows per group (left untouched here).
void size_group_tables(int npair, bool laid_out, GroupTables& groups,
                       std::size_t rows_per_group = kGroupRowBudget);

// Lays out group q from the filled pair tables of its pairs, in rows taken from the pool (no
// vector lane when they do not fit). Allocates nothing; prints nothing.
void fill_group(const PairTables& pairs, int q, GroupTables& groups);

// Builds group q (its pairs' tables, ensure_pair, then its layout when laid_out) if no thread
// has started it, and returns true once it is ready; returns false at once when another
// thread is building it. If building throws, the group is left unbuilt for another thread.
bool try_build_group(const PairInputs& in, PairTables& pairs, int q, GroupTables& groups,
                     PairScratch& scratch);

// Blocks (std::atomic::wait, no spinning) while another thread is building group q.
void wait_while_building(int q, const GroupTables& groups);

// Calls visit(q) once for every group, each once it is ready, starting at group `first`:
// a group found unbuilt is built here; one that another thread is building is taken up again
// after the others, and the thread waits only when every group left is being built
// elsewhere. pending: room for groups.ngroup indices.
template <class Visit>
void visit_built_groups(const PairInputs& in, PairTables& pairs, GroupTables& groups,
                        PairScratch& scratch, int first, int* pending, Visit&& visit) {
  const int ngroup = groups.ngroup;
  for (int i = 0; i < ngroup; ++i) pending[i] = (first + i) % ngroup;
  for (int left = ngroup; left > 0;) {
    int busy = 0;
    for (int i = 0; i < left; ++i) {
      const int q = pending[i];
      if (try_build_group(in, pairs, q, groups, scratch))
        visit(q);
      else
        pending[busy++] = q;
    }
    if (busy == left) wait_while_building(pending[0], groups);
    left = busy;
  }
}

}  // namespace qs

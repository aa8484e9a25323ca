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

#include "core/grid_rows.h"
#include "core/pair_tables.h"

namespace qs {

inline constexpr int kGroupLanes = 8;
inline constexpr int kNaNBucket = kSearchBuckets;      // the bucket a NaN time looks up
inline constexpr int kGroupBuckets = kSearchBuckets + 1;

// Bucket of time t in the group layout: bucket_of(t), or kNaNBucket for NaN.
inline int group_bucket_of(const PairTables& tables, double t) {
  return t != t ? kNaNBucket : bucket_of(tables, t);
}

// Rows of bucket k start at row `row`: fit(0), thr(0), fit(1), thr(1), ..., thr(depth - 1),
// fit(depth), each a row of kGroupLanes values, fit(c) the fitted value at slot base + c.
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
  const std::uint16_t* base = nullptr;  // kGroupBuckets x kGroupLanes: slot of fit(0)
  const double* rows = nullptr;         // nrows x kGroupLanes, 64-byte aligned
  std::size_t nrows = 0;
  unsigned vector_lanes = 0;
  int pair0 = 0;   // pair of lane 0
  int npairs = 0;  // lanes holding a pair (the last group may hold fewer than kGroupLanes)
  std::size_t bytes = 0;  // storage of the layout
};

struct AlignedFree {
  void operator()(void* p) const;
};

// Every group of the call; each is built on first use by whichever thread needs it
// (try_build_group), its storage allocated there.
struct GroupTables {
  int npair = 0;
  int ngroup = 0;
  std::unique_ptr<GroupLayout[]> layout;
  std::unique_ptr<std::unique_ptr<unsigned char[], AlignedFree>[]> storage;
  std::unique_ptr<std::atomic<unsigned char>[]> state;  // PairTables::kUnbuilt, kBuilding, kReady

  const GroupLayout& group(int q) const { return layout[std::size_t(q)]; }
  bool ready(int q) const {
    return state[std::size_t(q)].load(std::memory_order_acquire) == PairTables::kReady;
  }
};

inline int group_count(int npair) { return (npair + kGroupLanes - 1) / kGroupLanes; }

// Sizes `groups` for npair pairs, every group unbuilt. Allocates only the per-group headers.
void size_group_tables(int npair, GroupTables& groups);

// Largest storage of one group's layout, in bytes, whatever the warping: every tabulated
// value of every lane in a bucket of its own. The typical group needs a third of it.
std::size_t group_storage_bound();

// Lays out group q from the filled pair tables of its pairs. Allocates its storage; prints
// nothing.
void fill_group(const PairTables& pairs, int q, GroupTables& groups);

// Builds group q (its pairs' tables first, ensure_pair) if no thread has started it and
// returns true once it is ready; returns false at once when another thread is building it.
bool try_build_group(const PairInputs& in, PairTables& pairs, int q, GroupTables& groups,
                     PairScratch& scratch);

// Bytes held by the groups laid out so far.
std::size_t group_tables_bytes(const GroupTables& groups);

// Slot of time t (group_bucket_of bucket k) in lane l of a layout, read one lane at a time:
// the slot the vector kernel's blends pick. Lane l must be a vector lane.
inline int group_register(const GroupLayout& g, int l, double t, int k) {
  const GroupBucket e = g.bucket[k];
  const double* thr = g.rows + (std::size_t(e.row) + 1) * kGroupLanes + std::size_t(l);
  int c = 0;
  for (std::uint32_t i = 0; i < e.depth; ++i) c += thr[2 * std::size_t(i) * kGroupLanes] < t ? 1 : 0;
  return int(g.base[std::size_t(k) * kGroupLanes + std::size_t(l)]) + c;
}

}  // namespace qs

#pragma once
// Per node pair (a, b), p = a NQ + b (zero-based): the warping tabulated on the 500-point grid,
// a search table for the registration rule, and the fitted values at the kSlots registered
// values.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/build_once.h"
#include "core/grid_rows.h"
#include "core/node_matrix.h"
#include "core/table_memory.h"
#include "warping/hwarpinv2.h"
#include "warping/tabulation_bands.h"

namespace qs {

inline constexpr int kSearchBuckets = 512;
// Row stride of the tabulated warping: kWarpGrid values, then kWarpPadding times +inf. One
// sentinel stops every forward search; four keep each row a multiple of 32 bytes.
inline constexpr int kWarpPadding = 4;
inline constexpr int kWarpStride = kWarpGrid + kWarpPadding;

// The arrays are allocated uninitialised by size_pair_tables; each pair is filled on first use
// (ensure_pair, on whichever thread of the call needs it first; its pages are touched there).
struct PairTables {
  int npair = 0;
  TableArray<double> wgrid;                    // npair x kWarpStride, pair-major
  TableArray<std::uint16_t> start;             // npair x kSearchBuckets, pair-major
  double bucket_lo = 0.0;                      // buckets of width (hi - lo) / kSearchBuckets
  double bucket_scale = 0.0;                   // from lo, common to all pairs
  std::unique_ptr<unsigned char[]> monotone;   // 1: row finite and non-decreasing
  TableArray<double> fit;                      // nfit x kSlots; nfit = 1 when all pairs share M
  bool shared_fit = true;
  std::unique_ptr<std::atomic<unsigned char>[]> state;  // kUnbuilt, kBuilding or kReady

  static constexpr unsigned char kUnbuilt = kOnceUnbuilt, kBuilding = kOnceBuilding,
                                 kReady = kOnceReady;

  const double* wgrid_of(int p) const { return wgrid.get() + std::size_t(p) * kWarpStride; }
  const double* fit_of(int p) const { return fit.get() + (shared_fit ? 0 : std::size_t(p) * kSlots); }
};

// What the tabulation of a pair reads. hval, hslope: nnode x kWarpGrid basis matrices of the
// mean knots on the grid (nnode = NTH + 2), and their bands (hwarp_bands; null: the
// tabulation runs over every node); kmean: the mean knots; U, V: the node matrices (NQ =
// U.cols); THETA0: NTH fixed warping parameters; C, D: NM x KC, NM x KD.
struct PairInputs {
  const double* hval = nullptr;
  const double* hslope = nullptr;
  const double* kmean = nullptr;
  const double* THETA0 = nullptr;
  double lo = 0.0, hi = 0.0;
  int NTH = 0;
  NodeMatrix U, V;
  const double* M = nullptr;
  const double* C = nullptr;
  const double* D = nullptr;
  int KC = 0, KD = 0, NM = 0;
  const GridRows* rows = nullptr;
  const TabulationBands* bands = nullptr;
};

// Bytes of the arrays size_pair_tables allocates for NQ^2 pairs.
double pair_table_bytes(int NQ, bool shared_fit);

// Allocates the arrays of `tables` for NQ^2 pairs, every pair unbuilt (fit shared, and filled
// here, when KC = KD = 0).
void size_pair_tables(const PairInputs& in, PairTables& tables);

// Working vectors of one pair's tabulation: theta, knots (NTH), yn, tang (NTH + 2), coef (NM).
struct PairScratch {
  std::vector<double> theta, knots, yn, tang, coef;
  void size(const PairInputs& in);
};

// From pair p's tabulated warping (wgrid, its sentinels set): the monotone flag and, for a
// monotone row and with `search`, the search table (without it, fill_search_table later).
void index_pair_row(double lo, double hi, int p, PairTables& tables, bool search = true);

// The search table of pair p, whose row index_pair_row found monotone.
void fill_search_table(double lo, double hi, int p, PairTables& tables);

// Fills pair p = a NQ + b: its knots = inverse Jupp of THP = (U(:, a) + THETA0) + V(:, b)
// (the row the inverse over the whole THP matrix gives), wgrid = hwarp_tabulate of (lo, knots, hi) with
// Fritsch-Carlson tangents, the search table (with `search`; register_slot needs it), and
// fit(g) = row_dot(g, COEF) with COEF = (C uC + M) + D vD (fit_rows). Allocates nothing and
// prints nothing.
void fill_pair(const PairInputs& in, int p, PairTables& tables, PairScratch& scratch,
               bool search = true);

// Pair p is ready on return: filled here if no thread has started it, otherwise waited for.
inline void ensure_pair(const PairInputs& in, int p, PairTables& tables, PairScratch& scratch) {
  build_once(tables.state[std::size_t(p)], [&] { fill_pair(in, p, tables, scratch); });
}

// Search bucket of time t: floor((t - lo) kSearchBuckets / (hi - lo)) clamped to the table
// (0 for NaN). Any bucket gives the exact slot; a near one makes the search short.
inline int bucket_of(const PairTables& tables, double t) {
  const double u = (t - tables.bucket_lo) * tables.bucket_scale;
  if (u >= kSearchBuckets) return kSearchBuckets - 1;
  if (u > 0) return static_cast<int>(u);
  return 0;
}

// Slot of time t (search bucket k) under pair p: the index the masked-minimum rule of the
// inverse warping picks (kSlotHi when every tabulated value is below t, kSlotNaN when no point
// qualifies). On a finite non-decreasing row that index is the first one with wgrid >= t,
// found from start(k) = first index with wgrid >= lo + k (hi - lo) / kSearchBuckets and
// corrected by exact comparisons; other rows use the masked minimum itself.
inline int register_slot(const PairTables& tables, int p, double t, int k) {
  const double* w = tables.wgrid_of(p);
  if (!tables.monotone[std::size_t(p)]) {
    const int index = hwarp_register(t, w);
    return index < 0 ? kSlotNaN : index;
  }
  if (t != t) return kSlotNaN;
  int i = tables.start[std::size_t(p) * kSearchBuckets + std::size_t(k)];
  if (i > 0 && w[i - 1] >= t) {
    do --i;
    while (i > 0 && w[i - 1] >= t);
    return i;
  }
  i += w[i] < t ? 1 : 0;  // w[kWarpGrid] = +inf stops every search at kWarpGrid
  while (w[i] < t) ++i;
  return i;
}

}  // namespace qs

/*
 * Sizes and fills the per-pair tables that register_slot and the fitted-value lookups read. Sizing
 * marks every pair unbuilt; filling a pair turns its node columns into knots, tabulates the
 * warping, indexes that row for searching and, unless one fit serves all pairs, evaluates the
 * pair's own curve. Each fill writes only its own pair's rows, while the scratch vectors are
 * overwritten by every fill and so belong to one thread at a time.
 */
#include "core/pair_tables.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "splines/jupp2.h"
#include "warping/fctangents.h"

namespace qs {

double pair_table_bytes(int NQ, bool shared_fit) {
  // The product is formed in double because NQ * NQ overflows a 32-bit int from NQ = 46341.
  const double npair = double(NQ > 0 ? NQ : 0) * double(NQ > 0 ? NQ : 0);
  const std::size_t n = std::size_t(npair);
  const double per_pair = sizeof(unsigned char) + sizeof(std::atomic<unsigned char>);
  return npair * per_pair + double(table_allocation_bytes(n * kWarpStride * sizeof(double))) +
         double(table_allocation_bytes(n * kSearchBuckets * sizeof(std::uint16_t))) +
         double(table_allocation_bytes((shared_fit ? 1 : n) * kSlots * sizeof(double)));
}

void size_pair_tables(const PairInputs& in, PairTables& tables) {
  const std::size_t npair = std::size_t(in.U.cols) * std::size_t(in.U.cols);
  tables.npair = static_cast<int>(npair);
  tables.wgrid = table_array<double>(npair * kWarpStride);
  tables.start = table_array<std::uint16_t>(npair * kSearchBuckets);
  tables.monotone.reset(new unsigned char[npair]);
  tables.state.reset(new std::atomic<unsigned char>[npair]);
  // build_once decides from this state whether a pair still needs filling. A relaxed store orders
  // nothing else, so handing the tables to other threads needs its own synchronisation.
  for (std::size_t p = 0; p < npair; ++p)
    tables.state[p].store(PairTables::kUnbuilt, std::memory_order_relaxed);
  const double span = in.hi - in.lo;
  tables.bucket_lo = in.lo;
  // With lo = 0 and hi = 2 the scale is 256, so t = 0.5 falls in bucket 128. An empty range gives
  // scale 0, which sends every finite time to bucket 0.
  tables.bucket_scale = span > 0 ? kSearchBuckets / span : 0.0;
  // A tiny positive span can overflow the division to infinity; it is then treated like an empty
  // range.
  if (!std::isfinite(tables.bucket_scale)) tables.bucket_scale = 0.0;
  tables.shared_fit = in.KC <= 0 && in.KD <= 0;
  tables.fit = table_array<double>((tables.shared_fit ? 1 : npair) * kSlots);
  if (tables.shared_fit)
    for (int g = 0; g < kSlots; ++g) tables.fit[std::size_t(g)] = in.rows->fit_mean[std::size_t(g)];
}

namespace {

// start(k) = first index with wgrid >= lo + k (hi - lo) / kSearchBuckets.
void fill_search(const double* w, double lo, double hi, std::uint16_t* start) {
  const double span = hi - lo;
  // The edges rise with k, so i never moves back and one pass over the row serves all buckets. For
  // w[i] = i / 499 on 0 to 1, bucket 256 has edge 0.5 and start 250. If every value is below an
  // edge, start is kWarpGrid, the index of the first sentinel.
  int i = 0;
  for (int k = 0; k < kSearchBuckets; ++k) {
    const double edge = lo + span * (static_cast<double>(k) / kSearchBuckets);
    while (i < kWarpGrid && w[i] < edge) ++i;
    start[k] = static_cast<std::uint16_t>(i);
  }
}

}  // namespace

void fill_search_table(double lo, double hi, int p, PairTables& tables) {
  fill_search(tables.wgrid_of(p), lo, hi, tables.start.get() + std::size_t(p) * kSearchBuckets);
}

// A row is finite and non-decreasing when no step decreases or holds a NaN and both ends are
// finite (every value then lies between them). Each step is flagged 1.0 when it fails and the
// flags are summed in four partial sums (both loops vectorise; the sum is exact).
void index_pair_row(double lo, double hi, int p, PairTables& tables, bool search) {
  const std::size_t pp = std::size_t(p);
  const double* w = tables.wgrid_of(p);
  double flag[kWarpGrid];  // flag(i): the step from w(i) to w(i + 1)
  // Written as <= so that a NaN on either side fails the comparison and is flagged.
  for (int i = 0; i + 1 < kWarpGrid; ++i) flag[i] = w[i] <= w[i + 1] ? 0.0 : 1.0;
  // The last value has no step after it; the zero lets the sum below run in whole blocks of four.
  flag[kWarpGrid - 1] = 0.0;
  double bad[4] = {};
  static_assert(kWarpGrid % 4 == 0);
  for (int i = 0; i < kWarpGrid; i += 4)
    for (int j = 0; j < 4; ++j) bad[j] += flag[i + j];
  const bool monotone = (bad[0] + bad[1]) + (bad[2] + bad[3]) == 0.0 && std::isfinite(w[0]) &&
                        std::isfinite(w[kWarpGrid - 1]);
  tables.monotone[pp] = monotone ? 1 : 0;
  std::uint16_t* start = tables.start.get() + pp * kSearchBuckets;
  // With search off, a monotone row's start entries stay unset until fill_search_table runs, and
  // register_slot must not be called before that.
  if (monotone) {
    if (search) fill_search(w, lo, hi, start);
  } else {
    std::fill(start, start + kSearchBuckets, std::uint16_t(0));
  }
}

// Must run before fill_pair, which allocates nothing and takes the row count of C and D from
// coef's size.
void PairScratch::size(const PairInputs& in) {
  const std::size_t nth = std::size_t(in.NTH > 0 ? in.NTH : 0), nnode = nth + 2;
  theta.assign(nth, 0.0);
  knots.assign(nth, 0.0);
  yn.assign(nnode, 0.0);
  tang.assign(nnode, 0.0);
  coef.assign(std::size_t(in.NM > 0 ? in.NM : 0), 0.0);
}

void fill_pair(const PairInputs& in, int p, PairTables& tables, PairScratch& scratch,
               bool search) {
  const int nnode = in.NTH + 2;
  // With NQ = 3, p = 7 gives a = 2 and b = 1.
  const int a = p / in.U.cols, b = p % in.U.cols;
  double* theta = scratch.theta.data();
  double* knots = scratch.knots.data();
  double* yn = scratch.yn.data();
  double* tang = scratch.tang.data();
  double* coef = scratch.coef.data();
  const GridRows& rows = *in.rows;
  const std::size_t pp = std::size_t(p);

  const double* ua = in.U.node(a);
  const double* vb = in.V.node(b);
  // Keep this grouping: floating-point addition is not associative, so another order can change
  // the last bits of the knots.
  for (int i = 0; i < in.NTH; ++i) theta[i] = (ua[i] + in.THETA0[i]) + vb[i];
  jupp_inverse_row(theta, in.lo, in.hi, knots, in.NTH);
  // The pair's knots are framed by lo and hi, giving one value per node of the mean knots;
  // fctangents needs all of yn in place.
  yn[0] = in.lo;
  for (int i = 0; i < in.NTH; ++i) yn[std::size_t(i) + 1] = knots[i];
  yn[std::size_t(nnode) - 1] = in.hi;
  fctangents(in.kmean, yn, in.lo, in.hi, tang, in.NTH);
  double* w = tables.wgrid.get() + pp * kWarpStride;
  if (in.bands)
    hwarp_tabulate_banded(*in.bands, in.hval, in.hslope, yn, tang, w);
  else
    hwarp_tabulate(in.hval, in.hslope, yn, tang, nnode, w);
  // The sentinels stop register_slot's forward scan from running into the next pair's row.
  for (int i = kWarpGrid; i < kWarpStride; ++i) w[i] = std::numeric_limits<double>::infinity();

  index_pair_row(in.lo, in.hi, p, tables, search);

  // The single shared row was filled by size_pair_tables; writing it here would race with other
  // pairs.
  if (tables.shared_fit) return;
  // A node column holds NTH warping entries first, then the amplitude entries: KC of them in U, KD
  // in V.
  const double* uC = in.U.node(a) + in.NTH;
  const double* vD = in.V.node(b) + in.NTH;
  const std::size_t nm = scratch.coef.size();
  for (std::size_t i = 0; i < nm; ++i) {
    double cu = 0.0, dv = 0.0;
    // C and D are column-major with nm rows. When KC or KD is 0 its loop does not run, so that
    // pointer may be null.
    for (int k = 0; k < in.KC; ++k) cu += in.C[std::size_t(k) * nm + i] * uC[k];
    for (int k = 0; k < in.KD; ++k) dv += in.D[std::size_t(k) * nm + i] * vD[k];
    coef[i] = (cu + in.M[i]) + dv;
  }
  fit_rows(rows, coef, in.NM, tables.fit.get() + pp * kSlots);
}

}  // namespace qs

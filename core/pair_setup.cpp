/*
 * Turns a call's range, knot counts and THETA0 into the data shared by every node pair, then hands
 * it on as a bundle of raw pointers. Knots come first because the warp tables are built from them,
 * and pointers are taken once the vectors have their final size. The bundle owns nothing, so
 * knots, tables and call inputs must outlive it.
 */
#include "core/pair_setup.h"

#include <cstddef>

#include "splines/jupp2.h"
#include "warping/basis.h"
#include "warping/hwarpinv2.h"

namespace qs {

namespace {
// A negative count becomes 0 instead of wrapping to a huge size_t.
std::size_t count_of(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }
}  // namespace

CallKnots form_call_knots(const EngineInput& in) {
  const double lo = in.RNG[0], hi = in.RNG[1];
  CallKnots knots;
  const double w = hi - lo;
  const double h = 1.0 / static_cast<double>(in.NK + 1);
  // Both ends are included: NK = 3 on the range 0 to 8 gives w = 8, h = 0.25 and breakpoints 0, 2,
  // 4, 6, 8.
  const int nbrk = in.NK + 2;
  knots.breakpoints.resize(count_of(nbrk));
  for (int k = 0; k < nbrk; ++k)
    knots.breakpoints[std::size_t(k)] = (static_cast<double>(k) * w) * h + lo;
  knots.kmean.resize(count_of(in.NTH));
  int ierr = 0;  // the inverse mode of jupp2 never fails
  jupp2(in.THETA0, lo, hi, "inverse", knots.kmean.data(), ierr, 1, in.NTH);
  return knots;
}

void form_warp_tables(const EngineInput& in, const CallKnots& knots, WarpTables& tables) {
  const double lo = in.RNG[0], hi = in.RNG[1];
  std::vector<double> tgrid(kWarpGrid);
  const std::size_t nnode = count_of(in.NTH) + 2;
  tables.hval.resize(nnode * kWarpGrid);
  tables.hslope.resize(nnode * kWarpGrid);
  hwarp_grid(lo, hi, tgrid.data());
  // Needs tgrid and kmean filled; hwarp_bands then reads the hval and hslope written here.
  basis(tgrid.data(), knots.kmean.data(), lo, hi, tables.hval.data(), tables.hslope.data(),
        kWarpGrid, in.NTH);
  hwarp_bands(tables.hval.data(), tables.hslope.data(), static_cast<int>(nnode), tables.bands);
  build_grid_rows(tgrid.data(), hi, knots.breakpoints.data(), in.NK + 2, in.OR, in.M, tables.rows);
}

// Without tables, rows is null as well, and fill_pair dereferences it, so form the bundle again
// with tables before filling.
PairInputs pair_inputs(const EngineInput& in, const CallKnots& knots, const WarpTables* tables) {
  return PairInputs{.hval = tables ? tables->hval.data() : nullptr,
                    .hslope = tables ? tables->hslope.data() : nullptr,
                    .kmean = knots.kmean.data(),
                    .THETA0 = in.THETA0,
                    .lo = in.RNG[0],
                    .hi = in.RNG[1],
                    .NTH = in.NTH,
                    .U = in.U,
                    .V = in.V,
                    .M = in.M,
                    .C = in.C,
                    .D = in.D,
                    .KC = in.KC,
                    .KD = in.KD,
                    .NM = in.NM,
                    .rows = tables ? &tables->rows : nullptr,
                    .bands = tables ? &tables->bands : nullptr};
}

void form_pair_setup(const EngineInput& in, PairSetup& setup) {
  setup.knots = form_call_knots(in);
  form_warp_tables(in, setup.knots, setup.tables);
}

PairInputs pair_inputs(const EngineInput& in, const PairSetup& setup) {
  return pair_inputs(in, setup.knots, &setup.tables);
}

}  // namespace qs

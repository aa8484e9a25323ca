#pragma once
// The call-wide inputs that every node pair's tables are formed from: the breakpoints and the
// mean knots KMEAN, the Hermite basis of the mean knots on the 500-point grid and the basis
// rows at the registered values (a pair's own knots are formed where it is tabulated). The
// engine forms them here, and so do callers that build pair tables outside a call (the
// kernels' tests and benchmark).

#include <vector>

#include "core/engine.h"
#include "core/grid_rows.h"
#include "core/pair_tables.h"

namespace qs {

// BRK(k) = ((k - 1) w) h + lo, k = 1..NK+2; KMEAN = inverse Jupp of THETA0 (NTH).
struct CallKnots {
  std::vector<double> breakpoints, kmean;
};
CallKnots form_call_knots(const EngineInput& in);

// hval, hslope: (NTH + 2) x 500, the basis of the mean knots on the grid, and their bands;
// rows: the basis rows of the mean curve at the grid's values. Prints nothing; checks no node
// pair's knots.
struct WarpTables {
  std::vector<double> hval, hslope;
  TabulationBands bands;
  GridRows rows;
};
void form_warp_tables(const EngineInput& in, const CallKnots& knots, WarpTables& tables);

// What fill_pair reads, pointing into `knots`, `tables` and the call's inputs; with no tables
// (pairs described before their tables are formed) the table pointers stay null.
PairInputs pair_inputs(const EngineInput& in, const CallKnots& knots, const WarpTables* tables);

// Both of the above at once.
struct PairSetup {
  CallKnots knots;
  WarpTables tables;
};
void form_pair_setup(const EngineInput& in, PairSetup& setup);
PairInputs pair_inputs(const EngineInput& in, const PairSetup& setup);

}  // namespace qs

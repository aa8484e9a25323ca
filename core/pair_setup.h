#pragma once
// The call-wide inputs that every node pair's tables are formed from: the mean knots KMEAN,
// the node-pair knots KNODE, the Hermite basis of the mean knots on the 500-point grid and
// the basis rows at the registered values, as the straightforward passes form them.

#include <vector>

#include "core/engine.h"
#include "core/grid_rows.h"
#include "core/pair_tables.h"

namespace qs {

struct PairSetup {
  std::vector<double> kmean;         // NTH
  std::vector<double> knode;         // NQ^2 x NTH, leading dimension NQ^2, p = a NQ + b
  std::vector<double> hval, hslope;  // (NTH + 2) x 500
  GridRows rows;
};

// BRK(k) = ((k - 1) w) h + lo, KMEAN = inverse Jupp of THETA0, THP(p, i) = (U(i, a) +
// THETA0(i)) + V(i, b), KNODE = inverse Jupp of THP. Returns false (nothing else formed) when
// the inverse Jupp of THETA0 fails. Prints nothing; checks no node pair's knots.
bool form_pair_setup(const EngineInput& in, PairSetup& setup);

// What fill_pair reads, pointing into `setup` and the call's inputs.
PairInputs pair_inputs(const EngineInput& in, const PairSetup& setup);

}  // namespace qs

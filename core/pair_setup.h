#pragma once
// The call-wide inputs that every node pair's tables are formed from, on their own: the mean
// knots KMEAN, the Hermite basis of the mean knots on the 500-point grid and the basis rows
// at the registered values, formed as the engine forms them (a pair's own knots are formed
// where it is tabulated). For callers that build pair tables outside a call (the kernels'
// tests and benchmark).

#include <vector>

#include "core/engine.h"
#include "core/grid_rows.h"
#include "core/pair_tables.h"

namespace qs {

struct PairSetup {
  std::vector<double> kmean;         // NTH
  std::vector<double> hval, hslope;  // (NTH + 2) x 500
  GridRows rows;
};

// BRK(k) = ((k - 1) w) h + lo, KMEAN = inverse Jupp of THETA0, the basis and the rows.
// Prints nothing; checks no node pair's knots.
void form_pair_setup(const EngineInput& in, PairSetup& setup);

// What fill_pair reads, pointing into `setup` and the call's inputs.
PairInputs pair_inputs(const EngineInput& in, const PairSetup& setup);

}  // namespace qs

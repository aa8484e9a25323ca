#pragma once
// The ordered checks of a quadstats_warp_mex call, host-independent like mex/call_checks.h: a
// binding describes each argument as a checks::Arg and gets back the first failure (identifier
// "quadstats_warp:<what>" and message) or the checked call.
//
// Calls: 5 inputs (T, RNG, THETA0, THETA, NU), at most 2 outputs (TREG, W); or 10 inputs (also
// NKV, ORV, M, C, D), at most 5 outputs (TREG, W, MU, CT, DT). The order of the checks: the
// number of inputs, the number of outputs, the class of every input in argument order, then the
// shapes (T, RNG, THETA0, NU, THETA; NKV, ORV, M, C, D), array sizes within 32-bit counts, a
// finite range, counts in NU that add up to the length of T.

#include <cstdint>

#include "mex/call_checks.h"
#include "warping/warp_curves.h"

namespace qs::checks::warp {

enum Input : int { T, RNG, THETA0, THETA, NU, kWarpInputs, NKV = kWarpInputs, ORV, M, C, D, kInputs };
enum Output : int { TREG, W, kWarpOutputs, MU = kWarpOutputs, CT, DT, kOutputs };

// A checked call. Without the spline inputs (5 inputs) spline is false and NK, OR, NM, KC, KD
// are 0. Every count, and every array size formed from them, is at most 2147483647.
struct WarpCall {
  const double* T = nullptr;
  const double* RNG = nullptr;
  const double* THETA0 = nullptr;
  const double* THETA = nullptr;
  const double* NU = nullptr;
  const double* M = nullptr;
  const double* C = nullptr;
  const double* D = nullptr;
  bool spline = false;
  int NT = 0, NTH = 0, NCV = 0, NK = 0, OR = 0, NM = 0, KC = 0, KD = 0;
};

// Every check, in order, on nrhs arguments.
Failure check_call(int nlhs, int nrhs, const Arg* args, WarpCall& call);

// Rows and columns of output k (0-based) of a checked call.
struct Shape {
  std::uint64_t rows = 0, columns = 0;
};
Shape output_shape(const WarpCall& call, int k);

// The failure of a rejected knot sequence (curve -1: the mean knots from THETA0).
Failure knot_failure(const WarpFailure& failure);

// The failure of a call that threw: its scratch could not be allocated, or another resource.
Failure fault_failure(CoreFault fault);

}  // namespace qs::checks::warp

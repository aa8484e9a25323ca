#pragma once
// Gateway of the module quadstats_warp_mex: 5 inputs (T, RNG, THETA0, THETA, NU) and up to 2
// outputs (TREG, W), or 10 inputs (also NKV, ORV, M, C, D) and up to 5 outputs (TREG, W, MU,
// CT, DT). Checks the call (mex/warp_checks.h), creates the outputs, calls qs::warp_curves (and
// qs::spline_values) and raises the first failure as the host error. Prints nothing.

#include "mex.h"

namespace qs::quadstats_warp_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace qs::quadstats_warp_mex

#pragma once
// Gateway of the reduced-model module quadstats0_mex: 12 inputs (T, X, RNG, NKV, ORV, U, V,
// THETA0, M, SE, NU, J), 10 outputs (SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU, EVV). Checks
// the inputs, creates the outputs, calls qs::quadstats0 once and turns a failure into a host
// error.

#include "mex.h"

namespace qs::quadstats0_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace qs::quadstats0_mex

#pragma once
// Gateway of the full-model module quadstats_mex: 14 inputs (T, X, RNG, NKV, ORV, U, V, THETA0,
// M, C, D, SE, NU, J), 14 outputs (SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU,
// EV, EUU, EVV). Checks the inputs, creates the outputs, calls qs::quadstats once and turns a
// failure into a host error.

#include "mex.h"

namespace qs::quadstats_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace qs::quadstats_mex

#pragma once
// Gateway of the log-scale reduced-model module quadstats0_log_mex: the inputs, checks and
// outputs of quadstats0_mex with LOGLIK in place of LIK. Calls qs::quadstats0_log once; prints
// nothing; a rejected knot sequence is the host error quadstats0_log:knotsRejected.

#include "mex.h"

namespace qs::quadstats0_log_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace qs::quadstats0_log_mex

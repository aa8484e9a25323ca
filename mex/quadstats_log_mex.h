#pragma once
// Gateway of the log-scale full-model module quadstats_log_mex: the inputs, checks and outputs
// of quadstats_mex with LOGLIK (the logarithm of each subject's likelihood) in place of LIK.
// Calls qs::quadstats_log once; prints nothing; a rejected knot sequence is the host error
// quadstats_log:knotsRejected naming the sequence and the failed check.

#include "mex.h"

namespace qs::quadstats_log_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

}  // namespace qs::quadstats_log_mex

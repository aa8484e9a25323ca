/*
 * Connects the host entry point to gateway::run, supplying the log-scale full model's descriptor
 * and core call.
 */
#include "mex/quadstats_log_mex.h"

#include "mex/core_calls.h"
#include "mex/gateway_run.h"

namespace qs::quadstats_log_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  gateway::run(checks::kQuadstatsLog, &gateway::log_full, nlhs, plhs, nrhs, prhs);
}

}  // namespace qs::quadstats_log_mex

/*
 * Connects the host entry point to gateway::run, supplying the log-scale reduced model's
 * descriptor and core call.
 */
#include "mex/quadstats0_log_mex.h"

#include "mex/core_calls.h"
#include "mex/gateway_run.h"

namespace qs::quadstats0_log_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  gateway::run(checks::kQuadstats0Log, &gateway::log_reduced, nlhs, plhs, nrhs, prhs);
}

}  // namespace qs::quadstats0_log_mex

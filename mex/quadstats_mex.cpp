/*
 * Connects the host entry point to gateway::run, supplying the natural-scale full model's
 * descriptor and core call.
 */
#include "mex/quadstats_mex.h"

#include "mex/core_calls.h"
#include "mex/gateway_run.h"

namespace qs::quadstats_mex {

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  gateway::run(checks::kQuadstats, &gateway::natural_full, nlhs, plhs, nrhs, prhs);
}

}  // namespace qs::quadstats_mex

// Entry of an extension module: the host calls mexFunction, which hands the call to the gateway
// named by QS_GATEWAY (qs::<module>::mexfunction, e.g. qs::quadstats_mex::mexfunction).
// Compiled once per module.

#include "mex.h"
#include "mex/quadstats0_log_mex.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_log_mex.h"
#include "mex/quadstats_mex.h"
#include "mex/quadstats_warp_mex.h"

#if !defined(QS_GATEWAY)
#error "QS_GATEWAY must name the gateway of the module being built"
#endif

#if defined(_WIN32)
#define QS_MODULE_EXPORT __declspec(dllexport)
#else
#define QS_MODULE_EXPORT __attribute__((visibility("default")))
#endif

extern "C" QS_MODULE_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs,
                                             const mxArray* prhs[]) {
  QS_GATEWAY(nlhs, plhs, nrhs, prhs);
}

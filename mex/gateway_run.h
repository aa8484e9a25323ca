#pragma once
// One call of a module through the host's extension interface (MATLAB or Octave, or the test
// stand-in): the host arrays described for the shared checks (mex/call_checks.h), the outputs
// created, the module's core called once, and the first failure raised as the host error. Only
// the host calls that MATLAB and Octave both provide are used.

#include "mex.h"
#include "mex/call_checks.h"

namespace qs::gateway {

// The host array as the checks take it. Class before data: only a real, full double array's
// data is read (mxGetPr of any other is not its values).
checks::Arg describe(const mxArray* a);

// Runs a module's core on a checked call, writing into `outputs`, the data of the module's
// outputs in order (created with checks::output_shape). May throw std::bad_alloc or
// std::length_error (scratch) or another std::exception (a thread could not start).
using CoreCall = checks::CoreOutcome (*)(const checks::CallData& call, double* const* outputs);

// The gateway of `module`. Returns with every output in place, or raises the host error of the
// first failure with nothing of the call left allocated (outputs created before a failed core
// call are destroyed and their slots emptied).
void run(const checks::ModuleDesc& module, CoreCall core, int nlhs, mxArray* plhs[], int nrhs,
         const mxArray* prhs[]);

}  // namespace qs::gateway

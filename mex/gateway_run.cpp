#include "mex/gateway_run.h"

#include <exception>
#include <new>
#include <stdexcept>

#if defined(QS_HOST_OCTAVE)
#include "mex/octave_shim.h"
#endif

namespace qs::gateway {
namespace {

constexpr int kMaxArgs = checks::full::kInputs;
static_assert(checks::full::kOutputs <= kMaxArgs && checks::reduced::kInputs <= kMaxArgs);

// New real double output of the given shape in `slot`; returns its data. A three-dimensional
// one keeps its three dimensions also when the last is 0 or 1.
double* create_output(mxArray*& slot, const checks::OutputShape& shape) {
  if (shape.ndims == 2) {
    slot = mxCreateDoubleMatrix(static_cast<mwSize>(shape.dims[0]),
                                static_cast<mwSize>(shape.dims[1]), mxREAL);
  } else {
    const mxClassID cls = mxClassIDFromClassName("double");
    const mwSize dims[3] = {static_cast<mwSize>(shape.dims[0]), static_cast<mwSize>(shape.dims[1]),
                            static_cast<mwSize>(shape.dims[2])};
    slot = mxCreateNumericArray(3, dims, cls, mxREAL);
  }
  return mxGetPr(slot);
}

// Destroys the `count` outputs the gateway created and empties their slots, so a failed call
// leaves nothing allocated whatever the host does with the slots.
void release_outputs(mxArray* plhs[], int count) {
  for (int i = 0; i < count; ++i) {
    if (plhs[i] != nullptr) mxDestroyArray(plhs[i]);
    plhs[i] = nullptr;
  }
}

// The checks, the outputs, the core call. Returns the first failure; every object that owns
// memory (the core's scratch included) is gone when it returns.
checks::Failure attempt(const checks::ModuleDesc& module, CoreCall core, int nlhs, mxArray* plhs[],
                        int nrhs, const mxArray* prhs[]) {
  if (checks::Failure f = checks::check_counts(module, nlhs, nrhs)) return f;
  checks::Arg args[kMaxArgs];
  for (int i = 0; i < nrhs; ++i) args[i] = describe(prhs[i]);
  checks::CallData call;
  if (checks::Failure f = checks::check_inputs(module, args, call)) return f;

  double* outputs[kMaxArgs] = {};
  for (int k = 0; k < nlhs; ++k) {
    outputs[k] = create_output(plhs[k], checks::output_shape(module, call, k));
  }
  checks::Failure failure;
  try {
    failure = checks::outcome_failure(module, core(call, outputs));
  } catch (const std::bad_alloc&) {
    failure = checks::fault_failure(module, checks::CoreFault::out_of_memory);
  } catch (const std::length_error&) {
    failure = checks::fault_failure(module, checks::CoreFault::out_of_memory);
  } catch (const std::exception&) {
    failure = checks::fault_failure(module, checks::CoreFault::no_resource);
  }
  if (failure) release_outputs(plhs, nlhs);
  return failure;
}

}  // namespace

checks::Arg describe(const mxArray* a) {
  const bool real_double = mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
  return {.real_double = real_double,
          .rows = mxGetM(a),
          .columns = mxGetN(a),
          .data = real_double ? mxGetPr(a) : nullptr};
}

void run(const checks::ModuleDesc& module, CoreCall core, int nlhs, mxArray* plhs[], int nrhs,
         const mxArray* prhs[]) {
  const checks::Failure failure = attempt(module, core, nlhs, plhs, nrhs, prhs);
  if (failure) mexErrMsgIdAndTxt(failure.id, "%s", failure.text);
}

}  // namespace qs::gateway

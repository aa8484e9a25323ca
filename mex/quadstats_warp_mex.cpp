/*
 * Runs a warp call in two layers: mexfunction raises the host error, while attempt does the work
 * that may own memory. attempt describes the arguments, has warp::check_call turn them into a
 * WarpCall, lays out the result buffers and passes them to compute. Failures come back as values,
 * so destructors have run by the time the host error abandons the frame.
 */
#include "mex/quadstats_warp_mex.h"

#include <exception>
#include <new>
#include <stdexcept>
#include <vector>

#include "mex/gateway_run.h"
#include "mex/warp_checks.h"
#include "splines/spline_values.h"
#include "warping/warp_curves.h"

namespace qs::quadstats_warp_mex {
namespace {

namespace warp = checks::warp;

// The outputs the call computes whether asked for or not: those not requested live in `spare`.
checks::Failure compute(const warp::WarpCall& call, double* const* out) {
  int ierr = 0;
  WarpFailure rejected;
  warp_curves(call.T, call.RNG, call.THETA0, call.THETA, call.NU, out[warp::TREG], out[warp::W],
              ierr, rejected, call.NT, call.NCV, call.NTH);
  // A rejected knot sequence ends the call here, before the spline values are computed.
  if (ierr != 0) return warp::knot_failure(rejected);
  if (call.spline) {
    spline_values(call.T, call.RNG, call.NK, call.OR, call.M, call.C, call.D, out[warp::MU],
                  out[warp::CT], out[warp::DT], call.NT, call.KC, call.KD);
  }
  return {};
}

// The checks, the outputs, the computation. Returns the first failure; every object that owns
// memory is gone when it returns.
checks::Failure attempt(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  checks::Arg args[warp::kInputs];
  for (int i = 0; i < nrhs && i < warp::kInputs; ++i) args[i] = gateway::describe(prhs[i]);
  warp::WarpCall call;
  if (checks::Failure f = warp::check_call(nlhs, nrhs, args, call)) return f;

  const int nout = nlhs > 1 ? nlhs : 1;
  const int ncomputed = call.spline ? warp::kOutputs : warp::kWarpOutputs;
  checks::Failure failure;
  try {
    std::vector<double> spare;
    // spare reaches its full size before a pointer into it is taken, since resize can move the
    // buffer. With 10 inputs, nlhs = 2, NT = 100, KC = 2 and KD = 1 it grows to 100 + 200 + 100 =
    // 400 values, and MU, CT and DT then start at offsets 0, 100 and 300.
    for (int k = nout; k < ncomputed; ++k) {
      const warp::Shape s = warp::output_shape(call, k);
      spare.resize(spare.size() + s.rows * s.columns);
    }
    double* out[warp::kOutputs] = {};
    std::size_t used = 0;
    for (int k = 0; k < ncomputed; ++k) {
      const warp::Shape s = warp::output_shape(call, k);
      if (k < nout) {
        plhs[k] = mxCreateDoubleMatrix(static_cast<mwSize>(s.rows), static_cast<mwSize>(s.columns),
                                       mxREAL);
        out[k] = mxGetPr(plhs[k]);
      } else {
        out[k] = spare.data() + used;
        used += s.rows * s.columns;
      }
    }
    failure = compute(call, out);
  } catch (const std::bad_alloc&) {
    failure = warp::fault_failure(checks::CoreFault::out_of_memory);
  } catch (const std::length_error&) {
    failure = warp::fault_failure(checks::CoreFault::out_of_memory);
  } catch (const std::exception&) {
    failure = warp::fault_failure(checks::CoreFault::no_resource);
  }
  if (failure) {
    for (int k = 0; k < nout; ++k) {
      if (plhs[k] != nullptr) mxDestroyArray(plhs[k]);
      plhs[k] = nullptr;
    }
  }
  return failure;
}

}  // namespace

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const checks::Failure failure = attempt(nlhs, plhs, nrhs, prhs);
  // Passing the text through "%s" keeps a percent sign in it from being read as a format.
  if (failure) mexErrMsgIdAndTxt(failure.id, "%s", failure.text);
}

}  // namespace qs::quadstats_warp_mex

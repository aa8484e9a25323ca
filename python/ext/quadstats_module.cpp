// The compiled part of the Python package: one call of a module's core on arrays that the
// Python layer (quadstats/_inputs.py) has made float64, two-dimensional and column-major,
// checked by the modules' own ordered checks (mex/call_checks.h), so that Python raises the
// same identifiers and messages as Octave and MATLAB.
//
// full(log, ...) and reduced(log, ...) call the natural-scale core or, with log, the log-scale
// one. Each returns (0, outputs), the outputs in module order (SBX and LIK / LOGLIK as 1-D
// arrays, the others with the module's shapes), or (1, failure) with failure = (kind,
// identifier, text) or (kind, identifier, text, details): kind "input" for a rejected input,
// "knots" for a rejected knot sequence (details: the rejected sequence, log scale), "memory"
// when the scratch arrays cannot be allocated, "system" for another resource failure. The
// Python layer raises the matching exception. The GIL is released while the core runs; nothing
// is kept between calls.
//
// warp(T, RNG, THETA0, THETA, NU[, nk, order, M, C, D]) is the call of quadstats_warp_mex with
// its checks (mex/warp_checks.h): (0, (TREG, W[, MU, CT, DT])) as 1-D arrays (CT, DT: NT x KC,
// NT x KD), or (1, failure) as above; the details of a rejected knot sequence: mean, curve (the
// one-based row of THETA, 0 for the mean knots) and check.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "core/quadstats.h"
#include "core/quadstats0.h"
#include "core/quadstats0_log.h"
#include "core/quadstats_log.h"
#include "mex/call_checks.h"
#include "mex/core_calls.h"
#include "mex/warp_checks.h"
#include "splines/spline_values.h"
#include "warping/warp_curves.h"

namespace py = pybind11;

namespace {

namespace checks = qs::checks;

// An input as the checks read it. The array stays referenced by the caller's frame while the
// GIL is released, so its buffer stays in place.
checks::Arg describe(const py::array& a, std::string_view name) {
  if (!py::isinstance<py::array_t<double>>(a) || a.ndim() != 2 ||
      !(a.flags() & py::array::f_style)) {
    throw py::type_error("internal: input " + std::string(name) +
                         " must arrive as a float64 Fortran-ordered 2-D array");
  }
  return {.real_double = true,
          .rows = static_cast<std::uint64_t>(a.shape(0)),
          .columns = static_cast<std::uint64_t>(a.shape(1)),
          .data = static_cast<const double*>(a.data())};
}

// NKV and ORV stand for their lengths only: 1 x n, never read.
checks::Arg count_vector(int n) {
  return {.real_double = true, .rows = 1, .columns = static_cast<std::uint64_t>(n)};
}

py::tuple failure(const char* kind, const checks::Failure& f) {
  return py::make_tuple(1, py::make_tuple(kind, std::string(f.id), std::string(f.text)));
}

const char* check_name(qs::KnotCheck check) {
  switch (check) {
    case qs::KnotCheck::out_of_range:
      return "out_of_range";
    case qs::KnotCheck::individual_not_monotone:
      return "individual_not_monotone";
    case qs::KnotCheck::mean_not_monotone:
      return "mean_not_monotone";
    case qs::KnotCheck::ok:
      break;
  }
  return "ok";
}

// The outputs of a checked call, created in order with the module's shapes; a 2-D output of
// one column named SBX, LIK or LOGLIK becomes 1-D.
struct Outputs {
  py::list arrays;
  std::vector<double*> data;
};

Outputs make_outputs(const checks::ModuleDesc& module, const checks::CallData& call) {
  Outputs out;
  for (std::size_t k = 0; k < module.outputs.size(); ++k) {
    const checks::OutputShape s = checks::output_shape(module, call, static_cast<int>(k));
    const std::string_view name = module.outputs[k];
    std::vector<py::ssize_t> shape(s.dims, s.dims + s.ndims);
    if (name == "SBX" || name == "LIK" || name == "LOGLIK") shape.resize(1);
    py::array_t<double, py::array::f_style> a(shape);
    out.data.push_back(a.mutable_data());
    out.arrays.append(a);
  }
  return out;
}

// Runs `core` (returning a CoreOutcome) without the GIL; the failure of a flag or a throw.
template <class Core>
py::tuple run_core(const checks::ModuleDesc& module, Core core, Outputs& out) {
  checks::CoreOutcome outcome;
  try {
    py::gil_scoped_release release;
    outcome = core(out.data.data());
  } catch (const std::bad_alloc&) {
    return failure("memory", checks::fault_failure(module, checks::CoreFault::out_of_memory));
  } catch (const std::length_error&) {
    return failure("memory", checks::fault_failure(module, checks::CoreFault::out_of_memory));
  } catch (const std::exception&) {
    return failure("system", checks::fault_failure(module, checks::CoreFault::no_resource));
  }
  if (const checks::Failure f = checks::outcome_failure(module, outcome)) {
    py::dict details;
    if (outcome.rejection.rejected) {
      details["mean"] = outcome.rejection.mean;
      details["a"] = outcome.rejection.a;
      details["b"] = outcome.rejection.b;
      details["check"] = check_name(outcome.rejection.check);
    }
    return py::make_tuple(1,
                          py::make_tuple("knots", std::string(f.id), std::string(f.text), details));
  }
  return py::make_tuple(0, py::tuple(out.arrays));
}

qs::ConsoleLines console_lines(bool console) {
  return console ? qs::ConsoleLines::write : qs::ConsoleLines::quiet;
}

// The full model; `log` picks quadstats_log (no console lines) over quadstats.
py::tuple run_full(bool log, const py::array& T, const py::array& X, const py::array& RNG, int nk,
                   int order, const py::array& U, const py::array& V, const py::array& THETA0,
                   const py::array& M, const py::array& C, const py::array& D, const py::array& SE,
                   const py::array& NU, const py::array& J, bool console, int nthreads) {
  const checks::ModuleDesc& module = log ? checks::kQuadstatsLog : checks::kQuadstats;
  const checks::Arg args[checks::full::kInputs] = {
      describe(T, "T"),    describe(X, "X"), describe(RNG, "RNG"), count_vector(nk),
      count_vector(order), describe(U, "U"), describe(V, "V"),     describe(THETA0, "THETA0"),
      describe(M, "M"),    describe(C, "C"), describe(D, "D"),     describe(SE, "SE"),
      describe(NU, "NU"),  describe(J, "J")};
  checks::CallData call;
  if (const checks::Failure f = checks::check_inputs(module, args, call))
    return failure("input", f);
  Outputs out = make_outputs(module, call);
  const qs::ConsoleLines lines = console_lines(console);
  return run_core(
      module,
      [&](double* const* o) {
        checks::CoreOutcome outcome;
        if (log) {
          qs::gateway::call_full_core([](auto&&... a) { qs::quadstats_log(a...); }, call, o,
                                      outcome.flag, outcome.rejection, nthreads);
        } else {
          qs::gateway::call_full_core([](auto&&... a) { qs::quadstats(a...); }, call, o,
                                      outcome.flag, nthreads, lines);
        }
        return outcome;
      },
      out);
}

// The reduced model; `log` picks quadstats0_log over quadstats0.
py::tuple run_reduced(bool log, const py::array& T, const py::array& X, const py::array& RNG,
                      int nk, int order, const py::array& U, const py::array& V,
                      const py::array& THETA0, const py::array& M, const py::array& SE,
                      const py::array& NU, const py::array& J, bool console, int nthreads) {
  const checks::ModuleDesc& module = log ? checks::kQuadstats0Log : checks::kQuadstats0;
  const checks::Arg args[checks::reduced::kInputs] = {
      describe(T, "T"),    describe(X, "X"),   describe(RNG, "RNG"), count_vector(nk),
      count_vector(order), describe(U, "U"),   describe(V, "V"),     describe(THETA0, "THETA0"),
      describe(M, "M"),    describe(SE, "SE"), describe(NU, "NU"),   describe(J, "J")};
  checks::CallData call;
  if (const checks::Failure f = checks::check_inputs(module, args, call))
    return failure("input", f);
  Outputs out = make_outputs(module, call);
  const qs::ConsoleLines lines = console_lines(console);
  return run_core(
      module,
      [&](double* const* o) {
        checks::CoreOutcome outcome;
        if (log) {
          qs::gateway::call_reduced_core([](auto&&... a) { qs::quadstats0_log(a...); }, call, o,
                                         outcome.flag, outcome.rejection, nthreads);
        } else {
          qs::gateway::call_reduced_core([](auto&&... a) { qs::quadstats0(a...); }, call, o,
                                         outcome.flag, nthreads, lines);
        }
        return outcome;
      },
      out);
}

// The warping functions and registered times of whole curves and, with the spline inputs, the
// mean curve and amplitude directions at T: the checks and computation of quadstats_warp_mex.
py::tuple run_warp(const py::array& T, const py::array& RNG, const py::array& THETA0,
                   const py::array& THETA, const py::array& NU, bool spline, int nk, int order,
                   const py::array& M, const py::array& C, const py::array& D) {
  namespace warp = checks::warp;
  checks::Arg args[warp::kInputs] = {describe(T, "T"), describe(RNG, "RNG"),
                                     describe(THETA0, "THETA0"), describe(THETA, "THETA"),
                                     describe(NU, "NU")};
  if (spline) {
    args[warp::NKV] = count_vector(nk);
    args[warp::ORV] = count_vector(order);
    args[warp::M] = describe(M, "M");
    args[warp::C] = describe(C, "C");
    args[warp::D] = describe(D, "D");
  }
  const int nout = spline ? warp::kOutputs : warp::kWarpOutputs;
  warp::WarpCall call;
  const int nin = spline ? warp::kInputs : warp::kWarpInputs;
  if (const checks::Failure f = warp::check_call(nout, nin, args, call)) return failure("input", f);
  py::list arrays;
  double* out[warp::kOutputs] = {};
  for (int k = 0; k < nout; ++k) {
    const warp::Shape s = warp::output_shape(call, k);
    std::vector<py::ssize_t> shape{static_cast<py::ssize_t>(s.rows)};
    if (k == warp::CT || k == warp::DT) shape.push_back(static_cast<py::ssize_t>(s.columns));
    py::array_t<double, py::array::f_style> a(shape);
    out[k] = a.mutable_data();
    arrays.append(a);
  }
  int ierr = 0;
  qs::WarpFailure rejected;
  try {
    py::gil_scoped_release release;
    qs::warp_curves(call.T, call.RNG, call.THETA0, call.THETA, call.NU, out[warp::TREG],
                    out[warp::W], ierr, rejected, call.NT, call.NCV, call.NTH);
    if (ierr == 0 && call.spline) {
      qs::spline_values(call.T, call.RNG, call.NK, call.OR, call.M, call.C, call.D, out[warp::MU],
                        out[warp::CT], out[warp::DT], call.NT, call.KC, call.KD);
    }
  } catch (const std::bad_alloc&) {
    return failure("memory", warp::fault_failure(checks::CoreFault::out_of_memory));
  } catch (const std::length_error&) {
    return failure("memory", warp::fault_failure(checks::CoreFault::out_of_memory));
  } catch (const std::exception&) {
    return failure("system", warp::fault_failure(checks::CoreFault::no_resource));
  }
  if (ierr != 0) {
    const checks::Failure f = warp::knot_failure(rejected);
    py::dict details;
    details["mean"] = rejected.curve < 0;
    details["curve"] = rejected.curve + 1;
    details["check"] = check_name(rejected.check);
    return py::make_tuple(1,
                          py::make_tuple("knots", std::string(f.id), std::string(f.text), details));
  }
  return py::make_tuple(0, py::tuple(arrays));
}

}  // namespace

PYBIND11_MODULE(_quadstats, m) {
  m.doc() = "One call of a core on checked inputs (see quadstats.full, quadstats.reduced).";
  m.def("full", &run_full, py::arg("log"), py::arg("T"), py::arg("X"), py::arg("RNG"),
        py::arg("nk"), py::arg("order"), py::arg("U"), py::arg("V"), py::arg("THETA0"),
        py::arg("M"), py::arg("C"), py::arg("D"), py::arg("SE"), py::arg("NU"), py::arg("J"),
        py::arg("console"), py::arg("nthreads"));
  m.def("reduced", &run_reduced, py::arg("log"), py::arg("T"), py::arg("X"), py::arg("RNG"),
        py::arg("nk"), py::arg("order"), py::arg("U"), py::arg("V"), py::arg("THETA0"),
        py::arg("M"), py::arg("SE"), py::arg("NU"), py::arg("J"), py::arg("console"),
        py::arg("nthreads"));
  m.def("warp", &run_warp, py::arg("T"), py::arg("RNG"), py::arg("THETA0"), py::arg("THETA"),
        py::arg("NU"), py::arg("spline"), py::arg("nk"), py::arg("order"), py::arg("M"),
        py::arg("C"), py::arg("D"));
}

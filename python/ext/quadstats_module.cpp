// The compiled part of the Python package: one call of either core on arrays that the Python
// layer (quadstats/_inputs.py) has made float64, two-dimensional and column-major.
//
// Each function returns (0, outputs) with the outputs in module order, or (1, failure) where
// failure = (kind, identifier, text): kind "input" for a rejected input, "knots" for a rejected
// knot sequence, "memory" when the scratch arrays cannot be allocated, "system" for any other
// resource failure. The Python layer raises the matching exception. The GIL is released while
// the core runs; nothing is kept between calls.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>
#include <string>

#include "console/console.h"
#include "core/quadstats.h"
#include "core/quadstats0.h"

namespace py = pybind11;

namespace {

// An input as the cores read it: rows x cols doubles, column-major. `keep` holds the array
// alive (and its buffer in place) while the GIL is released.
struct Arg {
  py::array keep;
  const double* data = nullptr;
  std::uint64_t rows = 0;
  std::uint64_t cols = 0;
};

Arg as_arg(const py::array& a, const char* name) {
  if (!py::isinstance<py::array_t<double>>(a) || a.ndim() != 2 ||
      !(a.flags() & py::array::f_style)) {
    throw py::type_error(std::string("internal: input ") + name +
                         " must arrive as a float64 Fortran-ordered 2-D array");
  }
  return Arg{a, static_cast<const double*>(a.data()), static_cast<std::uint64_t>(a.shape(0)),
             static_cast<std::uint64_t>(a.shape(1))};
}

// Length of a vector: the larger dimension, or 0 when either is 0.
std::uint64_t length(const Arg& a) {
  if (a.rows == 0 || a.cols == 0) return 0;
  return a.rows > a.cols ? a.rows : a.cols;
}

using Shape = std::vector<py::ssize_t>;

// A new float64 array of `shape` in Fortran order, and its data.
py::array_t<double, py::array::f_style> new_output(const Shape& shape, double*& data) {
  py::array_t<double, py::array::f_style> a(shape);
  data = a.mutable_data();
  return a;
}

py::tuple failure(const char* kind, const std::string& identifier, const std::string& text) {
  return py::make_tuple(1, py::make_tuple(kind, identifier, text));
}

py::ssize_t sz(std::uint64_t n) { return static_cast<py::ssize_t>(n); }

// Runs `call` (the core) without the GIL and turns its exceptions into failure records.
template <class Call>
const char* run_core(Call&& call, int& flag) {
  try {
    py::gil_scoped_release release;
    call();
  } catch (const std::bad_alloc&) {
    return "memory";
  } catch (const std::length_error&) {
    return "memory";
  } catch (const std::exception&) {
    return "system";
  }
  return flag != 0 ? "knots" : nullptr;
}

py::tuple core_failure(const char* kind, const char* prefix, const char* module) {
  const std::string p = prefix, m = module;
  if (std::string(kind) == "knots") return failure(kind, p + ":errorFlag", m + " is returning an error flag.");
  if (std::string(kind) == "memory")
    return failure(kind, p + ":outOfMemory",
                   "Out of memory: " + m + " could not allocate its scratch arrays.");
  return failure(kind, p + ":coreFailure",
                 m + " could not run: a system resource was not available.");
}

qs::ConsoleLines console_of(bool console) {
  return console ? qs::ConsoleLines::write : qs::ConsoleLines::quiet;
}

py::tuple full(const py::array& T_, const py::array& X_, const py::array& RNG_, int nk, int order,
               const py::array& U_, const py::array& V_, const py::array& THETA0_,
               const py::array& M_, const py::array& C_, const py::array& D_,
               const py::array& SE_, const py::array& NU_, const py::array& J_, bool console,
               int nthreads) {
  const Arg T = as_arg(T_, "T"), X = as_arg(X_, "X"), RNG = as_arg(RNG_, "RNG");
  const Arg U = as_arg(U_, "U"), V = as_arg(V_, "V"), THETA0 = as_arg(THETA0_, "THETA0");
  const Arg M = as_arg(M_, "M"), C = as_arg(C_, "C"), D = as_arg(D_, "D");
  const Arg SE = as_arg(SE_, "SE"), NU = as_arg(NU_, "NU"), J = as_arg(J_, "J");

  const std::uint64_t NT = length(T), NK = std::uint64_t(nk), OR = std::uint64_t(order);
  const std::uint64_t RU = U.rows, NQ = U.cols, RV = V.rows, NTH = length(THETA0);
  const std::uint64_t NM = length(M), KC = C.cols, KD = D.cols;
  const std::uint64_t NCV = length(NU), NS = length(J);

  double *SUU, *SVV, *SBB, *SBX, *SRSS, *SBBC, *SBRC, *SBBD, *SBRD, *LIK, *EU, *EV, *EUU, *EVV;
  py::tuple outputs = py::make_tuple(
      new_output({sz(RU), sz(RU)}, SUU), new_output({sz(RV), sz(RV)}, SVV),
      new_output({sz(NM), sz(NM)}, SBB), new_output({sz(NM)}, SBX), new_output({1}, SRSS),
      new_output({sz(NM), sz(NM), sz(KC)}, SBBC), new_output({sz(NM), sz(KC)}, SBRC),
      new_output({sz(NM), sz(NM), sz(KD)}, SBBD), new_output({sz(NM), sz(KD)}, SBRD),
      new_output({sz(NS)}, LIK), new_output({sz(NS), sz(RU)}, EU),
      new_output({sz(NCV), sz(RV)}, EV), new_output({sz(RU), sz(RU), sz(NS)}, EUU),
      new_output({sz(RV), sz(RV), sz(NCV)}, EVV));

  int flag = 0;
  const auto n = [](std::uint64_t count) { return static_cast<int>(count); };
  const char* kind = run_core(
      [&] {
        qs::quadstats(T.data, X.data, RNG.data, n(NK), n(OR), U.data, V.data, THETA0.data,
                      M.data, C.data, D.data, SE.data[0], NU.data, J.data, n(NS), n(NCV), n(NT),
                      n(NQ), n(NQ * NQ), n(KC), n(KD), n(NTH), n(NM), n(RU), n(RV), SUU, SVV,
                      SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV, flag,
                      nthreads, console_of(console));
      },
      flag);
  if (kind != nullptr) return core_failure(kind, "quadstats", "QUADSTATS");
  return py::make_tuple(0, outputs);
}

py::tuple reduced(const py::array& T_, const py::array& X_, const py::array& RNG_, int nk,
                  int order, const py::array& U_, const py::array& V_, const py::array& THETA0_,
                  const py::array& M_, const py::array& SE_, const py::array& NU_,
                  const py::array& J_, bool console, int nthreads) {
  const Arg T = as_arg(T_, "T"), X = as_arg(X_, "X"), RNG = as_arg(RNG_, "RNG");
  const Arg U = as_arg(U_, "U"), V = as_arg(V_, "V"), THETA0 = as_arg(THETA0_, "THETA0");
  const Arg M = as_arg(M_, "M"), SE = as_arg(SE_, "SE"), NU = as_arg(NU_, "NU");
  const Arg J = as_arg(J_, "J");

  const std::uint64_t NT = length(T), NK = std::uint64_t(nk), OR = std::uint64_t(order);
  const std::uint64_t NQ = U.cols, NTH = length(THETA0), NM = length(M);
  const std::uint64_t NCV = length(NU), NS = length(J);

  double *SUU, *SVV, *SBB, *SBX, *SRSS, *LIK, *EU, *EV, *EUU, *EVV;
  py::tuple outputs = py::make_tuple(
      new_output({sz(NTH), sz(NTH)}, SUU), new_output({sz(NTH), sz(NTH)}, SVV),
      new_output({sz(NM), sz(NM)}, SBB), new_output({sz(NM)}, SBX), new_output({1}, SRSS),
      new_output({sz(NS)}, LIK), new_output({sz(NS), sz(NTH)}, EU),
      new_output({sz(NCV), sz(NTH)}, EV), new_output({sz(NTH), sz(NTH), sz(NS)}, EUU),
      new_output({sz(NTH), sz(NTH), sz(NCV)}, EVV));

  int flag = 0;
  const auto n = [](std::uint64_t count) { return static_cast<int>(count); };
  const char* kind = run_core(
      [&] {
        qs::quadstats0(T.data, X.data, RNG.data, n(NK), n(OR), U.data, V.data, THETA0.data,
                       M.data, SE.data[0], NU.data, J.data, n(NS), n(NCV), n(NT), n(NQ),
                       n(NQ * NQ), n(NTH), n(NM), SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU,
                       EVV, flag, nthreads, console_of(console));
      },
      flag);
  if (kind != nullptr) return core_failure(kind, "quadstats0", "QUADSTATS0");
  return py::make_tuple(0, outputs);
}

}  // namespace

PYBIND11_MODULE(_quadstats, m) {
  m.doc() = "One call of the full or reduced core (see quadstats.full, quadstats.reduced).";
  m.def("full", &full, py::arg("T"), py::arg("X"), py::arg("RNG"), py::arg("nk"),
        py::arg("order"), py::arg("U"), py::arg("V"), py::arg("THETA0"), py::arg("M"),
        py::arg("C"), py::arg("D"), py::arg("SE"), py::arg("NU"), py::arg("J"),
        py::arg("console"), py::arg("nthreads"));
  m.def("reduced", &reduced, py::arg("T"), py::arg("X"), py::arg("RNG"), py::arg("nk"),
        py::arg("order"), py::arg("U"), py::arg("V"), py::arg("THETA0"), py::arg("M"),
        py::arg("SE"), py::arg("NU"), py::arg("J"), py::arg("console"), py::arg("nthreads"));
}

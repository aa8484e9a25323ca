// Test-only extension: the straightforward passes of both cores on arrays already made
// float64, two-dimensional and column-major (as quadstats._inputs makes them), with the counts
// derived from the shapes as the gateways derive them. No input checks: the tests pass valid
// inputs only. Returns (flag, outputs) with the outputs shaped as quadstats.full / reduced
// return them; console lines go to standard output as the passes write them.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

#include "core/reference/quadstats0_reference.h"
#include "core/reference/quadstats_reference.h"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::f_style>;

// A borrowed view of a numpy array: it owns nothing, and data is valid only while the array it
// came from is alive, here for the length of the call.
struct Arg {
  const double* data;
  int rows, cols;
};

// Rejects instead of converting, because the passes read the bare pointer in column-major order
// and a row-major matrix would be read as if transposed. The rank is tested before shape(1) is
// used. pybind11 turns the exception into a Python ValueError.
Arg arg(const py::array& a) {
  if (!py::isinstance<py::array_t<double>>(a) || a.ndim() != 2 ||
      !(a.flags() & py::array::f_style)) {
    throw std::invalid_argument("inputs must be float64 Fortran-ordered 2-D arrays");
  }
  return {static_cast<const double*>(a.data()), int(a.shape(0)), int(a.shape(1))};
}

// The larger dimension, but 0 as soon as either one is 0: 1 x 12 and 12 x 1 give 12, while 0 x 5
// gives 0 and not 5.
int length(const Arg& a) {
  return a.rows == 0 || a.cols == 0 ? 0 : (a.rows > a.cols ? a.rows : a.cols);
}

// Allocates without filling, so the contents are undefined until a pass writes them. Returning the
// array hands over the handle and leaves the buffer in place, so data stays valid as long as some
// owner remains.
Array out(std::vector<py::ssize_t> shape, double*& data) {
  Array a(shape);
  data = a.mutable_data();
  return a;
}

py::tuple full(const py::array& T_, const py::array& X_, const py::array& RNG_, int nk, int order,
               const py::array& U_, const py::array& V_, const py::array& THETA0_,
               const py::array& M_, const py::array& C_, const py::array& D_, const py::array& SE_,
               const py::array& NU_, const py::array& J_) {
  const Arg T = arg(T_), X = arg(X_), RNG = arg(RNG_), U = arg(U_), V = arg(V_);
  const Arg THETA0 = arg(THETA0_), M = arg(M_), C = arg(C_), D = arg(D_), SE = arg(SE_);
  const Arg NU = arg(NU_), J = arg(J_);
  // RU and RV come from the matrices themselves, since U and V may have more rows than NTH plus
  // the columns of C or D.
  const int NT = length(T), RU = U.rows, NQ = U.cols, RV = V.rows, NTH = length(THETA0);
  const int NM = length(M), KC = C.cols, KD = D.cols, NCV = length(NU), NS = length(J);
  double *SUU, *SVV, *SBB, *SBX, *SRSS, *SBBC, *SBRC, *SBBD, *SBRD, *LIK, *EU, *EV, *EUU, *EVV;
  // Must come before the pass, as it sets the pointers the pass receives; the tuple then owns the
  // buffers. Each out call sets its own pointer, so their evaluation order does not matter.
  py::tuple outputs = py::make_tuple(
      out({RU, RU}, SUU), out({RV, RV}, SVV), out({NM, NM}, SBB), out({NM}, SBX), out({1}, SRSS),
      out({NM, NM, KC}, SBBC), out({NM, KC}, SBRC), out({NM, NM, KD}, SBBD), out({NM, KD}, SBRD),
      out({NS}, LIK), out({NS, RU}, EU), out({NCV, RV}, EV), out({RU, RU, NS}, EUU),
      out({RV, RV, NCV}, EVV));
  int flag = -1;
  // SE is read through its first element and so must not be empty. NQ * NQ is the number of node
  // pairs, 9 for NQ = 3.
  qs::quadstats_reference(T.data, X.data, RNG.data, nk, order, U.data, V.data, THETA0.data, M.data,
                          C.data, D.data, SE.data[0], NU.data, J.data, NS, NCV, NT, NQ, NQ * NQ, KC,
                          KD, NTH, NM, RU, RV, SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD,
                          LIK, EU, EV, EUU, EVV, flag);
  return py::make_tuple(flag, outputs);
}

// Works like full, without C and D. The row counts of U and V are not passed on; the outputs that
// belong to them are sized by NTH.
py::tuple reduced(const py::array& T_, const py::array& X_, const py::array& RNG_, int nk,
                  int order, const py::array& U_, const py::array& V_, const py::array& THETA0_,
                  const py::array& M_, const py::array& SE_, const py::array& NU_,
                  const py::array& J_) {
  const Arg T = arg(T_), X = arg(X_), RNG = arg(RNG_), U = arg(U_), V = arg(V_);
  const Arg THETA0 = arg(THETA0_), M = arg(M_), SE = arg(SE_), NU = arg(NU_), J = arg(J_);
  const int NT = length(T), NQ = U.cols, NTH = length(THETA0), NM = length(M);
  const int NCV = length(NU), NS = length(J);
  double *SUU, *SVV, *SBB, *SBX, *SRSS, *LIK, *EU, *EV, *EUU, *EVV;
  py::tuple outputs =
      py::make_tuple(out({NTH, NTH}, SUU), out({NTH, NTH}, SVV), out({NM, NM}, SBB), out({NM}, SBX),
                     out({1}, SRSS), out({NS}, LIK), out({NS, NTH}, EU), out({NCV, NTH}, EV),
                     out({NTH, NTH, NS}, EUU), out({NTH, NTH, NCV}, EVV));
  int flag = -1;
  qs::quadstats0_reference(T.data, X.data, RNG.data, nk, order, U.data, V.data, THETA0.data, M.data,
                           SE.data[0], NU.data, J.data, NS, NCV, NT, NQ, NQ * NQ, NTH, NM, SUU, SVV,
                           SBB, SBX, SRSS, LIK, EU, EV, EUU, EVV, flag);
  return py::make_tuple(flag, outputs);
}

}  // namespace

// The name has to match the file name of the built extension, or Python cannot import it.
PYBIND11_MODULE(_quadstats_reference, m) {
  m.def("full", &full);
  m.def("reduced", &reduced);
}

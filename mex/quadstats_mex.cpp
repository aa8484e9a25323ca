#include "mex/quadstats_mex.h"

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>

#include "core/quadstats.h"
#include "mex/gateway_support.h"

namespace qs::quadstats_mex {
namespace {

using gateway::Failure;
using gateway::kCountLimit;
using gateway::product;

enum Input {
  IN_T,
  IN_X,
  IN_RNG,
  IN_NKV,
  IN_ORV,
  IN_U,
  IN_V,
  IN_THETA0,
  IN_M,
  IN_C,
  IN_D,
  IN_SE,
  IN_NU,
  IN_J,
  IN_COUNT
};

enum Output {
  OUT_SUU,
  OUT_SVV,
  OUT_SBB,
  OUT_SBX,
  OUT_SRSS,
  OUT_SBBC,
  OUT_SBRC,
  OUT_SBBD,
  OUT_SBRD,
  OUT_LIK,
  OUT_EU,
  OUT_EV,
  OUT_EUU,
  OUT_EVV,
  OUT_COUNT
};

constexpr const char* kNotRealDouble[IN_COUNT] = {
    "Input T must be a real double array.",   "Input X must be a real double array.",
    "Input RNG must be a real double array.", "Input NKV must be a real double array.",
    "Input ORV must be a real double array.", "Input U must be a real double array.",
    "Input V must be a real double array.",   "Input THETA0 must be a real double array.",
    "Input M must be a real double array.",   "Input C must be a real double array.",
    "Input D must be a real double array.",   "Input SE must be a real double array.",
    "Input NU must be a real double array.",  "Input J must be a real double array.",
};

constexpr const char* kNotVector = "quadstats:inputNotVector";
constexpr const char* kLengthMismatch = "quadstats:lengthMismatch";
constexpr const char* kTooLarge = "quadstats:tooLarge";
constexpr const char* kNodeRows = "quadstats:nodeRows";
constexpr const char* kBadCount = "quadstats:badCount";

// The checks in order, the outputs, the core call. Returns the first failure; every object
// that owns memory (the core's scratch included) is gone when it returns.
Failure run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using gateway::columns;
  using gateway::is_vector;
  using gateway::rows;
  using gateway::vector_length;

  if (nrhs != IN_COUNT) return {"quadstats:nrhs", "14 inputs required."};
  if (nlhs != OUT_COUNT) return {"quadstats:nlhs", "14 outputs required."};

  // Class before data: mxGetPr of any other array is not numel doubles.
  for (int i = 0; i < IN_COUNT; ++i) {
    if (!gateway::is_real_double(prhs[i]))
      return {"quadstats:inputNotRealDouble", kNotRealDouble[i]};
  }
  const double* T = mxGetPr(prhs[IN_T]);
  const double* X = mxGetPr(prhs[IN_X]);
  const double* RNG = mxGetPr(prhs[IN_RNG]);
  const double* U = mxGetPr(prhs[IN_U]);
  const double* V = mxGetPr(prhs[IN_V]);
  const double* THETA0 = mxGetPr(prhs[IN_THETA0]);
  const double* M = mxGetPr(prhs[IN_M]);
  const double* C = mxGetPr(prhs[IN_C]);
  const double* D = mxGetPr(prhs[IN_D]);
  const double* SE = mxGetPr(prhs[IN_SE]);
  const double* NU = mxGetPr(prhs[IN_NU]);
  const double* J = mxGetPr(prhs[IN_J]);

  if (!is_vector(prhs[IN_T])) return {kNotVector, "Input T must be a vector."};
  const std::uint64_t NT = vector_length(prhs[IN_T]);
  if (!is_vector(prhs[IN_X])) return {kNotVector, "Input X must be a vector."};
  if (vector_length(prhs[IN_X]) != NT) return {kLengthMismatch, "Length(X) must equal length(T)."};
  if (!is_vector(prhs[IN_RNG])) return {kNotVector, "Input RNG must be a vector."};
  if (vector_length(prhs[IN_RNG]) != 2) return {kLengthMismatch, "Length(RNG) must be 2."};
  if (!is_vector(prhs[IN_NKV])) return {kNotVector, "Input NKV must be a vector."};
  const std::uint64_t NK = vector_length(prhs[IN_NKV]);
  if (!is_vector(prhs[IN_ORV])) return {kNotVector, "Input ORV must be a vector."};
  const std::uint64_t OR = vector_length(prhs[IN_ORV]);
  const std::uint64_t RU = rows(prhs[IN_U]);
  const std::uint64_t NQ = columns(prhs[IN_U]);
  const std::uint64_t RV = rows(prhs[IN_V]);
  if (!is_vector(prhs[IN_THETA0])) return {kNotVector, "Input THETA0 must be a vector."};
  const std::uint64_t NTH = vector_length(prhs[IN_THETA0]);
  if (!is_vector(prhs[IN_M])) return {kNotVector, "Input M must be a vector."};
  const std::uint64_t NM = vector_length(prhs[IN_M]);
  if (NM != NK + OR) return {"quadstats:inconsistent", "Inputs M, NK and OR inconsistent."};
  const std::uint64_t KC = columns(prhs[IN_C]);
  if (rows(prhs[IN_C]) != NM) return {kLengthMismatch, "#Rows(C) must equal length(M)."};
  const std::uint64_t KD = columns(prhs[IN_D]);
  if (rows(prhs[IN_D]) != NM) return {kLengthMismatch, "#Rows(D) must equal length(M)."};
  if (rows(prhs[IN_SE]) != 1 || columns(prhs[IN_SE]) != 1) {
    return {"quadstats:inputNotScalar", "Input SE must be a scalar."};
  }
  if (!is_vector(prhs[IN_NU])) return {kNotVector, "Input NU must be a vector."};
  const std::uint64_t NCV = vector_length(prhs[IN_NU]);
  if (!is_vector(prhs[IN_J])) return {kNotVector, "Input J must be a vector."};
  const std::uint64_t NS = vector_length(prhs[IN_J]);

  // Beyond the shapes: what the core needs so that it never reads or writes outside an array
  // and its result is defined.
  if (OR == 0) {
    return {"quadstats:emptyOrder",
            "Input ORV must not be empty (its length is the spline order)."};
  }
  if (RU < NTH + KC) return {kNodeRows, "#Rows(U) must be at least length(THETA0) + #Columns(C)."};
  if (RV < NTH + KD) return {kNodeRows, "#Rows(V) must be at least length(THETA0) + #Columns(D)."};
  if (columns(prhs[IN_V]) < NQ) {
    return {"quadstats:nodeColumns", "#Columns(V) must be at least #Columns(U)."};
  }
  // Every array the core indexes (inputs, outputs, scratch) has at most 2^31 - 1 elements;
  // with NM >= 1 they also bound NT, NM, NQ, RU, RV and NTH (<= RU); NCV and NS stand alone.
  const struct {
    std::uint64_t size;
    const char* text;
  } sizes[] = {
      {product(NT, NM), "Input sizes too large: length(T) x length(M) must not exceed 2147483647."},
      {product(NM, NM), "Input sizes too large: length(M)^2 must not exceed 2147483647."},
      {product(product(NM, NM), KC),
       "Input sizes too large: length(M)^2 x #Columns(C) must not exceed 2147483647."},
      {product(product(NM, NM), KD),
       "Input sizes too large: length(M)^2 x #Columns(D) must not exceed 2147483647."},
      {product(RU, RU), "Input sizes too large: #Rows(U)^2 must not exceed 2147483647."},
      {product(NQ, NQ), "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
      {product(RV, RV), "Input sizes too large: #Rows(V)^2 must not exceed 2147483647."},
      {product(product(NQ, NQ), NTH),
       "Input sizes too large: #Columns(U)^2 x length(THETA0) must not exceed 2147483647."},
      {NCV, "Input sizes too large: length(NU) must not exceed 2147483647."},
      {product(NCV, RV),
       "Input sizes too large: length(NU) x #Rows(V) must not exceed 2147483647."},
      {product(product(RV, RV), NCV),
       "Input sizes too large: #Rows(V)^2 x length(NU) must not exceed 2147483647."},
      {NS, "Input sizes too large: length(J) must not exceed 2147483647."},
      {product(NS, RU), "Input sizes too large: length(J) x #Rows(U) must not exceed 2147483647."},
      {product(product(RU, RU), NS),
       "Input sizes too large: #Rows(U)^2 x length(J) must not exceed 2147483647."},
  };
  for (const auto& s : sizes) {
    if (s.size > kCountLimit) return {kTooLarge, s.text};
  }
  if (NTH == 0 && !(RNG[0] < RNG[1])) {
    return {"quadstats:range", "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty."};
  }
  if (SE[0] == 0.0) return {"quadstats:zeroSE", "Input SE must not be zero."};
  if (SE[0] * SE[0] == 0.0) {
    return {"quadstats:zeroSE", "Input SE is too small: SE^2 underflows to zero."};
  }
  if (gateway::first_bad_count(NU, NCV) != NCV) {
    return {kBadCount, "Input NU must hold finite counts from 0 to 2147483647."};
  }
  if (gateway::first_bad_count(J, NS) != NS) {
    return {kBadCount, "Input J must hold finite counts from 0 to 2147483647."};
  }
  const std::uint64_t curves_reached = gateway::count_sum(J, NS);
  if (curves_reached > NCV) {
    return {"quadstats:curveCount", "Curve counts in J add up to more than length(NU)."};
  }
  if (gateway::count_sum(NU, curves_reached) > NT) {
    return {"quadstats:observationCount",
            "Observation counts in NU add up to more than length(T)."};
  }

  double* SUU = gateway::create_matrix(plhs[OUT_SUU], RU, RU);
  double* SVV = gateway::create_matrix(plhs[OUT_SVV], RV, RV);
  double* SBB = gateway::create_matrix(plhs[OUT_SBB], NM, NM);
  double* SBX = gateway::create_matrix(plhs[OUT_SBX], NM, 1);
  double* SRSS = gateway::create_matrix(plhs[OUT_SRSS], 1, 1);
  double* SBBC = gateway::create_array3(plhs[OUT_SBBC], NM, NM, KC);
  double* SBRC = gateway::create_matrix(plhs[OUT_SBRC], NM, KC);
  double* SBBD = gateway::create_array3(plhs[OUT_SBBD], NM, NM, KD);
  double* SBRD = gateway::create_matrix(plhs[OUT_SBRD], NM, KD);
  double* LIK = gateway::create_matrix(plhs[OUT_LIK], NS, 1);
  double* EU = gateway::create_matrix(plhs[OUT_EU], NS, RU);
  double* EV = gateway::create_matrix(plhs[OUT_EV], NCV, RV);
  double* EUU = gateway::create_array3(plhs[OUT_EUU], RU, RU, NS);
  double* EVV = gateway::create_array3(plhs[OUT_EVV], RV, RV, NCV);

  Failure failure;
  int flag = 0;
  try {
    const auto n = [](std::uint64_t count) { return static_cast<int>(count); };
    qs::quadstats(T, X, RNG, n(NK), n(OR), U, V, THETA0, M, C, D, SE[0], NU, J, n(NS), n(NCV),
                  n(NT), n(NQ), n(NQ * NQ), n(KC), n(KD), n(NTH), n(NM), n(RU), n(RV), SUU, SVV,
                  SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV, flag);
    if (flag != 0) failure = {"quadstats:errorFlag", "QUADSTATS is returning an error flag."};
  } catch (const std::bad_alloc&) {
    failure = {"quadstats:outOfMemory",
               "Out of memory: QUADSTATS could not allocate its scratch arrays."};
  } catch (const std::length_error&) {
    failure = {"quadstats:outOfMemory",
               "Out of memory: QUADSTATS could not allocate its scratch arrays."};
  } catch (const std::exception&) {
    failure = {"quadstats:coreFailure",
               "QUADSTATS could not run: a system resource was not available."};
  }
  if (failure) gateway::release_outputs(plhs, OUT_COUNT);
  return failure;
}

}  // namespace

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Failure failure = run(nlhs, plhs, nrhs, prhs);
  if (failure) gateway::raise(failure);
}

}  // namespace qs::quadstats_mex

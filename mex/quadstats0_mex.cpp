#include "mex/quadstats0_mex.h"

#include <cstdint>
#include <exception>
#include <new>
#include <stdexcept>

#include "core/quadstats0.h"
#include "mex/gateway_support.h"

namespace qs::quadstats0_mex {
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
    "Input M must be a real double array.",   "Input SE must be a real double array.",
    "Input NU must be a real double array.",  "Input J must be a real double array.",
};

constexpr const char* kNotVector = "quadstats0:inputNotVector";
constexpr const char* kLengthMismatch = "quadstats0:lengthMismatch";
constexpr const char* kTooLarge = "quadstats0:tooLarge";
constexpr const char* kNodeSize = "quadstats0:nodeSize";
constexpr const char* kBadCount = "quadstats0:badCount";

// The checks in order, the outputs, the core call. Returns the first failure; every object
// that owns memory (the core's scratch included) is gone when it returns.
Failure run(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  using gateway::columns;
  using gateway::is_vector;
  using gateway::rows;
  using gateway::vector_length;

  if (nrhs != IN_COUNT) return {"quadstats0:nrhs", "12 inputs required."};
  if (nlhs != OUT_COUNT) return {"quadstats0:nlhs", "10 outputs required."};

  // Class before data: mxGetPr of any other array is not numel doubles.
  for (int i = 0; i < IN_COUNT; ++i) {
    if (!gateway::is_real_double(prhs[i]))
      return {"quadstats0:inputNotRealDouble", kNotRealDouble[i]};
  }
  const double* T = mxGetPr(prhs[IN_T]);
  const double* X = mxGetPr(prhs[IN_X]);
  const double* RNG = mxGetPr(prhs[IN_RNG]);
  const double* U = mxGetPr(prhs[IN_U]);
  const double* V = mxGetPr(prhs[IN_V]);
  const double* THETA0 = mxGetPr(prhs[IN_THETA0]);
  const double* M = mxGetPr(prhs[IN_M]);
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
  const std::uint64_t NQ = columns(prhs[IN_U]);
  if (!is_vector(prhs[IN_THETA0])) return {kNotVector, "Input THETA0 must be a vector."};
  const std::uint64_t NTH = vector_length(prhs[IN_THETA0]);
  if (!is_vector(prhs[IN_M])) return {kNotVector, "Input M must be a vector."};
  const std::uint64_t NM = vector_length(prhs[IN_M]);
  if (NM != NK + OR) return {"quadstats0:inconsistent", "Inputs M, NK and OR inconsistent."};
  if (rows(prhs[IN_SE]) != 1 || columns(prhs[IN_SE]) != 1) {
    return {"quadstats0:inputNotScalar", "Input SE must be a scalar."};
  }
  if (!is_vector(prhs[IN_NU])) return {kNotVector, "Input NU must be a vector."};
  const std::uint64_t NCV = vector_length(prhs[IN_NU]);
  if (!is_vector(prhs[IN_J])) return {kNotVector, "Input J must be a vector."};
  const std::uint64_t NS = vector_length(prhs[IN_J]);

  // Beyond the shapes: what the core needs so that it never reads or writes outside an array
  // and its result is defined.
  if (OR == 0) {
    return {"quadstats0:emptyOrder",
            "Input ORV must not be empty (its length is the spline order)."};
  }
  const std::uint64_t node_values = NTH * NQ;
  if (rows(prhs[IN_U]) * NQ < node_values) {
    return {kNodeSize, "Input U must hold at least length(THETA0) x #Columns(U) values."};
  }
  if (rows(prhs[IN_V]) * columns(prhs[IN_V]) < node_values) {
    return {kNodeSize, "Input V must hold at least length(THETA0) x #Columns(U) values."};
  }
  // Every array the core indexes (inputs, outputs, scratch) has at most 2^31 - 1 elements;
  // with NM >= 1 they also bound NT, NM, NQ and NTH; NCV and NS stand alone.
  const struct {
    std::uint64_t size;
    const char* text;
  } sizes[] = {
      {product(NT, NM), "Input sizes too large: length(T) x length(M) must not exceed 2147483647."},
      {product(NM, NM), "Input sizes too large: length(M)^2 must not exceed 2147483647."},
      {product(NQ, NQ), "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
      {product(NTH, NTH), "Input sizes too large: length(THETA0)^2 must not exceed 2147483647."},
      {product(product(NQ, NQ), NTH),
       "Input sizes too large: #Columns(U)^2 x length(THETA0) must not exceed 2147483647."},
      {NCV, "Input sizes too large: length(NU) must not exceed 2147483647."},
      {product(NCV, NTH),
       "Input sizes too large: length(NU) x length(THETA0) must not exceed 2147483647."},
      {product(product(NTH, NTH), NCV),
       "Input sizes too large: length(THETA0)^2 x length(NU) must not exceed 2147483647."},
      {NS, "Input sizes too large: length(J) must not exceed 2147483647."},
      {product(NS, NTH),
       "Input sizes too large: length(J) x length(THETA0) must not exceed 2147483647."},
      {product(product(NTH, NTH), NS),
       "Input sizes too large: length(THETA0)^2 x length(J) must not exceed 2147483647."},
  };
  for (const auto& s : sizes) {
    if (s.size > kCountLimit) return {kTooLarge, s.text};
  }
  if (NTH == 0 && !(RNG[0] < RNG[1])) {
    return {"quadstats0:range", "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty."};
  }
  if (SE[0] == 0.0) return {"quadstats0:zeroSE", "Input SE must not be zero."};
  if (SE[0] * SE[0] == 0.0) {
    return {"quadstats0:zeroSE", "Input SE is too small: SE^2 underflows to zero."};
  }
  if (gateway::first_bad_count(NU, NCV) != NCV) {
    return {kBadCount, "Input NU must hold finite counts from 0 to 2147483647."};
  }
  if (gateway::first_bad_count(J, NS) != NS) {
    return {kBadCount, "Input J must hold finite counts from 0 to 2147483647."};
  }
  const std::uint64_t curves_reached = gateway::count_sum(J, NS);
  if (curves_reached > NCV) {
    return {"quadstats0:curveCount", "Curve counts in J add up to more than length(NU)."};
  }
  if (gateway::count_sum(NU, curves_reached) > NT) {
    return {"quadstats0:observationCount",
            "Observation counts in NU add up to more than length(T)."};
  }

  double* SUU = gateway::create_matrix(plhs[OUT_SUU], NTH, NTH);
  double* SVV = gateway::create_matrix(plhs[OUT_SVV], NTH, NTH);
  double* SBB = gateway::create_matrix(plhs[OUT_SBB], NM, NM);
  double* SBX = gateway::create_matrix(plhs[OUT_SBX], NM, 1);
  double* SRSS = gateway::create_matrix(plhs[OUT_SRSS], 1, 1);
  double* LIK = gateway::create_matrix(plhs[OUT_LIK], NS, 1);
  double* EU = gateway::create_matrix(plhs[OUT_EU], NS, NTH);
  double* EV = gateway::create_matrix(plhs[OUT_EV], NCV, NTH);
  double* EUU = gateway::create_array3(plhs[OUT_EUU], NTH, NTH, NS);
  double* EVV = gateway::create_array3(plhs[OUT_EVV], NTH, NTH, NCV);

  Failure failure;
  int flag = 0;
  try {
    const auto n = [](std::uint64_t count) { return static_cast<int>(count); };
    qs::quadstats0(T, X, RNG, n(NK), n(OR), U, V, THETA0, M, SE[0], NU, J, n(NS), n(NCV), n(NT),
                   n(NQ), n(NQ * NQ), n(NTH), n(NM), SUU, SVV, SBB, SBX, SRSS, LIK, EU, EV, EUU,
                   EVV, flag);
    if (flag != 0) failure = {"quadstats0:errorFlag", "QUADSTATS0 is returning an error flag."};
  } catch (const std::bad_alloc&) {
    failure = {"quadstats0:outOfMemory",
               "Out of memory: QUADSTATS0 could not allocate its scratch arrays."};
  } catch (const std::length_error&) {
    failure = {"quadstats0:outOfMemory",
               "Out of memory: QUADSTATS0 could not allocate its scratch arrays."};
  } catch (const std::exception&) {
    failure = {"quadstats0:coreFailure",
               "QUADSTATS0 could not run: a system resource was not available."};
  }
  if (failure) gateway::release_outputs(plhs, OUT_COUNT);
  return failure;
}

}  // namespace

void mexfunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const Failure failure = run(nlhs, plhs, nrhs, prhs);
  if (failure) gateway::raise(failure);
}

}  // namespace qs::quadstats0_mex

/*
 * Turns described arguments into a WarpCall or the first failure, and words the failures that
 * arise later, during the computation. check_call works from cheap facts to data: argument counts,
 * classes and shapes come first, then sizes, and only then are the values of RNG and NU read.
 * Lengths stay 64-bit until the size table has passed and are narrowed to int at the very end,
 * when call is filled. output_shape relies on such a filled call.
 */
#include "mex/warp_checks.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>

#include "mex/arg_checks.h"

namespace qs::checks::warp {
namespace {

// Indexed by Input, so the order must follow that enum.
constexpr const char* kNames[kInputs] = {"T", "RNG", "THETA0", "THETA", "NU",
                                         "NKV", "ORV", "M", "C", "D"};

// The attribute lets the compiler check the arguments against the format. Both texts are written
// into arrays inside Failure and cut to fit, so they need no heap memory.
[[gnu::format(printf, 2, 3)]] Failure fail(const char* what, const char* format, ...) {
  Failure f;
  std::snprintf(f.id, sizeof f.id, "quadstats_warp:%s", what);
  va_list args;
  va_start(args, format);
  std::vsnprintf(f.text, sizeof f.text, format, args);
  va_end(args);
  return f;
}

Failure not_vector(int slot) {
  return fail("inputNotVector", "Input %s must be a vector.", kNames[slot]);
}

}  // namespace

Failure check_call(int nlhs, int nrhs, const Arg* args, WarpCall& call) {
  if (nrhs != kWarpInputs && nrhs != kInputs) return fail("nrhs", "5 or 10 inputs required.");
  const bool spline = nrhs == kInputs;
  if (!spline && nlhs > kWarpOutputs) {
    return fail("nlhs", "At most 2 outputs with 5 inputs (TREG, W).");
  }
  if (nlhs > kOutputs) return fail("nlhs", "At most 5 outputs (TREG, W, MU, CT, DT).");
  for (int i = 0; i < nrhs; ++i) {
    if (!args[i].real_double) {
      return fail("inputNotRealDouble", "Input %s must be a real double array.", kNames[i]);
    }
  }

  if (!is_vector(args[T])) return not_vector(T);
  const std::uint64_t nt = vector_length(args[T]);
  if (!is_vector(args[RNG])) return not_vector(RNG);
  if (vector_length(args[RNG]) != 2) return fail("lengthMismatch", "Length(RNG) must be 2.");
  if (!is_vector(args[THETA0])) return not_vector(THETA0);
  const std::uint64_t nth = vector_length(args[THETA0]);
  if (!is_vector(args[NU])) return not_vector(NU);
  const std::uint64_t ncv = vector_length(args[NU]);
  const Arg& theta = args[THETA];
  // An empty THETA passes in any empty shape when the expected size is empty too: with 3 curves
  // and no THETA0 values, 0 x 0 is as good as 3 x 0. With 3 curves and 2 values, 0 x 0 fails.
  const bool empty_ok = product(theta.rows, theta.columns) == 0 && product(ncv, nth) == 0;
  if (!empty_ok && (theta.rows != ncv || theta.columns != nth)) {
    return fail("thetaSize", "Input THETA must be length(NU) x length(THETA0).");
  }

  // With 5 inputs these stay 0, which makes the spline entries of the size table 0 as well.
  std::uint64_t nk = 0, order = 0, nm = 0, kc = 0, kd = 0;
  if (spline) {
    if (!is_vector(args[NKV])) return not_vector(NKV);
    nk = vector_length(args[NKV]);
    if (!is_vector(args[ORV])) return not_vector(ORV);
    order = vector_length(args[ORV]);
    if (order == 0) {
      return fail("emptyOrder", "Input ORV must not be empty (its length is the spline order).");
    }
    if (!is_vector(args[M])) return not_vector(M);
    nm = vector_length(args[M]);
    // As order is at least 1 here, nm is too, so the length(M) products below also bound the
    // column counts of C and D.
    if (nm != nk + order) return fail("inconsistent", "Inputs M, NK and OR inconsistent.");
    kc = args[C].columns;
    kd = args[D].columns;
    // Without columns the row count does not matter, so a 0 x 0 C or D is accepted.
    if (kc != 0 && args[C].rows != nm) return fail("rows", "#Rows(C) must equal length(M).");
    if (kd != 0 && args[D].rows != nm) return fail("rows", "#Rows(D) must equal length(M).");
  }

  // Products are limited as well as lengths, because a length that fits can still give an array
  // that does not: 1000000000 times with one THETA0 value need 3000000000 elements, above
  // 2147483647. The first entry over the limit supplies the message.
  const struct {
    std::uint64_t size;
    const char* text;
  } sizes[] = {
      {nt, "length(T)"},
      {ncv, "length(NU)"},
      {product(ncv, nth + 2), "length(NU) x (length(THETA0) + 2)"},
      {product(nt, nth + 2), "length(T) x (length(THETA0) + 2)"},
      {product(nt, kc), "length(T) x #Columns(C)"},
      {product(nt, kd), "length(T) x #Columns(D)"},
      {product(nm, kc + 1), "length(M) x (#Columns(C) + 1)"},
      {product(nm, kd + 1), "length(M) x (#Columns(D) + 1)"},
  };
  for (const auto& s : sizes) {
    if (s.size > kCountLimit) {
      return fail("tooLarge", "Input sizes too large: %s must not exceed 2147483647.", s.text);
    }
  }

  const double* rng = args[RNG].data;
  // Reading two values is valid because the length of RNG was checked above. Equal ends are
  // rejected, as are NaN and infinities.
  if (!std::isfinite(rng[0]) || !std::isfinite(rng[1]) || !(rng[0] < rng[1])) {
    return fail("range", "Input RNG must hold finite values with RNG(1) < RNG(2).");
  }
  const double* nu = args[NU].data;
  std::uint64_t sum = 0;
  for (std::uint64_t c = 0; c < ncv; ++c) {
    if (!is_count(nu[c])) {
      return fail("badCount", "Input NU must hold finite counts from 0 to 2147483647.");
    }
    // Fractions are dropped before adding, so NU = (2.7, 3) stands for 5 observations. The test
    // above must come first, since converting NaN or a huge value to an integer is undefined.
    sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(nu[c]));
  }
  if (sum != nt) {
    return fail("observationCount", "Observation counts in NU must add up to length(T).");
  }

  const auto n = [](std::uint64_t count) { return static_cast<int>(count); };
  call = {.T = args[T].data,
          .RNG = rng,
          .THETA0 = args[THETA0].data,
          .THETA = theta.data,
          .NU = nu,
          .M = spline ? args[M].data : nullptr,
          .C = spline ? args[C].data : nullptr,
          .D = spline ? args[D].data : nullptr,
          .spline = spline,
          .NT = n(nt),
          .NTH = n(nth),
          .NCV = n(ncv),
          .NK = n(nk),
          .OR = n(order),
          .NM = n(nm),
          .KC = n(kc),
          .KD = n(kd)};
  return {};
}

Shape output_shape(const WarpCall& call, int k) {
  const std::uint64_t nt = static_cast<std::uint64_t>(call.NT);
  if (k == CT) return {nt, static_cast<std::uint64_t>(call.KC)};
  if (k == DT) return {nt, static_cast<std::uint64_t>(call.KD)};
  // TREG, W and MU hold one value for each element of T.
  return {nt, 1};
}

Failure knot_failure(const WarpFailure& failure) {
  const bool range = failure.check == KnotCheck::out_of_range;
  // A negative curve marks the mean knots; otherwise curve is zero-based and the message adds 1,
  // so curve 0 is reported as row 1.
  if (failure.curve < 0) {
    return range ? fail("knots", "Input THETA0 gives knots outside the range RNG.")
                 : fail("knots", "Input THETA0 gives a knot sequence that is not increasing.");
  }
  return range ? fail("knots", "Row %d of THETA gives knots outside the range RNG.",
                      failure.curve + 1)
               : fail("knots", "Row %d of THETA gives a knot sequence that is not increasing.",
                      failure.curve + 1);
}

Failure fault_failure(CoreFault fault) {
  return fault == CoreFault::out_of_memory
             ? fail("outOfMemory",
                    "Out of memory: quadstats_warp_mex could not allocate its scratch arrays.")
             : fail("coreFailure",
                    "quadstats_warp_mex could not run: a system resource was not available.");
}

}  // namespace qs::checks::warp

#pragma once
// What the two gateways share: the failure record, the class and shape tests of host arrays,
// the 32-bit count limit, output creation and release, and the one place that raises the host
// error. Only the host calls that MATLAB and Octave both provide are used.

#include <cstddef>
#include <cstdint>

#include "mex.h"
#if defined(QS_HOST_OCTAVE)
#include "mex/octave_shim.h"
#endif

namespace qs::gateway {

// A failed check: host error identifier and message. Both are string literals, so nothing that
// owns memory is alive when the error is raised.
struct Failure {
  const char* id = nullptr;
  const char* text = nullptr;
  explicit operator bool() const { return id != nullptr; }
};

// Largest count, and largest array size in elements, that the cores take (32-bit signed).
inline constexpr std::uint64_t kCountLimit = 2147483647;

// Real, full (non-sparse) double array: the only kind whose mxGetPr is numel doubles of data.
inline bool is_real_double(const mxArray* a) {
  return mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a);
}

// A vector: not both the row count and the column count exceed 1 (empty and 1 x 1 included).
inline bool is_vector(const mxArray* a) { return !(mxGetM(a) > 1 && mxGetN(a) > 1); }

// Length of a vector: the larger dimension, or 0 when a dimension is 0 (a 0 x 1 array holds
// no value).
inline std::uint64_t vector_length(const mxArray* a) {
  const std::uint64_t m = mxGetM(a);
  const std::uint64_t n = mxGetN(a);
  if (m == 0 || n == 0) return 0;
  return m > n ? m : n;
}

inline std::uint64_t rows(const mxArray* a) { return mxGetM(a); }
inline std::uint64_t columns(const mxArray* a) { return mxGetN(a); }

// a * b, saturated at kCountLimit + 1: the product is within the limit exactly when it is
// returned unchanged. Chains (product(product(a, b), c)) saturate the same way.
inline constexpr std::uint64_t product(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kCountLimit || b > kCountLimit / a) return kCountLimit + 1;
  return a * b;
}

// The integer part of v (truncated toward zero) is a count in 0 .. kCountLimit; false for NaN
// and infinities. -0.5 passes (its integer part is 0).
inline bool is_count(double v) { return v > -1.0 && v < 2147483648.0; }

// Sum of the integer parts of v(0 .. n-1), each of which is_count.
inline std::uint64_t count_sum(const double* v, std::uint64_t n) {
  std::uint64_t sum = 0;
  for (std::uint64_t i = 0; i < n; ++i)
    sum += static_cast<std::uint64_t>(static_cast<std::int64_t>(v[i]));
  return sum;
}

// First element of v(0 .. n-1) that is not is_count, or n.
inline std::uint64_t first_bad_count(const double* v, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) {
    if (!is_count(v[i])) return i;
  }
  return n;
}

// New real double m x n matrix in `slot`; returns its data.
inline double* create_matrix(mxArray*& slot, std::uint64_t m, std::uint64_t n) {
  slot = mxCreateDoubleMatrix(static_cast<mwSize>(m), static_cast<mwSize>(n), mxREAL);
  return mxGetPr(slot);
}

// New real double m x n x p array in `slot` (three dimensions, also when p is 0); returns its
// data.
inline double* create_array3(mxArray*& slot, std::uint64_t m, std::uint64_t n, std::uint64_t p) {
  const mxClassID cls = mxClassIDFromClassName("double");
  const mwSize dims[3] = {static_cast<mwSize>(m), static_cast<mwSize>(n), static_cast<mwSize>(p)};
  slot = mxCreateNumericArray(3, dims, cls, mxREAL);
  return mxGetPr(slot);
}

// Destroys the `count` outputs the gateway created and empties their slots, so a failed call
// leaves nothing allocated whatever the host does with the slots.
inline void release_outputs(mxArray* plhs[], int count) {
  for (int i = 0; i < count; ++i) {
    if (plhs[i] != nullptr) mxDestroyArray(plhs[i]);
    plhs[i] = nullptr;
  }
}

// Raises the host error of `failure`; does not return. The caller's frame must own nothing.
inline void raise(const Failure& failure) { mexErrMsgIdAndTxt(failure.id, "%s", failure.text); }

}  // namespace qs::gateway

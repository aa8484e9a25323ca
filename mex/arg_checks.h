#pragma once
// What the ordered checks of every module (mex/call_checks.cpp, mex/warp_checks.cpp) ask of an
// argument's shape and values: array sizes within the cores' 32-bit counts, vectors and their
// lengths, values whose integer parts are counts.

#include <cstdint>

#include "mex/call_checks.h"

namespace qs::checks {

// Largest count, and largest array size in elements, that the cores take (32-bit signed).
inline constexpr std::uint64_t kCountLimit = 2147483647;

// a * b, saturated at kCountLimit + 1: the product is within the limit exactly when it is
// returned unchanged. Chains (product(product(a, b), c)) saturate the same way.
constexpr std::uint64_t product(std::uint64_t a, std::uint64_t b) {
  if (a == 0 || b == 0) return 0;
  if (a > kCountLimit || b > kCountLimit / a) return kCountLimit + 1;
  return a * b;
}

// A vector: not both the row count and the column count exceed 1 (empty and 1 x 1 included).
constexpr bool is_vector(const Arg& a) { return !(a.rows > 1 && a.columns > 1); }

// Length of a vector: the larger dimension, or 0 when a dimension is 0 (a 0 x 1 array holds
// no value).
constexpr std::uint64_t vector_length(const Arg& a) {
  if (a.rows == 0 || a.columns == 0) return 0;
  return a.rows > a.columns ? a.rows : a.columns;
}

// The integer part of v (truncated toward zero) is a count in 0 .. kCountLimit; false for NaN
// and infinities. -0.5 passes (its integer part is 0).
constexpr bool is_count(double v) { return v > -1.0 && v < 2147483648.0; }

}  // namespace qs::checks

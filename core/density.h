#pragma once
// The normal density of a curve's observations, as the straightforward passes form it:
// f = exp(-(ss 0.5) / SE^2) / P with P = (sqrt(SE^2 kTwoPi))^n by repeated product.

#include <cmath>
#include <cstddef>

namespace qs {

// 2 pi to ten digits: the value the straightforward passes use, so that the densities agree
// with theirs bit for bit.
inline constexpr double kTwoPi = 6.283185308;

// P = (sqrt(SE2 kTwoPi))^n, the product taken factor by factor.
inline double density_normaliser(double SE2, std::size_t n) {
  const double root = std::sqrt(SE2 * kTwoPi);
  double P = 1.0;
  for (std::size_t j = 0; j < n; ++j) P *= root;
  return P;
}

// f of a curve whose squared residuals sum to ss.
inline double curve_density(double ss, double SE2, double normaliser) {
  return std::exp(-(ss * 0.5) / SE2) / normaliser;
}

}  // namespace qs

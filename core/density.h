#pragma once
// The normal density of a curve's observations, as the straightforward passes form it:
// f = exp(-(ss 0.5) / SE^2) / P with P = (sqrt(SE^2 kTwoPi))^n by repeated product; on the
// log scale log f = -(ss 0.5) / SE^2 - log P with log P = n log(sqrt(SE^2 kTwoPi)).

#include <cmath>
#include <cstddef>

namespace qs {

// 2 pi to ten digits: the value the straightforward passes use, so that the densities agree
// with theirs bit for bit.
inline constexpr double kTwoPi = 6.283185308;

// The scale of the densities and of everything built from them: natural (plain sums and
// products, LIK) or log (their logarithms, LOGLIK, and weights from differences of logarithms).
enum class Scale { natural, log };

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

// log sqrt(SE2 kTwoPi), the logarithm of the root that P is the n-th power of.
inline double log_density_root(double SE2) { return std::log(std::sqrt(SE2 * kTwoPi)); }

// log P = n log_root (0 for n = 0, also when the root is infinite).
inline double log_density_normaliser(double log_root, std::size_t n) {
  return n > 0 ? static_cast<double>(n) * log_root : 0.0;
}

// log f of a curve whose squared residuals sum to ss.
inline double log_curve_density(double ss, double SE2, double log_normaliser) {
  return -(ss * 0.5) / SE2 - log_normaliser;
}

}  // namespace qs

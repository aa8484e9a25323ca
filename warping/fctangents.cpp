#include "warping/fctangents.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <vector>

namespace qs {

// Nodes xn = (lo, xk(1..nknot), hi), K = nknot + 2, ordinates yv(1..K), tangents tang(1..K).
// Secants delta(k) = (yv(k+1) - yv(k)) / (xn(k+1) - xn(k)); tang(k) = mean of the neighbouring
// secants (one-sided at the ends); then Fritsch-Carlson limiting forwards over the intervals:
// delta == 0 or NaN clears both tangents, alpha^2 + beta^2 > 9 scales both by 3 / sqrt(s).
void fctangents(const double* xk, const double* yv, double lo, double hi, double* tang, int nknot) {
  if (nknot < 0) nknot = 0;
  const int nint = nknot + 1;
  constexpr int kInline = 64;
  std::array<double, kInline> small;
  std::vector<double> large;
  double* delta = small.data();
  if (nint > kInline) {
    large.resize(static_cast<std::size_t>(nint));
    delta = large.data();
  }
  auto xn = [&](int k) { return k == 0 ? lo : (k == nint ? hi : xk[k - 1]); };

  for (int k = 0; k < nint; ++k) delta[k] = (yv[k + 1] - yv[k]) / (xn(k + 1) - xn(k));
  tang[0] = delta[0];
  for (int k = 0; k < nknot; ++k) tang[k + 1] = (delta[k] + delta[k + 1]) * 0.5;
  tang[nint] = delta[nint - 1];

  for (int k = 0; k < nint; ++k) {
    const double d = delta[k];
    if (d == 0.0 || std::isnan(d)) {
      tang[k] = 0.0;
      tang[k + 1] = 0.0;
      continue;
    }
    const double alpha = tang[k] / d;
    const double beta = tang[k + 1] / d;
    const double s = alpha * alpha + beta * beta;
    const double tau = s > 9.0 ? 3.0 / std::sqrt(s) : 1.0;
    tang[k] = (alpha * tau) * d;
    tang[k + 1] = (beta * tau) * d;
  }
}

}  // namespace qs

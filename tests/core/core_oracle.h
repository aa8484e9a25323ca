#pragma once
// An independent evaluation of the cores' outputs from their definitions: curve likelihoods
// f_cab, L_c(a) = mean_b f_cab, Pi_s(a) = prod_c L_c(a), L_s = mean_a Pi_s(a), the weights
// w_sa = Pi_s(a) / (NQ L_s) and w_cab = (Pi_s(a) / L_c(a)) (f_cab / NQ) / (NQ L_s), and every
// output as the weighted sum that defines it. Registered times and basis come from hwarpinv2
// and bspl2; knots, breakpoints, coefficients and all sums are formed here. The console lines
// of those routines are swallowed.

#include <vector>

#include "core_fixture.h"

namespace qs::test {

// Knots lo + d1 + ... + dk with d1 = (hi - lo) / (1 + e1 + e1 e2 + ...), d(k+1) = e_k d_k,
// e_k = exp(theta_k).
std::vector<double> knots_from_parameters(const std::vector<double>& theta, double lo,
                                          double hi);

// One curve under node pair (a, b) (zero-based; curve c among all curves).
struct CurveFit {
  int first = 0;               // offset of the curve's first observation
  int n = 0;                   // its number of observations
  std::vector<double> B;       // n x NM basis at the registered times, column-major
  std::vector<double> offset;  // C uC + D vD (zeros for the reduced model)
  std::vector<double> yhat;    // B (M + offset)
  double ss = 0.0;             // |x - yhat|^2
  double f = 0.0;              // Gaussian likelihood of the n observations
};
CurveFit fit_curve(const Problem& p, Model m, int a, int c, int b);

// All outputs, flag 0, no console text. A curve term counts where L_c(a) > 0 and L_s > 0,
// a subject term where L_s > 0.
Outputs oracle_outputs(const Problem& p, Model m);

}  // namespace qs::test

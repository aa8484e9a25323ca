/*
 * Evaluates a mean curve and two sets of direction curves at given times. It builds the clamped
 * knots once, then for each time computes one band of kord basis values and reuses it for every
 * coefficient column. bspl2_row overwrites the band and returns the column where it starts, so the
 * two must be used as a pair before the next time is handled.
 */
#include "splines/spline_values.h"

#include <cstddef>
#include <vector>

#include "splines/bspl2.h"

namespace qs {

namespace {

// sum over i = 1..nm of row(i) coef(i); row holds the kord band values from column `first`
// and zeros elsewhere.
double dense_dot(const double* band, int first, int kord, const double* coef, int nm) {
  double sum = 0.0;
  for (int i = 0; i < nm; ++i) {
    const int r = i - first;
    sum += (r >= 0 && r < kord ? band[r] : 0.0) * coef[i];
  }
  return sum;
}

}  // namespace

void spline_values(const double* t, const double* rng, int nk, int kord, const double* m,
                   const double* c, const double* d, double* mu, double* ct, double* dt, int nt,
                   int kc, int kd) {
  if (kord < 1 || nk < 0) return;
  const double lo = rng[0];
  const double w = rng[1] - lo;
  const double h = 1.0 / static_cast<double>(nk + 1);
  const int nbrk = nk + 2;
  const int nm = nk + kord;
  std::vector<double> brk(static_cast<std::size_t>(nbrk));
  // With nk = 2 and rng = [0, 10], nbrk is 4 and the breakpoints are about 0, 3.33, 6.67 and 10.
  // Regrouping the factors would change the rounding and so the last bits.
  for (int k = 0; k < nbrk; ++k) brk[static_cast<std::size_t>(k)] = (static_cast<double>(k) * w) * h + lo;
  const int l = bspl2_knot_count(kord, nbrk);
  std::vector<double> tt(static_cast<std::size_t>(l));
  bspl2_extended_knots(brk.data(), nbrk, kord, tt.data());
  std::vector<double> band(static_cast<std::size_t>(kord)), work(2 * static_cast<std::size_t>(kord));

  const std::size_t ldm = static_cast<std::size_t>(nm);
  const std::size_t ldt = static_cast<std::size_t>(nt);
  for (int j = 0; j < nt; ++j) {
    const int first = bspl2_row(t[j], kord, tt.data(), l, band.data(), work.data());
    mu[j] = dense_dot(band.data(), first, kord, m, nm);
    for (int k = 0; k < kc; ++k)
      ct[static_cast<std::size_t>(j) + ldt * k] =
          dense_dot(band.data(), first, kord, c + ldm * k, nm);
    for (int k = 0; k < kd; ++k)
      dt[static_cast<std::size_t>(j) + ldt * k] =
          dense_dot(band.data(), first, kord, d + ldm * k, nm);
  }
}

}  // namespace qs

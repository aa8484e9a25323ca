#include "splines/bspl2.h"

#include <cstddef>
#include <string>
#include <vector>

#include "console/console.h"

namespace qs {

void bspl2_extended_knots(const double* brks, int nbrk, int kord, double* tt) {
  int n = 0;
  for (int i = 1; i < kord; ++i) tt[n++] = brks[0];
  for (int i = 0; i < nbrk; ++i) tt[n++] = brks[i];
  for (int i = 1; i < kord; ++i) tt[n++] = brks[nbrk - 1];
}

// De Boor's recurrence on the interval [tt(mu), tt(mu+1)] (one-based mu), mu the largest index
// with tt(mu) <= v; mu = l (v at or right of the last breakpoint, or a NaN v) becomes l - kord,
// and a v left of tt(1) uses mu = kord. Since tt holds kord copies of each end, mu stays in
// [kord, l - kord] and every tt index of the recurrence lies in [2, l - 1].
int bspl2_row(double v, int kord, const double* tt, int l, double* b, double* work) {
  int mu = 0;
  for (int j = l; j >= 1; --j) {
    if (!(v < tt[j - 1])) {
      mu = j;
      break;
    }
  }
  if (mu == l) mu = l - kord;
  if (mu == 0) mu = kord;

  double* dr = work;
  double* dl = work + (kord - 1);
  b[0] = 1.0;
  for (int j = 1; j < kord; ++j) {
    dr[j - 1] = tt[mu + j - 1] - v;
    dl[j - 1] = v - tt[mu - j];
    double saved = 0.0;
    for (int r = 1; r <= j; ++r) {
      const double term = b[r - 1] / (dr[r - 1] + dl[j - r]);
      b[r - 1] = saved + dr[r - 1] * term;
      saved = dl[j - r] * term;
    }
    b[j] = saved;
  }
  return mu - kord;
}

// bmat: npts x (nbrk + kord - 2), leading dimension npts; column j is B-spline j of order kord
// on the clamped knots (or its nder-th derivative, from the order kord - 1 basis:
// B'_j = (kord - 1) (B_{j-1} / (t_{j+k-1} - t_j) - B_j / (t_{j+k} - t_{j+1}))).
// Writes one line holding nder, at every level of the recursion. Arguments outside
// kord >= 1, nbrk >= 2, 0 <= nder < kord leave bmat zero (as far as its shape is defined).
void bspl2(const double* xpts, int kord, const double* brks, int nder, double* bmat, int npts,
           int nbrk) {
  console_line(std::to_string(nder));
  const int ncol = nbrk + kord - 2;
  const std::size_t ld = npts > 0 ? static_cast<std::size_t>(npts) : 0;
  if (ncol > 0)
    for (std::size_t e = 0; e < ld * static_cast<std::size_t>(ncol); ++e) bmat[e] = 0.0;
  if (kord < 1 || nbrk < 2 || nder < 0 || nder >= kord) return;
  npts = static_cast<int>(ld);

  if (nder == 0) {
    const int l = bspl2_knot_count(kord, nbrk);
    std::vector<double> work(static_cast<std::size_t>(l) + 3 * static_cast<std::size_t>(kord));
    double* tt = work.data();
    double* b = tt + l;
    double* scratch = b + kord;
    bspl2_extended_knots(brks, nbrk, kord, tt);
    for (std::size_t i = 0; i < ld; ++i) {
      const int first = bspl2_row(xpts[i], kord, tt, l, b, scratch);
      for (int r = 0; r < kord; ++r) bmat[i + (first + r) * ld] = b[r];
    }
    return;
  }

  const int km = kord - 1;
  const int nrec = ncol - 1;
  std::vector<double> tt(static_cast<std::size_t>(bspl2_knot_count(km, nbrk)));
  std::vector<double> msp(ld * static_cast<std::size_t>(nrec));
  bspl2_extended_knots(brks, nbrk, km, tt.data());
  bspl2(xpts, km, brks, nder - 1, msp.data(), npts, nbrk);
  for (int j = 0; j < nrec; ++j) {
    const double scale = km / (tt[j + km] - tt[j]);
    double* col = msp.data() + j * ld;
    for (std::size_t i = 0; i < ld; ++i) col[i] = scale * col[i];
  }
  for (std::size_t i = 0; i < ld; ++i) {
    bmat[i] = -msp[i];
    for (int j = 1; j < nrec; ++j) bmat[i + j * ld] = msp[i + (j - 1) * ld] - msp[i + j * ld];
    bmat[i + nrec * ld] = msp[i + (nrec - 1) * ld];
  }
}

}  // namespace qs

#include "splines/jupp2.h"

#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "console/console.h"

namespace qs {

namespace {

// Fortran-style text equality: case-sensitive, the shorter operand padded with blanks.
bool text_equals(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  if (a.substr(0, n) != b.substr(0, n)) return false;
  const std::string_view rest = a.size() > n ? a.substr(n) : b.substr(n);
  return rest.find_first_not_of(' ') == std::string_view::npos;
}

constexpr double kHuge = std::numeric_limits<double>::max();

// Knots to log gap ratios. vv = (lo, xin(s, 1..nknot), hi); for knot C with neighbours P, N:
// ln((N - C) / (C - P)) when both gaps are positive, +DBL_MAX when only the preceding gap is
// zero, -DBL_MAX when only the following gap is zero, 0 otherwise.
void jupp_direct(const double* xin, double lo, double hi, double* yout, int& ierr, int nseq,
                 int nknot) {
  const std::size_t ld = static_cast<std::size_t>(nseq);
  std::vector<double> vv(static_cast<std::size_t>(nknot) + 2);
  vv.front() = lo;
  vv.back() = hi;
  for (int s = 0; s < nseq; ++s) {
    for (int k = 0; k < nknot; ++k) vv[k + 1] = xin[s + k * ld];
    for (int j = 0; j <= nknot; ++j) {
      if (vv[j] > vv[j + 1]) {
        ierr = 1;
        console_line(" Knot sequence is not nondecreasing in JUPP");
        break;
      }
    }
    for (int k = 0; k < nknot; ++k) {
      const double p = vv[k], c = vv[k + 1], n = vv[k + 2];
      double y = 0.0;
      if (c < n && p < c) {
        y = std::log((n - c) / (c - p));
      } else if (c < n && p == c) {
        y = kHuge;
      } else if (c == n && p < c) {
        y = -kHuge;
      }
      yout[s + k * ld] = y;
    }
  }
}

// Log gap ratios to knots. e_k = exp(xin(s, k)); z = 1 + e1 + e1 e2 + ... (Horner from the
// last ratio); gaps d1 = (hi - lo) / z, d(k+1) = e_k d_k; knot k = lo + (d1 + ... + dk).
// yout holds the exponentials until column k is overwritten by knot k. The partial sums are
// carried from column to column, which is the same left-to-right sum formed anew for each k.
void jupp_inverse(const double* xin, double lo, double hi, double* yout, int nseq, int nknot) {
  const std::size_t ld = static_cast<std::size_t>(nseq);
  const std::size_t total = ld * static_cast<std::size_t>(nknot);
  for (std::size_t e = 0; e < total; ++e) yout[e] = std::exp(xin[e]);

  std::vector<double> work(2 * ld);
  double* z = work.data();        // normaliser, then the running gap sum
  double* gap = z + ld;           // gap k of each row
  for (std::size_t s = 0; s < ld; ++s) z[s] = 1.0;
  for (int c = nknot - 1; c >= 0; --c) {
    const double* e = yout + c * ld;
    for (std::size_t s = 0; s < ld; ++s) z[s] = z[s] * e[s] + 1.0;
  }
  const double w = hi - lo;
  for (std::size_t s = 0; s < ld; ++s) {
    gap[s] = w / z[s];
    z[s] = 0.0;
  }
  for (int k = 0; k < nknot; ++k) {
    double* col = yout + k * ld;
    for (std::size_t s = 0; s < ld; ++s) {
      const double ratio = col[s];
      z[s] += gap[s];
      col[s] = lo + z[s];
      gap[s] = ratio * gap[s];
    }
  }
}

}  // namespace

void jupp2(const double* xin, double lo, double hi, std::string_view F, double* yout, int& ierr,
           int nseq, int nknot) {
  ierr = 0;
  if (nseq < 0) nseq = 0;
  if (nknot < 0) nknot = 0;
  if (text_equals(F, "direct")) {
    jupp_direct(xin, lo, hi, yout, ierr, nseq, nknot);
  } else if (text_equals(F, "inverse")) {
    if (nseq > 0 && nknot > 0) jupp_inverse(xin, lo, hi, yout, nseq, nknot);
  } else {
    ierr = 1;
    console_line(" Wrong input F in Jupp function");
  }
}

}  // namespace qs

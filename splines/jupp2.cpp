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

void jupp_inverse(const double* xin, double lo, double hi, double* yout, int nseq, int nknot) {
  const std::size_t ld = static_cast<std::size_t>(nseq);
  for (std::size_t s = 0; s < ld; ++s) jupp_inverse_row(xin + s, lo, hi, yout + s, nknot, ld);
}

}  // namespace

// e_k = exp(x(k)); z = 1 + e1 + e1 e2 + ... (Horner from the last ratio); gaps
// d1 = (hi - lo) / z, d(k+1) = e_k d_k; knot k = lo + (d1 + ... + dk), the partial sum carried
// from knot to knot. knots holds the exponentials until entry k is overwritten by knot k.
void jupp_inverse_row(const double* x, double lo, double hi, double* knots, int nknot,
                      std::size_t stride) {
  const std::size_t n = nknot > 0 ? static_cast<std::size_t>(nknot) : 0;
  for (std::size_t k = 0; k < n; ++k) knots[k * stride] = std::exp(x[k * stride]);
  double z = 1.0;
  for (std::size_t c = n; c-- > 0;) z = z * knots[c * stride] + 1.0;
  double gap = (hi - lo) / z;
  double sum = 0.0;
  for (std::size_t k = 0; k < n; ++k) {
    const double ratio = knots[k * stride];
    sum += gap;
    knots[k * stride] = lo + sum;
    gap = ratio * gap;
  }
}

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

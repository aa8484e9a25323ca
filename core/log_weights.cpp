/*
 * Turns one subject's log-densities into posterior weights in place and returns its
 * log-likelihood. Rows are first normalised over b, their log means are summed over the curves and
 * normalised over a, and the two sets of weights are then multiplied.
 */
#include "core/log_weights.h"

#include <cmath>
#include <cstddef>
#include <limits>

namespace qs {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();

// Largest of v[0..n-1]; NaN when one is NaN (-inf for n = 0).
double max_of(const double* v, int n) {
  double m = kMinusInf;
  // A comparison with NaN is false, so the maximum alone would pass over it; the flag carries it
  // out.
  bool nan = false;
  for (int i = 0; i < n; ++i) {
    nan = nan || std::isnan(v[i]);
    m = v[i] > m ? v[i] : m;
  }
  return nan ? kNaN : m;
}

}  // namespace

double log_weights(double* F, int J, int NQ, double log_nq, double* log_lc,
                   unsigned char* counted, unsigned char* curve_counted, double* wsa) {
  const std::size_t nq = std::size_t(NQ);
  // Per (c, a): the conditional weights e_b / S in place of log f, and log L_c(a).
  for (int k = 0; k < J; ++k)
    for (int a = 0; a < NQ; ++a) {
      const std::size_t ka = std::size_t(k) * nq + std::size_t(a);
      double* row = F + ka * nq;
      const double m = max_of(row, NQ);
      counted[ka] = m == kMinusInf ? 0 : 1;
      if (m == kMinusInf) {
        log_lc[ka] = kMinusInf;
        continue;
      }
      double sum = 0.0;
      for (int b = 0; b < NQ; ++b) {
        row[b] = std::exp(row[b] - m);
        sum += row[b];
      }
      for (int b = 0; b < NQ; ++b) row[b] /= sum;
      // For densities 2 and 6 with NQ = 2, the scaled terms are 1/3 and 1, their sum 4/3, the
      // weights 0.25 and 0.75, and the result log 8 - log 2 = log 4.
      log_lc[ka] = (m + std::log(sum)) - log_nq;
    }
  // log Pi(a) in wsa, then the subject weights.
  for (int a = 0; a < NQ; ++a) {
    double lp = 0.0;
    for (int k = 0; k < J; ++k) lp += log_lc[std::size_t(k) * nq + std::size_t(a)];
    wsa[a] = lp;
  }
  const double top = max_of(wsa, NQ);
  if (top == kMinusInf) return kMinusInf;
  double sum = 0.0;
  for (int a = 0; a < NQ; ++a) {
    wsa[a] = std::exp(wsa[a] - top);
    sum += wsa[a];
  }
  for (int a = 0; a < NQ; ++a) wsa[a] /= sum;
  for (int k = 0; k < J; ++k) {
    unsigned char any = 0;
    for (int a = 0; a < NQ; ++a) {
      const std::size_t ka = std::size_t(k) * nq + std::size_t(a);
      // A skipped row still holds -inf, and its node's weight is 0 when LOGLIK is finite, so
      // multiplying would give NaN.
      if (!counted[ka]) continue;
      any = 1;
      double* row = F + ka * nq;
      for (int b = 0; b < NQ; ++b) row[b] *= wsa[a];
    }
    curve_counted[k] = any;
  }
  return (top + std::log(sum)) - log_nq;
}

}  // namespace qs

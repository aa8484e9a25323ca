// A fuzzed call as the long double oracle reads it, and the rounding bound of its LOGLIK.

#include "long_double_outcome.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "reference_outcome.h"

namespace qs::fuzz {

std::optional<LongDoubleOutcome> long_double_outcome(const fixture::Module& m,
                                                     const DecodedCall& c) {
  const bool full = m.full();
  auto in = [&](int slot) { return c.inputs[static_cast<std::size_t>(slot)]; };
  auto len = [&](int slot) { return static_cast<int>(vec_length(in(slot))); };
  test::EngineCase e;
  e.T = host::values_of(in(0));
  e.X = host::values_of(in(1));
  e.RNG = host::values_of(in(2));
  e.U = host::values_of(in(5));
  e.V = host::values_of(in(6));
  e.THETA0 = host::values_of(in(7));
  e.M = host::values_of(in(8));
  e.NK = len(3);
  e.OR = len(4);
  e.NT = len(0);
  e.NQ = static_cast<int>(mxGetN(in(5)));
  e.NTH = len(7);
  e.NM = len(8);
  const int se = full ? 11 : 9, nu = full ? 12 : 10, j = full ? 13 : 11;
  e.SE = mxGetPr(in(se))[0];
  e.NU = host::values_of(in(nu));
  e.J = host::values_of(in(j));
  e.NCV = len(nu);
  e.NS = len(j);
  if (full) {
    e.C = host::values_of(in(9));
    e.D = host::values_of(in(10));
    e.KC = static_cast<int>(mxGetN(in(9)));
    e.KD = static_cast<int>(mxGetN(in(10)));
    e.RU = static_cast<int>(mxGetM(in(5)));
    e.RV = static_cast<int>(mxGetM(in(6)));
  } else {
    e.RU = e.RV = e.NTH;
  }
  // The counts the cores read (integer parts of NU and J) stay within the data, as the gateway
  // checks; the oracle relies on it.
  std::vector<int> n_of(static_cast<std::size_t>(e.NCV));
  std::size_t obs = 0, curves = 0;
  for (std::size_t k = 0; k < n_of.size(); ++k) {
    n_of[k] = e.NU[k] > 0 ? static_cast<int>(e.NU[k]) : 0;
    obs += static_cast<std::size_t>(n_of[k]);
  }
  for (double js : e.J) curves += js > 0 ? static_cast<std::size_t>(js) : 0;
  if (e.NQ < 1 || e.RNG.size() != 2 || obs > e.T.size() || curves > n_of.size()) return {};

  LongDoubleOutcome out;
  out.oracle = full ? test::long_double_full(e) : test::long_double_reduced(e);
  if (out.oracle.call.flag != 0 || !out.oracle.in_range) return out;

  // A bound on every fitted value: basis values are nonnegative and add up to one, so a fit is
  // at most the largest |M(i) + (C uC)(i) + (D vD)(i)|.
  auto max_abs = [](const std::vector<double>& v) {
    double mx = 0;
    for (double x : v) mx = std::max(mx, std::abs(x));
    return mx;
  };
  double fit = max_abs(e.M);
  if (full) {
    double u = 0, v = 0;
    for (int a = 0; a < e.NQ; ++a) {
      for (int k = 0; k < e.KC; ++k)
        u = std::max(u, std::abs(e.U[static_cast<std::size_t>(a * e.RU + e.NTH + k)]));
      for (int k = 0; k < e.KD; ++k)
        v = std::max(v, std::abs(e.V[static_cast<std::size_t>(a * e.RV + e.NTH + k)]));
    }
    fit += max_abs(e.C) * u * e.KC + max_abs(e.D) * v * e.KD;
  }
  const double se2 = e.SE * e.SE;
  const double log_root = std::log(std::sqrt(se2 * 6.283185308));
  const double log_nq = std::log(static_cast<double>(e.NQ));
  const std::vector<double>& loglik = out.oracle.call.outputs[full ? 9 : 5];
  out.loglik_rounding.assign(loglik.size(), 0.0);
  std::size_t q = 0, o = 0;
  for (std::size_t s = 0; s < loglik.size(); ++s) {
    const std::size_t js = e.J[s] > 0 ? static_cast<std::size_t>(e.J[s]) : 0;
    double n = 0, size2 = 0;  // observations, sum of (|x| + fit)^2
    for (std::size_t k = 0; k < js; ++k, ++q) {
      for (int i = 0; i < n_of[q]; ++i, ++o) {
        const double a = std::abs(e.X[o]) + fit;
        size2 += a * a;
        n += 1;
      }
    }
    // LOGLIK >= -(E + n log_root) - (js + 1) log NQ for every choice of one node pair per
    // curve, E the sum of its exponents, so the pairs that carry weight have E at most
    // -LOGLIK - n log_root plus the means' (js + 1) log NQ and a margin of e^-40 in weight.
    const double E =
        std::max(0.0, -loglik[s] - n * log_root) + (static_cast<double>(js) + 1) * log_nq + 40;
    out.loglik_rounding[s] =
        (e.OR + 4) * DBL_EPSILON *
        ((n + 1) * (E + n * std::abs(log_root)) + std::sqrt(2 * E * size2) / std::abs(e.SE));
  }
  return out;
}

}  // namespace qs::fuzz

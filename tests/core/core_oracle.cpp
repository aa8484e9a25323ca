/*
 * Computes the expected outputs of both cores with plain loops. For each subject, oracle_outputs
 * first fits every curve under every node pair through fit_quiet and keeps the fits, because the
 * weights need the subject's total likelihood before any sum can be formed. A second pass then
 * adds the weighted terms to the outputs. fit_quiet expects its caller to be capturing stdout
 * already; fit_curve is the same fit with its own capture, so it must not be called while another
 * capture is open.
 */
#include "core_oracle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "splines/bspl2.h"
#include "warping/hwarpinv2.h"

namespace qs::test {

namespace {

std::size_t sz(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

// These row counts are also the leading dimensions used to cut nodes out of U and V, so the
// reduced model steps by NTH whatever RU and RV say.
int node_rows_u(const Problem& p, Model m) { return m == Model::full ? p.RU : p.NTH(); }
int node_rows_v(const Problem& p, Model m) { return m == Model::full ? p.RV : p.NTH(); }

// Node a of U and node b of V as the model reads them (leading dimension NTH when reduced).
std::vector<double> node_u(const Problem& p, Model m, int a) {
  const int r = node_rows_u(p, m);
  return std::vector<double>(p.U.begin() + static_cast<long>(a) * r,
                             p.U.begin() + static_cast<long>(a + 1) * r);
}
std::vector<double> node_v(const Problem& p, Model m, int b) {
  const int r = node_rows_v(p, m);
  return std::vector<double>(p.V.begin() + static_cast<long>(b) * r,
                             p.V.begin() + static_cast<long>(b + 1) * r);
}

CurveFit fit_quiet(const Problem& p, Model m, int a, int c, int b) {
  const int nth = p.NTH(), nm = p.NM();
  const double lo = p.RNG[0], hi = p.RNG[1];
  CurveFit fit;
  // Each earlier length is truncated before adding: for NU = {2.7, 3.4} and c = 1, first is 2 and
  // n is 3.
  for (int k = 0; k < c; ++k) fit.first += static_cast<int>(std::trunc(p.NU[k]));
  fit.n = static_cast<int>(std::trunc(p.NU[c]));
  const std::vector<double> ua = node_u(p, m, a), vb = node_v(p, m, b);

  std::vector<double> theta(sz(nth));
  // The first NTH entries of both nodes shift the warping parameters; the amplitude entries follow
  // from index nth and are used for the offset below.
  for (int i = 0; i < nth; ++i) theta[i] = p.THETA0[i] + ua[i] + vb[i];
  const std::vector<double> mean = knots_from_parameters(p.THETA0, lo, hi);
  const std::vector<double> ind = knots_from_parameters(theta, lo, hi);

  std::vector<double> treg(sz(fit.n));
  // Starts nonzero so that a routine that never sets it fails the check. The check does not stop
  // the fit.
  int ierr = -1;
  qs::hwarpinv2(p.T.data() + fit.first, ind.data(), mean.data(), p.RNG.data(), treg.data(),
                ierr, fit.n, nth);
  EXPECT_EQ(ierr, 0) << "oracle data set with a rejected knot sequence";

  std::vector<double> brk(sz(p.NK + 2));
  // NK interior breakpoints at equal spacing plus both ends: NK = 3 on [0, 4] gives 0, 1, 2, 3, 4.
  for (int k = 0; k < p.NK + 2; ++k) brk[k] = lo + (hi - lo) * k / (p.NK + 1);
  fit.B.assign(sz(fit.n) * sz(nm), 0.0);
  qs::bspl2(treg.data(), p.OR, brk.data(), 0, fit.B.data(), fit.n, p.NK + 2);

  fit.offset.assign(sz(nm), 0.0);
  if (m == Model::full) {
    for (int i = 0; i < nm; ++i) {
      for (int k = 0; k < p.KC; ++k) fit.offset[i] += p.C[k * nm + i] * ua[nth + k];
      for (int k = 0; k < p.KD; ++k) fit.offset[i] += p.D[k * nm + i] * vb[nth + k];
    }
  }
  fit.yhat.assign(sz(fit.n), 0.0);
  for (int j = 0; j < fit.n; ++j) {
    for (int i = 0; i < nm; ++i) fit.yhat[j] += fit.B[i * fit.n + j] * (p.M[i] + fit.offset[i]);
    const double r = p.X[fit.first + j] - fit.yhat[j];
    fit.ss += r * r;
  }
  const double se2 = p.SE * p.SE;
  // A curve without observations has ss 0 and exponent 0, so f is 1 and it leaves the subject's
  // product unchanged.
  fit.f = std::exp(-fit.ss / (2.0 * se2)) * std::pow(6.283185308 * se2, -0.5 * fit.n);
  return fit;
}

}  // namespace

std::vector<double> knots_from_parameters(const std::vector<double>& theta, double lo,
                                          double hi) {
  const std::size_t k = theta.size();
  std::vector<double> gaps(k);
  // z sums all k + 1 gaps in units of the first, hence the start at 1. For theta = {log 2} on [0,
  // 3], z is 3, the first gap 1 and the knot 1, leaving a gap of 2 up to hi. An empty theta gives
  // no knots.
  double z = 1.0, product = 1.0;
  for (std::size_t i = 0; i < k; ++i) {
    product *= std::exp(theta[i]);
    z += product;
  }
  std::vector<double> knots(k);
  double gap = (hi - lo) / z, position = lo;
  for (std::size_t i = 0; i < k; ++i) {
    position += gap;
    knots[i] = position;
    gap *= std::exp(theta[i]);
  }
  return knots;
}

CurveFit fit_curve(const Problem& p, Model m, int a, int c, int b) {
  testing::internal::CaptureStdout();
  CurveFit fit = fit_quiet(p, m, a, c, b);
  testing::internal::GetCapturedStdout();
  return fit;
}

Outputs oracle_outputs(const Problem& p, Model m) {
  const int nq = p.NQ, nm = p.NM(), nth = p.NTH(), ns = p.NS(), ncv = p.NCV();
  const int ru = node_rows_u(p, m), rv = node_rows_v(p, m);
  const int kc = m == Model::full ? p.KC : 0, kd = m == Model::full ? p.KD : 0;

  // Sums start at zero, so a curve no subject reaches, or a subject whose likelihood is zero,
  // keeps zeros in its own slices.
  Outputs o;
  o.SUU.assign(sz(ru * ru), 0.0);
  o.SVV.assign(sz(rv * rv), 0.0);
  o.SBB.assign(sz(nm * nm), 0.0);
  o.SBX.assign(sz(nm), 0.0);
  o.SRSS.assign(1, 0.0);
  if (m == Model::full) {
    o.SBBC.assign(sz(nm * nm * kc), 0.0);
    o.SBRC.assign(sz(nm * kc), 0.0);
    o.SBBD.assign(sz(nm * nm * kd), 0.0);
    o.SBRD.assign(sz(nm * kd), 0.0);
  }
  o.LIK.assign(sz(ns), 0.0);
  o.EU.assign(sz(ns * ru), 0.0);
  o.EV.assign(sz(ncv * rv), 0.0);
  o.EUU.assign(sz(ru * ru * ns), 0.0);
  o.EVV.assign(sz(rv * rv * ncv), 0.0);
  o.flag = 0;

  testing::internal::CaptureStdout();
  int first_curve = 0;
  for (int s = 0; s < ns; ++s) {
    const int js = static_cast<int>(std::trunc(p.J[s]));
    // fits[(a * js + k) * nq + b], Lc[a * js + k], Pi[a].
    std::vector<CurveFit> fits;
    // Pi starts at 1, so a subject without curves gets likelihood 1 and equal node weights.
    std::vector<double> Lc(sz(nq * js), 0.0), Pi(sz(nq), 1.0);
    // The nesting a, k, b must match the index formula above, since fits is filled by push_back.
    for (int a = 0; a < nq; ++a)
      for (int k = 0; k < js; ++k)
        for (int b = 0; b < nq; ++b) {
          fits.push_back(fit_quiet(p, m, a, first_curve + k, b));
          Lc[a * js + k] += fits.back().f / nq;
        }
    double Ls = 0.0;
    for (int a = 0; a < nq; ++a) {
      for (int k = 0; k < js; ++k) Pi[a] *= Lc[a * js + k];
      Ls += Pi[a] / nq;
    }
    o.LIK[s] = Ls;

    if (Ls > 0.0) {
      for (int a = 0; a < nq; ++a) {
        // These weights add up to 1 over a: with nq = 2 and Pi = {0.2, 0.6}, Ls is 0.4 and the
        // weights are 0.25 and 0.75.
        const double w = Pi[a] / (nq * Ls);
        const std::vector<double> ua = node_u(p, m, a);
        for (int r = 0; r < ru; ++r) {
          // EU has one row per subject, while EUU keeps the subject as its last dimension. SUU is
          // the sum of EUU over subjects.
          o.EU[r * ns + s] += w * ua[r];
          for (int t = 0; t < ru; ++t) {
            o.SUU[t * ru + r] += w * ua[r] * ua[t];
            o.EUU[(s * ru + t) * ru + r] += w * ua[r] * ua[t];
          }
        }
      }
      for (int k = 0; k < js; ++k) {
        const int c = first_curve + k;
        for (int a = 0; a < nq; ++a) {
          // Avoids 0 / 0. Pi[a] contains this factor, so it is zero as well and no weight is lost.
          if (!(Lc[a * js + k] > 0.0)) continue;
          const std::vector<double> ua = node_u(p, m, a);
          for (int b = 0; b < nq; ++b) {
            const CurveFit& fit = fits[(a * js + k) * nq + b];
            // Summed over b this returns the node's subject weight. With one curve, nq = 2, f =
            // {0.1, 0.3} and Ls = 0.4, Lc is 0.2 and the weights are 0.0625 and 0.1875, together
            // 0.25.
            const double w = (Pi[a] / Lc[a * js + k]) * (fit.f / nq) / (nq * Ls);
            const std::vector<double> vb = node_v(p, m, b);
            const int n = fit.n;
            auto B = [&](int j, int i) { return fit.B[i * n + j]; };
            for (int r = 0; r < rv; ++r) {
              o.EV[r * ncv + c] += w * vb[r];
              for (int t = 0; t < rv; ++t) {
                o.SVV[t * rv + r] += w * vb[r] * vb[t];
                o.EVV[(c * rv + t) * rv + r] += w * vb[r] * vb[t];
              }
            }
            o.SRSS[0] += w * fit.ss;
            for (int i = 0; i < nm; ++i) {
              double bx = 0.0, br = 0.0;
              for (int j = 0; j < n; ++j) {
                double shift = 0.0;
                for (int l = 0; l < nm; ++l) shift += B(j, l) * fit.offset[l];
                const double x = p.X[fit.first + j];
                // bx removes only the amplitude offset and keeps the part due to M, whereas br
                // uses the full residual.
                bx += B(j, i) * (x - shift);
                br += B(j, i) * (x - fit.yhat[j]);
              }
              o.SBX[i] += w * bx;
              for (int k2 = 0; k2 < kc; ++k2) {
                const double g = ua[nth + k2];
                o.SBRC[k2 * nm + i] += w * g * br;
              }
              for (int k2 = 0; k2 < kd; ++k2) {
                const double g = vb[nth + k2];
                o.SBRD[k2 * nm + i] += w * g * br;
              }
              for (int l = 0; l < nm; ++l) {
                double bb = 0.0;
                for (int j = 0; j < n; ++j) bb += B(j, i) * B(j, l);
                o.SBB[l * nm + i] += w * bb;
                for (int k2 = 0; k2 < kc; ++k2) {
                  const double g = ua[nth + k2];
                  // The amplitude entry multiplies once in SBRC but squared here, where it scales
                  // both basis factors. kc and kd are 0 for the reduced model, so its empty arrays
                  // are never indexed.
                  o.SBBC[(k2 * nm + l) * nm + i] += w * g * g * bb;
                }
                for (int k2 = 0; k2 < kd; ++k2) {
                  const double g = vb[nth + k2];
                  o.SBBD[(k2 * nm + l) * nm + i] += w * g * g * bb;
                }
              }
            }
          }
        }
      }
    }
    // Outside the likelihood test on purpose of indexing: a skipped subject must still move the
    // start past its curves, or later subjects would read the wrong ones.
    first_curve += js;
  }
  testing::internal::GetCapturedStdout();
  return o;
}

}  // namespace qs::test

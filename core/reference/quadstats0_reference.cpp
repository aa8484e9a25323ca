// The reduced-model core written as the algorithm reads: set-up, likelihood pass, zeroing and
// accumulation pass, with a real inverse warping and B-spline basis call for every evaluation.
// The node pair moves only the warping; every curve has the mean coefficients M.
//
// Assumed (the gateway checks them): every count is >= 0 and NQ2 = NQ * NQ; the integer parts
// of NU and J are >= 0, those of J add up to at most NCV and those of NU over the curves so
// reached to at most NT; U and V hold at least NTH * NQ values each (read as NTH x NQ);
// OR >= 1 and NM = NK + OR; SE != 0. Within these, no array is read or written outside its
// bounds, also when NQ, NS, NCV, NT, NTH or a curve size is 0.
//
// Layout (column-major, zero-based here): U(i, a) = U[a NTH + i], V(i, b) = V[b NTH + i],
// THP(p, i) = THP[i NQ2 + p] with p = a NQ + b, BAS(j, i) = BAS[i NT + j],
// EU(s, r) = EU[r NS + s], EV(c, r) = EV[r NCV + c], EUU(r, t, s) = EUU[(s NTH + t) NTH + r].

#include "core/reference/quadstats0_reference.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <vector>

#include "core/density.h"
#include "splines/bspl2.h"
#include "splines/jupp2.h"
#include "warping/hwarpinv2.h"

namespace qs {

namespace {

// Integer part, truncated toward zero; NaN gives 0 and values beyond the int range saturate.
int integer_part(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT_MAX;
  if (x <= -2147483648.0) return INT_MIN;
  return static_cast<int>(x);
}

std::size_t count(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

}  // namespace

void quadstats0_reference(const double* T, const double* X, const double* RNG, int NK, int OR,
                          const double* U, const double* V, const double* THETA0, const double* M,
                          double SE, const double* NU, const double* J, int NS, int NCV, int NT,
                          int NQ, int NQ2, int NTH, int NM, double* SUU, double* SVV, double* SBB,
                          double* SBX, double* SRSS, double* LIK, double* EU, double* EV,
                          double* EUU, double* EVV, int& flag) {
  flag = 0;

  const std::size_t nt = count(NT), nm = count(NM), nth = count(NTH), nq2 = count(NQ2);
  const std::size_t ns = count(NS), ncv = count(NCV);

  std::vector<int> NUI(ncv), JI(ns);
  for (int c = 0; c < NCV; ++c) NUI[c] = integer_part(NU[c]);
  for (int s = 0; s < NS; ++s) JI[s] = integer_part(J[s]);

  // BRK(k) = ((k - 1) w) h + lo, h = 1 / (NK + 1).
  const double lo = RNG[0], hi = RNG[1];
  const double w = hi - lo;
  const double h = 1.0 / static_cast<double>(NK + 1);
  std::vector<double> BRK(count(NK + 2));
  for (int k = 0; k < NK + 2; ++k) BRK[k] = (static_cast<double>(k) * w) * h + lo;

  const double dNQ = static_cast<double>(NQ);
  const double SE2 = SE * SE;

  std::vector<double> TW(nt), BAS(nt * nm), YHAT(nt), block(nt * nm);
  std::vector<double> KMEAN(nth), knot_row(nth), THP(nq2 * nth), KNODE(nq2 * nth);
  std::vector<double> BTB(nm * nm), BTX(nm);
  std::vector<double> LC(ncv);
  std::vector<double> AVV(nth * nth), AV(nth), ABB(nm * nm), ABX(nm);

  jupp2(THETA0, lo, hi, "inverse", KMEAN.data(), flag, 1, NTH);
  if (flag == 1) return;

  // THP(p, i) = (U(i, a) + THETA0(i)) + V(i, b), p = a NQ + b.
  for (int a = 0; a < NQ; ++a)
    for (int b = 0; b < NQ; ++b) {
      const std::size_t p = static_cast<std::size_t>(a) * NQ + b;
      for (std::size_t i = 0; i < nth; ++i)
        THP[i * nq2 + p] = (U[a * nth + i] + THETA0[i]) + V[b * nth + i];
    }
  jupp2(THP.data(), lo, hi, "inverse", KNODE.data(), flag, NQ2, NTH);

  for (std::size_t s = 0; s < ns; ++s) LIK[s] = 0.0;

  // One evaluation of the curve with observations o..o+n-1 at node pair (a, b): registered
  // times, basis rows, YHAT = B M, ss = |x - YHAT|^2 and
  // f = exp(-(ss 0.5) / SE^2) / (sqrt(SE^2 kTwoPi))^n. Returns false when the inverse
  // warping rejects a knot sequence (flag is then 1).
  double ss = 0.0, f = 0.0;
  auto evaluate = [&](int a, int b, std::size_t o, int n) -> bool {
    const std::size_t p = static_cast<std::size_t>(a) * NQ + b;
    for (std::size_t i = 0; i < nth; ++i) knot_row[i] = KNODE[i * nq2 + p];
    hwarpinv2(T + o, knot_row.data(), KMEAN.data(), RNG, TW.data() + o, flag, n, NTH);
    if (flag == 1) return false;

    const std::size_t nn = count(n);
    bspl2(TW.data() + o, OR, BRK.data(), 0, block.data(), n, NK + 2);
    for (std::size_t i = 0; i < nm; ++i)
      for (std::size_t j = 0; j < nn; ++j) BAS[i * nt + o + j] = block[i * nn + j];

    for (std::size_t j = 0; j < nn; ++j) {
      double y = 0.0;
      for (std::size_t i = 0; i < nm; ++i) y += BAS[i * nt + o + j] * M[i];
      YHAT[o + j] = y;
    }

    const double root = std::sqrt(SE2 * kTwoPi);
    double P = 1.0;
    for (std::size_t j = 0; j < nn; ++j) P *= root;
    ss = 0.0;
    for (std::size_t j = 0; j < nn; ++j) {
      const double r = X[o + j] - YHAT[o + j];
      ss += r * r;
    }
    f = std::exp(-(ss * 0.5) / SE2) / P;
    return true;
  };

  // Likelihood pass: LC(c) = sum_b f / NQ, Pi = prod_c LC(c), LIK(s) = sum_a Pi / NQ.
  for (int a = 0; a < NQ; ++a) {
    std::fill(LC.begin(), LC.end(), 0.0);
    std::size_t o = 0, q = 0, c = 0;
    for (std::size_t s = 0; s < ns; ++s) {
      for (int k = 0; k < JI[s]; ++k, ++c) {
        const int n = NUI[c];
        for (int b = 0; b < NQ; ++b) {
          if (!evaluate(a, b, o, n)) return;
          LC[c] = f / dNQ + LC[c];
        }
        o += count(n);
      }
      double Pi = 1.0;
      for (int k = 0; k < JI[s]; ++k) Pi *= LC[q + k];
      LIK[s] = Pi / dNQ + LIK[s];
      q += count(JI[s]);
    }
  }

  std::fill(SRSS, SRSS + 1, 0.0);
  std::fill(SVV, SVV + nth * nth, 0.0);
  std::fill(SBB, SBB + nm * nm, 0.0);
  std::fill(SBX, SBX + nm, 0.0);
  std::fill(EV, EV + ncv * nth, 0.0);
  std::fill(EVV, EVV + nth * nth * ncv, 0.0);
  std::fill(SUU, SUU + nth * nth, 0.0);
  std::fill(EU, EU + ns * nth, 0.0);
  std::fill(EUU, EUU + nth * nth * ns, 0.0);

  // Accumulation pass. Per (a, c) the accumulators gather omega = f / NQ times the curve
  // quantities over b; the curve transfer scales them by rho gamma = (Pi / LC(c)) / (NQ LIK(s)),
  // so each term carries w_cab = (Pi / LC(c)) (f / NQ) / (NQ LIK(s)). The subject transfer adds
  // w_sa = Pi / (NQ LIK(s)) times u_a and u_a u_a'.
  for (int a = 0; a < NQ; ++a) {
    std::fill(LC.begin(), LC.end(), 0.0);
    const double* ua = U + a * nth;
    std::size_t q = 0, o_subject = 0;
    for (std::size_t s = 0; s < ns; ++s) {
      const int Js = JI[s];

      // Curve likelihoods of this subject at node a, evaluated again.
      std::size_t o = o_subject;
      for (int k = 0; k < Js; ++k) {
        const std::size_t c = q + k;
        const int n = NUI[c];
        for (int b = 0; b < NQ; ++b) {
          if (!evaluate(a, b, o, n)) return;
          LC[c] = f / dNQ + LC[c];
        }
        o += count(n);
      }

      // Product of the curve likelihoods.
      double Pi = 1.0;
      for (int k = 0; k < Js; ++k) Pi *= LC[q + k];

      // Per-curve accumulators over the curve nodes b, then the curve transfer.
      o = o_subject;
      for (int k = 0; k < Js; ++k) {
        const std::size_t c = q + k;
        const int n = NUI[c];
        const std::size_t nn = count(n);

        double ARSS = 0.0;
        std::fill(AVV.begin(), AVV.end(), 0.0);
        std::fill(AV.begin(), AV.end(), 0.0);
        std::fill(ABB.begin(), ABB.end(), 0.0);
        std::fill(ABX.begin(), ABX.end(), 0.0);

        for (int b = 0; b < NQ; ++b) {
          // Evaluation of the curve at (a, b).
          if (!evaluate(a, b, o, n)) return;
          const double omega = f / dNQ;
          const double* vb = V + b * nth;

          // Curve-node moments.
          for (std::size_t t = 0; t < nth; ++t)
            for (std::size_t r = 0; r < nth; ++r)
              AVV[t * nth + r] = (vb[r] * vb[t]) * omega + AVV[t * nth + r];
          for (std::size_t r = 0; r < nth; ++r) AV[r] = omega * vb[r] + AV[r];

          // Basis cross products: BTB(i, l) = sum_j B(j, i) B(j, l).
          for (std::size_t l = 0; l < nm; ++l)
            for (std::size_t i = 0; i < nm; ++i) {
              double sum = 0.0;
              for (std::size_t j = 0; j < nn; ++j) sum += BAS[i * nt + o + j] * BAS[l * nt + o + j];
              BTB[l * nm + i] = sum;
            }
          for (std::size_t i = 0; i < nm * nm; ++i) ABB[i] = omega * BTB[i] + ABB[i];

          // Observation cross products: BTX = B' x.
          for (std::size_t i = 0; i < nm; ++i) {
            double sum = 0.0;
            for (std::size_t j = 0; j < nn; ++j) sum += BAS[i * nt + o + j] * X[o + j];
            BTX[i] = sum;
          }
          for (std::size_t i = 0; i < nm; ++i) ABX[i] = omega * BTX[i] + ABX[i];

          // Residual sum of squares: the sum of (x - YHAT)^2, formed again.
          double ss_again = 0.0;
          for (std::size_t j = 0; j < nn; ++j) {
            const double r = X[o + j] - YHAT[o + j];
            ss_again += r * r;
          }
          ARSS = ss_again * omega + ARSS;
        }

        // Curve transfer. A curve with LC(c) <= 0 contributes nothing; so does every curve
        // of a subject with LIK(s) <= 0, whose weights would be 0 times infinity. A NaN passes.
        if (!(LC[c] <= 0.0) && !(LIK[s] <= 0.0)) {
          const double rho = Pi / LC[c];
          const double gamma = 1.0 / (dNQ * LIK[s]);
          for (std::size_t i = 0; i < nth * nth; ++i) SVV[i] = rho * AVV[i] * gamma + SVV[i];
          for (std::size_t r = 0; r < nth; ++r)
            EV[r * ncv + c] = rho * AV[r] * gamma + EV[r * ncv + c];
          for (std::size_t i = 0; i < nth * nth; ++i)
            EVV[c * nth * nth + i] = rho * AVV[i] * gamma + EVV[c * nth * nth + i];
          for (std::size_t i = 0; i < nm * nm; ++i) SBB[i] = rho * ABB[i] * gamma + SBB[i];
          for (std::size_t i = 0; i < nm; ++i) SBX[i] = rho * ABX[i] * gamma + SBX[i];
          SRSS[0] = (rho * ARSS) / (dNQ * LIK[s]) + SRSS[0];
        }
        o += nn;
      }

      // Subject transfer.
      if (!(LIK[s] <= 0.0)) {
        const double omega_s = Pi / dNQ;
        const double lambda = 1.0 / LIK[s];
        for (std::size_t t = 0; t < nth; ++t)
          for (std::size_t r = 0; r < nth; ++r)
            SUU[t * nth + r] = ua[r] * ua[t] * omega_s * lambda + SUU[t * nth + r];
        for (std::size_t r = 0; r < nth; ++r)
          EU[r * ns + s] = omega_s * ua[r] * lambda + EU[r * ns + s];
        for (std::size_t t = 0; t < nth; ++t)
          for (std::size_t r = 0; r < nth; ++r)
            EUU[(s * nth + t) * nth + r] =
                ua[r] * ua[t] * omega_s * lambda + EUU[(s * nth + t) * nth + r];
      }

      o_subject = o;
      q += count(Js);
    }
  }
}

}  // namespace qs

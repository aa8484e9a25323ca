/*
 * Draws a synthetic data set from a shape and a seed, and passes it to the statistics cores.
 * draw_problem fills a BenchProblem with dimensions, model parameters, quadrature nodes and
 * observations; FullOutputs then sizes its buffers from those dimensions. The call functions
 * unpack both into the long argument lists of the cores. They take the problem as const, so one
 * drawn problem can serve many calls, while each call writes into the buffers it is given.
 */
#include "bench_problem.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "core/quadstats.h"
#include "core/quadstats0.h"
#include "core/quadstats0_log.h"
#include "core/quadstats_log.h"
#include "core/reference/quadstats_reference.h"
#include "splines/bspl2.h"
#include "splines/jupp2.h"
#include "warping/basis.h"
#include "warping/fctangents.h"

namespace qs::bench {

namespace {

constexpr double kWarpSd = 0.05;       // warping effects, Jupp coordinates
constexpr double kAmplitudeSd = 0.5;   // amplitude scores
constexpr double kDirectionSd = 0.15;  // entries of C and D

}  // namespace

// The dimensions that follow from this shape are 200 * 8 = 1600 curves, 1600 * 100 = 160000
// observations, 16 + 4 = 20 spline coefficients and 24 * 24 = 576 node pairs.
BenchShape large_shape() {
  BenchShape s;
  s.NS = 200;
  s.curves = 8;
  s.obs = 100;
  s.NQ = 24;
  s.NTH = 5;
  s.NK = 16;
  s.OR = 4;
  s.KC = 3;
  s.KD = 3;
  s.RU = 8;
  s.RV = 8;
  return s;
}

BenchProblem draw_problem(const BenchShape& s, std::uint64_t seed) {
  // One generator feeds every draw below, so adding, removing or reordering a draw changes all
  // later values for the same seed. The distributions belong to the standard library, so another
  // implementation may give other numbers.
  std::mt19937_64 rng(seed);
  std::normal_distribution<double> normal(0.0, 1.0);
  BenchProblem p;
  p.RNG = {0.0, 10.0};
  const double lo = p.RNG[0], hi = p.RNG[1];
  p.NK = s.NK;
  p.OR = s.OR;
  // A spline of order OR with NK interior knots has NK + OR coefficients, for example 10 + 4 = 14
  // in the default shape.
  p.NM = s.NK + s.OR;
  p.NQ = s.NQ;
  p.NTH = s.NTH;
  p.KC = s.KC;
  p.KD = s.KD;
  p.RU = s.RU;
  p.RV = s.RV;
  p.NS = s.NS;
  p.NCV = s.NS * s.curves;
  p.NT = p.NCV * s.obs;
  // SE is 5 percent above the noise level: 0.2 gives 0.21.
  p.SE = s.noise * 1.05;

  p.THETA0.assign(static_cast<std::size_t>(s.NTH), 0.0);
  p.M.resize(static_cast<std::size_t>(p.NM));
  for (int i = 0; i < p.NM; ++i) p.M[static_cast<std::size_t>(i)] = std::sin(0.9 * i) + 0.3 * normal(rng);
  p.C.resize(static_cast<std::size_t>(p.NM) * static_cast<std::size_t>(s.KC));
  p.D.resize(static_cast<std::size_t>(p.NM) * static_cast<std::size_t>(s.KD));
  for (double& v : p.C) v = kDirectionSd * normal(rng);
  for (double& v : p.D) v = kDirectionSd * normal(rng);

  // An effect vector holds the warping entries first, then the amplitude scores, then entries of
  // standard deviation 1 if rows leaves room. With rows = 6, NTH = 4 and two amplitude rows,
  // entries 0 to 3 use 0.05, entries 4 and 5 use 0.5, and none remain. The amplitude sums below
  // rely on this order.
  auto draw_effect = [&](int rows, int amplitude_rows) {
    std::vector<double> e(static_cast<std::size_t>(rows));
    for (int i = 0; i < rows; ++i)
      e[static_cast<std::size_t>(i)] = (i < s.NTH ? kWarpSd : i < s.NTH + amplitude_rows ? kAmplitudeSd : 1.0) * normal(rng);
    return e;
  };
  // Nodes are appended whole, one after the other, which makes U a column-major RU by NQ matrix; V
  // is built the same way with RV.
  for (int a = 0; a < s.NQ; ++a) {
    const std::vector<double> u = draw_effect(s.RU, s.KC);
    p.U.insert(p.U.end(), u.begin(), u.end());
  }
  for (int b = 0; b < s.NQ; ++b) {
    const std::vector<double> v = draw_effect(s.RV, s.KD);
    p.V.insert(p.V.end(), v.begin(), v.end());
  }

  std::vector<double> kmean(static_cast<std::size_t>(s.NTH)), kind(static_cast<std::size_t>(s.NTH)), theta(static_cast<std::size_t>(s.NTH));
  int ierr = 0;
  // The inverse transform turns Jupp coordinates into knot positions between lo and hi. kmean
  // comes from the mean parameters alone, so it is computed once and shared by all curves.
  jupp2(p.THETA0.data(), lo, hi, "inverse", kmean.data(), ierr, 1, s.NTH);
  std::vector<double> brk(static_cast<std::size_t>(s.NK) + 2);
  // Breakpoints are equally spaced and include both ends: NK = 10 on the range 0 to 10 gives 12 of
  // them, 10/11 apart.
  for (int k = 0; k < s.NK + 2; ++k) brk[static_cast<std::size_t>(k)] = lo + (hi - lo) * k / (s.NK + 1);
  const int l = bspl2_knot_count(s.OR, s.NK + 2);
  std::vector<double> tt(static_cast<std::size_t>(l)), brow(static_cast<std::size_t>(s.OR)),
      work(2 * static_cast<std::size_t>(s.OR));
  bspl2_extended_knots(brk.data(), s.NK + 2, s.OR, tt.data());
  // The warping has the NTH interior knots plus the two ends of the range as nodes.
  const std::size_t nnode = static_cast<std::size_t>(s.NTH) + 2;
  std::vector<double> yn(nnode), tang(nnode), hval(nnode * static_cast<std::size_t>(s.obs)),
      hslope(nnode * static_cast<std::size_t>(s.obs)), tau(static_cast<std::size_t>(s.obs)), coef(static_cast<std::size_t>(p.NM));
  std::uniform_real_distribution<double> unit(0.0, 1.0);

  for (int subj = 0; subj < s.NS; ++subj) {
    const std::vector<double> u = draw_effect(s.RU, s.KC);
    // J (curves per subject) and NU (observations per curve) are kept as doubles, because the
    // cores receive them through double pointers.
    p.J.push_back(s.curves);
    for (int c = 0; c < s.curves; ++c) {
      const std::vector<double> v = draw_effect(s.RV, s.KD);
      p.NU.push_back(s.obs);
      // Subject and curve effects are added in Jupp coordinates, before the inverse transform, not
      // to the knot positions themselves.
      for (int i = 0; i < s.NTH; ++i) theta[static_cast<std::size_t>(i)] = p.THETA0[static_cast<std::size_t>(i)] + u[static_cast<std::size_t>(i)] + v[static_cast<std::size_t>(i)];
      jupp2(theta.data(), lo, hi, "inverse", kind.data(), ierr, 1, s.NTH);
      // t = w(tau): the warping through (lo, lo), (kmean, kind), (hi, hi) at common-axis points.
      for (double& t : tau) t = lo + (hi - lo) * unit(rng);
      basis(tau.data(), kmean.data(), lo, hi, hval.data(), hslope.data(), s.obs, s.NTH);
      // The end nodes map to themselves, so every warping keeps the range fixed and only the
      // interior knots move.
      yn[0] = lo;
      for (int i = 0; i < s.NTH; ++i) yn[static_cast<std::size_t>(i) + 1] = kind[static_cast<std::size_t>(i)];
      yn[nnode - 1] = hi;
      fctangents(kmean.data(), yn.data(), lo, hi, tang.data(), s.NTH);
      // Coefficients of this curve: the mean plus the columns of C weighted by the subject scores
      // and the columns of D weighted by the curve scores. The scores start at index NTH, after
      // the warping entries, and C and D are column-major with NM rows.
      for (int i = 0; i < p.NM; ++i) {
        double cf = p.M[static_cast<std::size_t>(i)];
        for (int k = 0; k < s.KC; ++k) cf += p.C[std::size_t(k * p.NM + i)] * u[std::size_t(s.NTH + k)];
        for (int k = 0; k < s.KD; ++k) cf += p.D[std::size_t(k * p.NM + i)] * v[std::size_t(s.NTH + k)];
        coef[static_cast<std::size_t>(i)] = cf;
      }
      for (int j = 0; j < s.obs; ++j) {
        double t = 0.0;
        // Cubic Hermite sum: each node contributes its value and its tangent, weighted by row j of
        // hval and hslope, which hold nnode entries per observation.
        for (std::size_t n = 0; n < nnode; ++n)
          t += hval[static_cast<std::size_t>(j) * nnode + n] * yn[n] + hslope[static_cast<std::size_t>(j) * nnode + n] * tang[n];
        // Only OR basis functions can be nonzero at a point, so the row holds OR values and first
        // says which coefficient the first of them belongs to.
        const int first = bspl2_row(tau[static_cast<std::size_t>(j)], s.OR, tt.data(), l, brow.data(), work.data());
        double y = 0.0;
        for (int r = 0; r < s.OR; ++r) y += brow[static_cast<std::size_t>(r)] * coef[std::size_t(first + r)];
        // The curve is evaluated at tau but recorded at the warped time t, and this is what puts
        // the warping into the data. T and X grow together, curve by curve within subject, in the
        // order J and NU describe.
        p.T.push_back(t);
        p.X.push_back(y + s.noise * normal(rng));
      }
    }
  }
  return p;
}

// Sizes come from the problem's dimensions, so the object fits only problems with the same ones.
// The default shape gives SBBC 14 * 14 * 2 = 392 values and EVV 6 * 6 * 100 = 3600. With KC = KD =
// 0 the four buffers for C and D are empty.
FullOutputs::FullOutputs(const BenchProblem& p)
    : SUU(std::size_t(p.RU * p.RU)),
      SVV(std::size_t(p.RV * p.RV)),
      SBB(std::size_t(p.NM * p.NM)),
      SBX(static_cast<std::size_t>(p.NM)),
      SRSS(1),
      SBBC(std::size_t(p.NM * p.NM * p.KC)),
      SBRC(std::size_t(p.NM * p.KC)),
      SBBD(std::size_t(p.NM * p.NM * p.KD)),
      SBRD(std::size_t(p.NM * p.KD)),
      LIK(static_cast<std::size_t>(p.NS)),
      EU(std::size_t(p.NS * p.RU)),
      EV(std::size_t(p.NCV * p.RV)),
      EUU(std::size_t(p.RU * p.RU * p.NS)),
      EVV(std::size_t(p.RV * p.RV * p.NCV)) {}

// Both branches must pass the same data in the same order. Many neighbouring arguments are plain
// ints or double pointers, so a swapped pair would still compile. NQ * NQ is the number of node
// pairs, every subject node with every curve node.
void call_full(const BenchProblem& p, FullOutputs& o, int nthreads) {
  if (nthreads >= 0)
    quadstats(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.V.data(),
              p.THETA0.data(), p.M.data(), p.C.data(), p.D.data(), p.SE, p.NU.data(), p.J.data(),
              p.NS, p.NCV, p.NT, p.NQ, p.NQ * p.NQ, p.KC, p.KD, p.NTH, p.NM, p.RU, p.RV,
              o.SUU.data(), o.SVV.data(), o.SBB.data(), o.SBX.data(), o.SRSS.data(),
              o.SBBC.data(), o.SBRC.data(), o.SBBD.data(), o.SBRD.data(), o.LIK.data(),
              o.EU.data(), o.EV.data(), o.EUU.data(), o.EVV.data(), o.flag, nthreads);
  else
    quadstats_reference(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(),
                        p.V.data(), p.THETA0.data(), p.M.data(), p.C.data(), p.D.data(), p.SE,
                        p.NU.data(), p.J.data(), p.NS, p.NCV, p.NT, p.NQ, p.NQ * p.NQ, p.KC,
                        p.KD, p.NTH, p.NM, p.RU, p.RV, o.SUU.data(), o.SVV.data(),
                        o.SBB.data(), o.SBX.data(), o.SRSS.data(), o.SBBC.data(),
                        o.SBRC.data(), o.SBBD.data(), o.SBRD.data(), o.LIK.data(),
                        o.EU.data(), o.EV.data(), o.EUU.data(), o.EVV.data(), o.flag);
}

// The rejection details are local and dropped on return; the caller sees only the output buffers
// and the flag.
void call_full_log(const BenchProblem& p, FullOutputs& o, int nthreads) {
  KnotRejection rejection;
  quadstats_log(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.V.data(),
                p.THETA0.data(), p.M.data(), p.C.data(), p.D.data(), p.SE, p.NU.data(),
                p.J.data(), p.NS, p.NCV, p.NT, p.NQ, p.NQ * p.NQ, p.KC, p.KD, p.NTH, p.NM, p.RU,
                p.RV, o.SUU.data(), o.SVV.data(), o.SBB.data(), o.SBX.data(), o.SRSS.data(),
                o.SBBC.data(), o.SBRC.data(), o.SBBD.data(), o.SBRD.data(), o.LIK.data(),
                o.EU.data(), o.EV.data(), o.EUU.data(), o.EVV.data(), o.flag, rejection,
                nthreads);
}

// RU and RV are not passed, although U, V and several buffers are sized by them; NTH has to stand
// in for both, hence the condition on the problem's shape.
void call_reduced(const BenchProblem& p, FullOutputs& o, int nthreads) {
  quadstats0(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.V.data(),
             p.THETA0.data(), p.M.data(), p.SE, p.NU.data(), p.J.data(), p.NS, p.NCV, p.NT, p.NQ,
             p.NQ * p.NQ, p.NTH, p.NM, o.SUU.data(), o.SVV.data(), o.SBB.data(), o.SBX.data(),
             o.SRSS.data(), o.LIK.data(), o.EU.data(), o.EV.data(), o.EUU.data(), o.EVV.data(),
             o.flag, nthreads);
}

// Takes the same problem as call_reduced and, like call_full_log, discards the rejection details.
void call_reduced_log(const BenchProblem& p, FullOutputs& o, int nthreads) {
  KnotRejection rejection;
  quadstats0_log(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.V.data(),
                 p.THETA0.data(), p.M.data(), p.SE, p.NU.data(), p.J.data(), p.NS, p.NCV, p.NT,
                 p.NQ, p.NQ * p.NQ, p.NTH, p.NM, o.SUU.data(), o.SVV.data(), o.SBB.data(),
                 o.SBX.data(), o.SRSS.data(), o.LIK.data(), o.EU.data(), o.EV.data(),
                 o.EUU.data(), o.EVV.data(), o.flag, rejection, nthreads);
}

}  // namespace qs::bench

/*
 * Computes the reference outputs subject by subject in long double. evaluate first builds the
 * knots of every node pair, then fit_pair gives each curve's fit and density under each pair. Only
 * when all of a subject's densities are known can its likelihood and the node weights be formed,
 * and add_curve_terms then adds the weighted curve terms to the shared Sums. Both model forms take
 * this path; the reduced one has no C and D terms. Rounding to double waits until finish.
 */
#include "long_double_oracle.h"

#include <cfloat>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

#include "splines/bspl2.h"
#include "splines/jupp2.h"
#include "warping/hwarpinv2.h"

namespace qs::test {

namespace {

using ld = long double;

// Negative counts become 0, so vectors sized with it are empty rather than huge.
std::size_t sz(int n) { return n > 0 ? std::size_t(n) : 0; }

// Drops the fraction, so 3.7 gives 3. Negative values and NaN fail the comparison and give 0.
int integer_part(double x) { return x > 0.0 ? static_cast<int>(x) : 0; }

// The call's dimensions as the model reads them (the reduced model: node matrices NTH x NQ,
// no amplitude terms).
struct Dims {
  int nq, nth, nm, ru, rv, kc, kd, ns, ncv;
  bool reduced;
};

// One curve under one node pair: per observation the zero-based column of its first nonzero
// basis value and the OR values from there, the fit, and the curve's ss and f.
struct PairFit {
  std::vector<int> first;
  std::vector<double> b;  // n x OR, observation-major
  std::vector<ld> yhat;
  std::vector<ld> offset;  // C uC + D vD, NM values
  ld ss = 0.0L, f = 0.0L;
};

// Pair values are stored by column: knot i of pair p sits at i * npair + p, with p = a * nq + b.
struct Setup {
  std::vector<double> brk, tt, kmean, knode;
  std::size_t npair = 0;
};

// True for an empty vector, so a subject without curves does not count as out of range.
bool all_finite(const std::vector<ld>& v) {
  for (ld x : v)
    if (!std::isfinite(x)) return false;
  return true;
}

// U(i, a), V(i, b) of the case as the model reads them.
double u_at(const EngineCase& c, const Dims& d, int i, int a) { return c.U[sz(a * d.ru + i)]; }
// Column-major, with rv as the leading dimension. Rows from nth on hold the multipliers of the D
// terms, as those of U do for C.
double v_at(const EngineCase& c, const Dims& d, int i, int b) { return c.V[sz(b * d.rv + i)]; }

PairFit fit_pair(const EngineCase& c, const Dims& d, const Setup& st, int a, int b,
                 std::size_t o, int n) {
  PairFit fit;
  // Must match the order in which evaluate fills the pair knots: with nq = 3, a = 1 and b = 2 this
  // is row 5.
  const std::size_t p = sz(a) * sz(d.nq) + sz(b);
  std::vector<double> row(sz(d.nth)), treg(sz(n));
  // The knots of one pair lie npair apart, so they are gathered into a contiguous row for
  // hwarpinv2.
  for (int i = 0; i < d.nth; ++i) row[sz(i)] = st.knode[sz(i) * st.npair + p];
  int ierr = 0;
  hwarpinv2(c.T.data() + o, row.data(), st.kmean.data(), c.RNG.data(), treg.data(), ierr, n,
            d.nth);  // quiet: every pair passed its knot checks

  // Each product has a long double factor, so no term is rounded to double before it is summed.
  // With kc and kd 0 the offset stays 0.
  fit.offset.assign(sz(d.nm), 0.0L);
  for (int i = 0; i < d.nm; ++i) {
    for (int k = 0; k < d.kc; ++k)
      fit.offset[sz(i)] += ld(c.C[sz(k * d.nm + i)]) * u_at(c, d, d.nth + k, a);
    for (int k = 0; k < d.kd; ++k)
      fit.offset[sz(i)] += ld(c.D[sz(k * d.nm + i)]) * v_at(c, d, d.nth + k, b);
  }
  const int l = bspl2_knot_count(c.OR, c.NK + 2);
  std::vector<double> work(2 * sz(c.OR));
  fit.first.resize(sz(n));
  fit.b.resize(sz(n) * sz(c.OR));
  fit.yhat.resize(sz(n));
  for (int j = 0; j < n; ++j) {
    double* bj = fit.b.data() + sz(j) * sz(c.OR);
    // Only OR basis values are kept per observation; the returned column tells which coefficients
    // they multiply.
    const int first = bspl2_row(treg[sz(j)], c.OR, st.tt.data(), l, bj, work.data());
    fit.first[sz(j)] = first;
    ld y = 0.0L;
    for (int r = 0; r < c.OR; ++r)
      y += ld(bj[r]) * (ld(c.M[sz(first + r)]) + fit.offset[sz(first + r)]);
    fit.yhat[sz(j)] = y;
    const ld res = ld(c.X[o + sz(j)]) - y;
    fit.ss += res * res;
  }
  const ld se2 = ld(c.SE) * ld(c.SE);
  const ld root = std::sqrt(se2 * 6.283185308L);
  // A curve without observations leaves P = 1 and ss = 0, so f = 1 and it does not alter its
  // subject's likelihood.
  ld P = 1.0L;
  for (int j = 0; j < n; ++j) P *= root;
  fit.f = std::exp(-(fit.ss * 0.5L) / se2) / P;
  return fit;
}

// Long double sums of every output, rounded to double at the end.
struct Sums {
  std::vector<ld> SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LOGLIK, EU, EV, EUU, EVV;
};

// The curve terms of one curve c under node pair (a, b) with weight w.
void add_curve_terms(const EngineCase& c, const Dims& d, const PairFit& fit, std::size_t o,
                     int n, int a, int b, int curve, ld w, Sums& s) {
  const std::size_t nm = sz(d.nm), rv = sz(d.rv), ncv = sz(d.ncv), cc = sz(curve);
  // SVV adds up over all curves, while EV and EVV keep a separate row or slice for each.
  for (int r = 0; r < d.rv; ++r) {
    const ld vr = v_at(c, d, r, b);
    s.EV[sz(r) * ncv + cc] += w * vr;
    for (int t = 0; t < d.rv; ++t) {
      const ld vv = w * vr * ld(v_at(c, d, t, b));
      s.SVV[sz(t) * rv + sz(r)] += vv;
      s.EVV[(cc * rv + sz(t)) * rv + sz(r)] += vv;
    }
  }
  s.SRSS[0] += w * fit.ss;
  for (int j = 0; j < n; ++j) {
    const double* bj = fit.b.data() + sz(j) * sz(c.OR);
    const std::size_t first = sz(fit.first[sz(j)]);
    const ld x = c.X[o + sz(j)];
    // The shift is only the C and D part of the fit. SBX needs x without that part, while SBRC and
    // SBRD use the residual from the whole fit.
    ld shift = 0.0L;
    for (int r = 0; r < c.OR; ++r) shift += ld(bj[r]) * fit.offset[first + sz(r)];
    const ld resid = x - fit.yhat[sz(j)];
    for (int r = 0; r < c.OR; ++r) {
      const std::size_t i = first + sz(r);
      const ld bi = bj[r];
      s.SBX[i] += w * bi * (x - shift);
      for (int k = 0; k < d.kc; ++k)
        s.SBRC[sz(k) * nm + i] += w * ld(u_at(c, d, d.nth + k, a)) * bi * resid;
      for (int k = 0; k < d.kd; ++k)
        s.SBRD[sz(k) * nm + i] += w * ld(v_at(c, d, d.nth + k, b)) * bi * resid;
      // Runs over all OR x OR products, so both triangles of SBB, SBBC and SBBD are filled. The
      // multiplier g enters squared here but only once in SBRC and SBRD.
      for (int q = 0; q < c.OR; ++q) {
        const std::size_t l = first + sz(q);
        const ld bb = w * bi * ld(bj[q]);
        s.SBB[l * nm + i] += bb;
        for (int k = 0; k < d.kc; ++k) {
          const ld g = u_at(c, d, d.nth + k, a);
          s.SBBC[(sz(k) * nm + l) * nm + i] += g * g * bb;
        }
        for (int k = 0; k < d.kd; ++k) {
          const ld g = v_at(c, d, d.nth + k, b);
          s.SBBD[(sz(k) * nm + l) * nm + i] += g * g * bb;
        }
      }
    }
  }
}

OracleResult evaluate(const EngineCase& c, bool reduced) {
  Dims d{};
  d.reduced = reduced;
  d.nq = c.NQ;
  d.nth = c.NTH;
  d.nm = c.NM;
  // The reduced node matrices have just NTH rows, so the leading dimensions change along with the
  // zero term counts.
  d.ru = reduced ? c.NTH : c.RU;
  d.rv = reduced ? c.NTH : c.RV;
  d.kc = reduced ? 0 : c.KC;
  d.kd = reduced ? 0 : c.KD;
  d.ns = c.NS;
  d.ncv = c.NCV;
  const std::size_t nq = sz(d.nq), nm = sz(d.nm), ru = sz(d.ru), rv = sz(d.rv);
  const std::size_t kc = sz(d.kc), kd = sz(d.kd), ns = sz(d.ns), ncv = sz(d.ncv);

  OracleResult res;
  CallResult& call = res.call;
  // The names must keep the order of the list in finish, since names and outputs are matched by
  // position.
  call.names = reduced ? std::vector<std::string>{"SUU", "SVV", "SBB", "SBX", "SRSS", "LOGLIK",
                                                  "EU", "EV", "EUU", "EVV"}
                       : std::vector<std::string>{"SUU", "SVV", "SBB", "SBX", "SRSS",
                                                  "SBBC", "SBRC", "SBBD", "SBRD", "LOGLIK",
                                                  "EU", "EV", "EUU", "EVV"};
  Sums s;
  s.SUU.assign(ru * ru, 0.0L);
  s.SVV.assign(rv * rv, 0.0L);
  s.SBB.assign(nm * nm, 0.0L);
  s.SBX.assign(nm, 0.0L);
  s.SRSS.assign(1, 0.0L);
  s.SBBC.assign(nm * nm * kc, 0.0L);
  s.SBRC.assign(nm * kc, 0.0L);
  s.SBBD.assign(nm * nm * kd, 0.0L);
  s.SBRD.assign(nm * kd, 0.0L);
  s.LOGLIK.assign(ns, 0.0L);
  s.EU.assign(ns * ru, 0.0L);
  s.EV.assign(ncv * rv, 0.0L);
  s.EUU.assign(ru * ru * ns, 0.0L);
  s.EVV.assign(rv * rv * ncv, 0.0L);
  // On a nonzero flag every output keeps its size but is filled with NaN. Those returns come
  // before in_range is set, so it stays false.
  auto finish = [&](int flag) {
    call.flag = flag;
    const std::vector<ld>* all[] = {&s.SUU,  &s.SVV,  &s.SBB,  &s.SBX,    &s.SRSS,
                                    &s.SBBC, &s.SBRC, &s.SBBD, &s.SBRD,   &s.LOGLIK,
                                    &s.EU,   &s.EV,   &s.EUU,  &s.EVV};
    for (const std::vector<ld>* v : all) {
      // Pointers are compared, not contents: the four amplitude sums are left out even though they
      // are empty.
      if (reduced && (v == &s.SBBC || v == &s.SBRC || v == &s.SBBD || v == &s.SBRD)) continue;
      std::vector<double> out(v->size());
      for (std::size_t i = 0; i < v->size(); ++i)
        out[i] = flag == 0 ? static_cast<double>((*v)[i])
                           : std::numeric_limits<double>::quiet_NaN();
      call.outputs.push_back(out);
    }
    return res;
  };

  // Set-up as the straightforward passes: breakpoints, mean knots and node-pair knots.
  Setup st;
  const double lo = c.RNG[0], hi = c.RNG[1];
  // NK inner breakpoints plus both ends: NK = 3 on 0 to 1 gives h = 0.25 and breakpoints 0, 0.25,
  // 0.5, 0.75, 1.
  const double h = 1.0 / static_cast<double>(c.NK + 1);
  st.brk.resize(sz(c.NK + 2));
  for (int k = 0; k < c.NK + 2; ++k) st.brk[sz(k)] = (static_cast<double>(k) * (hi - lo)) * h + lo;
  st.tt.resize(sz(bspl2_knot_count(c.OR, c.NK + 2)));
  bspl2_extended_knots(st.brk.data(), c.NK + 2, c.OR, st.tt.data());
  st.npair = nq * nq;
  st.kmean.resize(sz(d.nth));
  st.knode.resize(st.npair * sz(d.nth));
  std::vector<double> thp(st.npair * sz(d.nth));
  int flag = 0;
  jupp2(c.THETA0.data(), lo, hi, "inverse", st.kmean.data(), flag, 1, d.nth);
  if (flag != 0) return finish(1);
  for (int a = 0; a < d.nq; ++a)
    for (int b = 0; b < d.nq; ++b)
      for (int i = 0; i < d.nth; ++i)
        thp[sz(i) * st.npair + sz(a) * nq + sz(b)] =
            (u_at(c, d, i, a) + c.THETA0[sz(i)]) + v_at(c, d, i, b);
  // The flag of this call is not read; hwarp_check decides below, pair by pair, whether the knots
  // are accepted.
  jupp2(thp.data(), lo, hi, "inverse", st.knode.data(), flag, static_cast<int>(st.npair), d.nth);

  // Curve sizes and subjects' first curves; a rejected knot row fails the call when some curve
  // is evaluated.
  std::vector<int> n_of(ncv);
  // Running totals of the curve sizes: sizes 3 and 2 give starts 0, 3, 5.
  std::vector<std::size_t> o_of(ncv + 1, 0);
  for (std::size_t k = 0; k < ncv; ++k) {
    n_of[k] = integer_part(c.NU[k]);
    o_of[k + 1] = o_of[k] + sz(n_of[k]);
  }
  int visited = 0;
  for (double j : c.J) visited += integer_part(j);
  if (visited > 0) {
    std::vector<double> row(sz(d.nth));
    for (std::size_t p = 0; p < st.npair; ++p) {
      for (int i = 0; i < d.nth; ++i) row[sz(i)] = st.knode[sz(i) * st.npair + p];
      if (hwarp_check(row.data(), st.kmean.data(), lo, hi, d.nth) != KnotCheck::ok)
        return finish(1);
    }
  }

  res.in_range = true;
  const ld dnq = static_cast<ld>(d.nq);
  // Zero-based index of the subject's first curve; curves are taken in storage order, J(s) of them
  // per subject.
  int q = 0;
  for (int subj = 0; subj < d.ns; ++subj) {
    const int js = integer_part(c.J[sz(subj)]);
    // fits[(k nq + a) nq + b], Lc[k nq + a].
    std::vector<PairFit> fits;
    // Pi starts at 1, so a subject without curves gets Ls = 1, LOGLIK 0 and equal node weights 1 /
    // NQ.
    std::vector<ld> Lc(sz(js) * nq, 0.0L), Pi(nq, 1.0L);
    for (int k = 0; k < js; ++k)
      for (int a = 0; a < d.nq; ++a)
        for (int b = 0; b < d.nq; ++b) {
          const int cv = q + k;
          // The push order k, a, b is what makes the index used to look up fits further down
          // valid.
          fits.push_back(fit_pair(c, d, st, a, b, o_of[sz(cv)], n_of[sz(cv)]));
          Lc[sz(k) * nq + sz(a)] += fits.back().f / dnq;
          res.in_range = res.in_range && std::isfinite(fits.back().f);
        }
    ld Ls = 0.0L;
    for (int a = 0; a < d.nq; ++a) {
      for (int k = 0; k < js; ++k) Pi[sz(a)] *= Lc[sz(k) * nq + sz(a)];
      Ls += Pi[sz(a)] / dnq;
    }
    // A subnormal Ls is positive but has lost digits, so it too clears in_range.
    res.in_range = res.in_range && all_finite(Lc) && all_finite(Pi) && std::isfinite(Ls) &&
                   Ls >= LDBL_MIN;
    s.LOGLIK[sz(subj)] = std::log(Ls);
    if (Ls > 0.0L) {
      for (int a = 0; a < d.nq; ++a) {
        // The weights sum to 1 over a: with NQ = 2 and Pi = 0.3, 0.1, Ls is 0.2 and the weights
        // are 0.75 and 0.25.
        const ld w = Pi[sz(a)] / (dnq * Ls);
        for (int r = 0; r < d.ru; ++r) {
          const ld ur = u_at(c, d, r, a);
          s.EU[sz(r) * ns + sz(subj)] += w * ur;
          for (int t = 0; t < d.ru; ++t) {
            const ld uu = w * ur * ld(u_at(c, d, t, a));
            s.SUU[sz(t) * ru + sz(r)] += uu;
            s.EUU[(sz(subj) * ru + sz(t)) * ru + sz(r)] += uu;
          }
        }
      }
      for (int k = 0; k < js; ++k) {
        const int cv = q + k;
        for (int a = 0; a < d.nq; ++a) {
          const ld lc = Lc[sz(k) * nq + sz(a)];
          // Guards the division by lc below; written as a negation so that NaN is skipped too.
          if (!(lc > 0.0L)) continue;
          for (int b = 0; b < d.nq; ++b) {
            const PairFit& fit = fits[(sz(k) * nq + sz(a)) * nq + sz(b)];
            // Pi / lc is the product over the subject's other curves. Summed over b, f / NQ gives
            // lc back, so these weights add up to the node weight of a.
            const ld w = (Pi[sz(a)] / lc) * (fit.f / dnq) / (dnq * Ls);
            add_curve_terms(c, d, fit, o_of[sz(cv)], n_of[sz(cv)], a, b, cv, w, s);
          }
        }
      }
    }
    q += js;
  }
  return finish(0);
}

}  // namespace

OracleResult long_double_full(const EngineCase& c) { return evaluate(c, false); }
OracleResult long_double_reduced(const EngineCase& c) { return evaluate(c, true); }

}  // namespace qs::test

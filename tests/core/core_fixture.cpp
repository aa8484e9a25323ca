/*
 * Builds inputs for the full and reduced cores, calls a core on them and checks what comes back. A
 * Problem goes through run_full or run_reduced, which hand the core NaN-filled arrays and capture
 * what it prints; both comparison helpers then walk the resulting Outputs through named_outputs.
 * The integer parts of J split the curves among subjects and those of NU split the observations
 * among curves, both in storage order. The runners and zero_lines each capture stdout, and
 * GoogleTest allows one such capture at a time, so none of them may be called inside another.
 */
#include "core_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "core/reference/quadstats0_reference.h"
#include "core/reference/quadstats_reference.h"
#include "splines/bspl2.h"
#include "warping/hwarpinv2.h"

namespace qs::test {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// NaN survives addition, so a core that skips an element, or adds into it without first setting
// it, leaves a NaN for the comparison helpers to find.
std::vector<double> poison(std::size_t n) { return std::vector<double>(n, kNaN); }

// Counts at or below zero become 0; a plain cast of a negative int would wrap to a huge size.
std::size_t sz(int n) { return n > 0 ? static_cast<std::size_t>(n) : 0; }

}  // namespace

const char* model_name(Model m) { return m == Model::full ? "full" : "reduced"; }

Outputs poisoned_outputs(const Problem& p, Model m) {
  const std::size_t nm = sz(p.NM()), ns = sz(p.NS()), ncv = sz(p.NCV());
  // The reduced model's node arrays have NTH rows, so RU and RV are not consulted for it.
  const std::size_t ru = m == Model::full ? sz(p.RU) : sz(p.NTH());
  const std::size_t rv = m == Model::full ? sz(p.RV) : sz(p.NTH());
  Outputs o;
  o.SUU = poison(ru * ru);
  o.SVV = poison(rv * rv);
  o.SBB = poison(nm * nm);
  o.SBX = poison(nm);
  o.SRSS = poison(1);
  if (m == Model::full) {
    o.SBBC = poison(nm * nm * sz(p.KC));
    o.SBRC = poison(nm * sz(p.KC));
    o.SBBD = poison(nm * nm * sz(p.KD));
    o.SBRD = poison(nm * sz(p.KD));
  }
  o.LIK = poison(ns);
  o.EU = poison(ns * ru);
  o.EV = poison(ncv * rv);
  o.EUU = poison(ru * ru * ns);
  o.EVV = poison(rv * rv * ncv);
  return o;
}

Outputs run_full(const Problem& p, FullCore core) {
  if (core == nullptr) core = &qs::quadstats_reference;
  Outputs o = poisoned_outputs(p, Model::full);
  testing::internal::CaptureStdout();
  // The number of columns in V is not among the arguments, so a core cannot learn that V holds a
  // column past NQ.
  core(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.V.data(),
       p.THETA0.data(), p.M.data(), p.C.data(), p.D.data(), p.SE, p.NU.data(), p.J.data(),
       p.NS(), p.NCV(), p.NT(), p.NQ, p.NQ * p.NQ, p.KC, p.KD, p.NTH(), p.NM(), p.RU, p.RV,
       o.SUU.data(), o.SVV.data(), o.SBB.data(), o.SBX.data(), o.SRSS.data(), o.SBBC.data(),
       o.SBRC.data(), o.SBBD.data(), o.SBRD.data(), o.LIK.data(), o.EU.data(), o.EV.data(),
       o.EUU.data(), o.EVV.data(), o.flag);
  o.console = testing::internal::GetCapturedStdout();
  return o;
}

Outputs run_reduced(const Problem& p, ReducedCore core) {
  if (core == nullptr) core = &qs::quadstats0_reference;
  Outputs o = poisoned_outputs(p, Model::reduced);
  testing::internal::CaptureStdout();
  core(p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.V.data(),
       p.THETA0.data(), p.M.data(), p.SE, p.NU.data(), p.J.data(), p.NS(), p.NCV(), p.NT(),
       p.NQ, p.NQ * p.NQ, p.NTH(), p.NM(), o.SUU.data(), o.SVV.data(), o.SBB.data(),
       o.SBX.data(), o.SRSS.data(), o.LIK.data(), o.EU.data(), o.EV.data(), o.EUU.data(),
       o.EVV.data(), o.flag);
  o.console = testing::internal::GetCapturedStdout();
  return o;
}

Outputs run(const Problem& p, Model m) {
  return m == Model::full ? run_full(p) : run_reduced(p);
}

std::string zero_lines(long count) {
  // The line text is whatever the basis routine writes for derivative order 0.
  const double brk[2] = {0.0, 1.0};
  testing::internal::CaptureStdout();
  // Zero points, order 1 and the two breakpoints above: with no points to evaluate, the null
  // arrays stand for empty ones and the printed text is what the call is for.
  qs::bspl2(nullptr, 1, brk, 0, nullptr, 0, 2);
  const std::string one = testing::internal::GetCapturedStdout();
  std::string all;
  for (long i = 0; i < count; ++i) all += one;
  return all;
}

std::string rejection_line() {
  return std::string(qs::hwarp_message(qs::KnotCheck::out_of_range)) + "\n";
}

int visited_curves(const Problem& p) {
  int total = 0;
  // Each entry is truncated before adding: J = {1.7, 1.6} gives 2, not 3.
  for (double j : p.J) total += static_cast<int>(j);
  return total;
}

// The entries point into o, which must outlive the returned list. For one model the order is
// fixed, which lets expect_outputs_near pair two lists by index.
std::vector<NamedArray> named_outputs(const Outputs& o, Model m) {
  std::vector<NamedArray> v = {{"SUU", &o.SUU}, {"SVV", &o.SVV}, {"SBB", &o.SBB},
                               {"SBX", &o.SBX}, {"SRSS", &o.SRSS}};
  if (m == Model::full) {
    v.push_back({"SBBC", &o.SBBC});
    v.push_back({"SBRC", &o.SBRC});
    v.push_back({"SBBD", &o.SBBD});
    v.push_back({"SBRD", &o.SBRD});
  }
  v.push_back({"LIK", &o.LIK});
  v.push_back({"EU", &o.EU});
  v.push_back({"EV", &o.EV});
  v.push_back({"EUU", &o.EUU});
  v.push_back({"EVV", &o.EVV});
  return v;
}

// Compares the arrays only; flag and console are left to the caller. A size mismatch ends this
// function but not the calling test.
void expect_outputs_near(const Outputs& got, const Outputs& want, Model m, double rel,
                         const std::string& context) {
  const auto g = named_outputs(got, m);
  const auto w = named_outputs(want, m);
  for (std::size_t k = 0; k < g.size(); ++k) {
    const std::vector<double>& gv = *g[k].values;
    const std::vector<double>& wv = *w[k].values;
    ASSERT_EQ(gv.size(), wv.size()) << context << " output " << g[k].name;
    double scale = 0.0;
    for (double x : wv) scale = std::max(scale, std::fabs(x));
    // One tolerance serves a whole output: with rel 1e-10 and a largest magnitude of 50, every
    // element may be off by 5e-9, small ones included. If want is all zeros the tolerance is 0 and
    // got must be exactly zero.
    const double tol = rel * scale;
    for (std::size_t i = 0; i < gv.size(); ++i) {
      EXPECT_FALSE(std::isnan(gv[i])) << context << " output " << g[k].name << "[" << i << "]";
      EXPECT_NEAR(gv[i], wv[i], tol)
          << context << " output " << g[k].name << "[" << i << "] (scale " << scale << ")";
    }
  }
}

void expect_all_finite(const Outputs& o, Model m, const std::string& context) {
  for (const NamedArray& a : named_outputs(o, m))
    for (std::size_t i = 0; i < a.values->size(); ++i)
      EXPECT_TRUE(std::isfinite((*a.values)[i]))
          << context << " output " << a.name << "[" << i << "] = " << (*a.values)[i];
}

// The draws share one generator, so adding, removing or reordering a draw changes all the data
// after it for a given seed. The reduced model skips some draws, so one seed gives the two models
// different data.
Problem random_problem(std::uint64_t seed, Model m) {
  std::mt19937_64 gen(seed);
  auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(gen); };
  auto uniform = [&](double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(gen);
  };
  auto normal = [&](double sd) { return std::normal_distribution<double>(0.0, sd)(gen); };

  Problem p;
  p.NQ = pick(1, 4);
  const int nth = pick(0, 3);
  p.KC = m == Model::full ? pick(0, 2) : 0;
  p.KD = m == Model::full ? pick(0, 2) : 0;
  p.OR = pick(1, 4);
  p.NK = pick(0, 3);
  // Rows of U are the NTH warping rows, then KC amplitude rows, then at times one more for the
  // full model. With NTH 2, KC 1 and the extra row, RU is 4 and row 3 enters no curve fit, though
  // the second moments still cover it.
  p.RU = nth + p.KC + (m == Model::full ? pick(0, 1) : 0);
  p.RV = nth + p.KD + (m == Model::full ? pick(0, 1) : 0);
  const double lo = uniform(-1.0, 1.0);
  const double hi = lo + uniform(0.5, 3.0);
  p.RNG = {lo, hi};
  // The sign is random too: the oracle uses only the square of SE, so a negative value must give
  // the same outputs.
  p.SE = uniform(0.8, 2.0) * (pick(0, 1) ? 1.0 : -1.0);

  for (int i = 0; i < nth; ++i) p.THETA0.push_back(normal(0.5));
  const int nm = p.NK + p.OR;
  for (int i = 0; i < nm; ++i) p.M.push_back(normal(1.0));
  for (int i = 0; i < nm * p.KC; ++i) p.C.push_back(normal(0.5));
  for (int i = 0; i < nm * p.KD; ++i) p.D.push_back(normal(0.5));

  // Node matrices: warping rows small (knots stay well inside the range), the rest larger.
  p.U.resize(sz(p.RU) * sz(p.NQ));
  for (int a = 0; a < p.NQ; ++a)
    for (int i = 0; i < p.RU; ++i) p.u(i, a) = i < nth ? normal(0.3) : normal(0.8);
  // A possible extra column of V is filled with NaN, so that reading past NQ spoils the sums it
  // enters.
  const int nvcol = p.NQ + pick(0, 1);
  p.V.resize(sz(p.RV) * sz(nvcol));
  for (int b = 0; b < nvcol; ++b)
    for (int i = 0; i < p.RV; ++i)
      p.v(i, b) = b >= p.NQ ? kNaN : (i < nth ? normal(0.3) : normal(0.8));

  const int ns = pick(1, 4);
  // Mean coefficient, used as the centre of the observations below so that residuals stay
  // moderate. OR is at least 1, so nm is never zero.
  double mean_m = 0.0;
  for (double x : p.M) mean_m += x / nm;
  for (int s = 0; s < ns; ++s) {
    const int js = pick(0, 3);
    // The fraction stays below 1, so truncation gives back js, while a core that rounded would
    // turn 2.7 into 3.
    p.J.push_back(js + uniform(0.0, 0.99));
    for (int k = 0; k < js; ++k) {
      const int n = pick(0, 5);
      p.NU.push_back(n + uniform(0.0, 0.99));
      for (int j = 0; j < n; ++j) {
        // Times may pass either end by 5% of the range: for [0, 2] they lie between -0.1 and 2.1.
        p.T.push_back(uniform(lo - 0.05 * (hi - lo), hi + 0.05 * (hi - lo)));
        p.X.push_back(mean_m + normal(1.0));
      }
    }
  }
  // Happens one time in three. NU, T and X grow but J does not, so NCV() exceeds visited_curves by
  // one.
  if (pick(0, 2) == 0) {  // a curve no subject reaches
    const int n = pick(0, 2);
    p.NU.push_back(n);
    for (int j = 0; j < n; ++j) {
      p.T.push_back(uniform(lo, hi));
      p.X.push_back(normal(1.0));
    }
  }
  return p;
}

// Needs valid subject indices and no more curves in J than NU holds. Nodes, coefficients and the
// fractions in J and NU are carried over unchanged.
Problem swap_subjects(const Problem& p, int s1, int s2) {
  // Curve ranges of each subject and observation ranges of each curve, in storage order.
  std::vector<int> first_curve, first_obs;
  int c = 0, o = 0;
  for (int s = 0; s < p.NS(); ++s) {
    first_curve.push_back(c);
    c += static_cast<int>(p.J[s]);
  }
  first_curve.push_back(c);
  for (int k = 0; k < p.NCV(); ++k) {
    first_obs.push_back(o);
    o += static_cast<int>(p.NU[k]);
  }
  first_obs.push_back(o);

  std::vector<int> order(sz(p.NS()));
  for (int s = 0; s < p.NS(); ++s) order[s] = s;
  std::swap(order[s1], order[s2]);

  Problem q = p;
  q.T.clear();
  q.X.clear();
  q.NU.clear();
  q.J.clear();
  for (int s : order) {
    q.J.push_back(p.J[s]);
    for (int k = first_curve[s]; k < first_curve[s + 1]; ++k) {
      q.NU.push_back(p.NU[k]);
      for (int j = first_obs[k]; j < first_obs[k + 1]; ++j) {
        q.T.push_back(p.T[j]);
        q.X.push_back(p.X[j]);
      }
    }
  }
  for (int k = c; k < p.NCV(); ++k) {  // curves no subject reaches stay at the end
    q.NU.push_back(p.NU[k]);
    for (int j = first_obs[k]; j < first_obs[k + 1]; ++j) {
      q.T.push_back(p.T[j]);
      q.X.push_back(p.X[j]);
    }
  }
  return q;
}

}  // namespace qs::test

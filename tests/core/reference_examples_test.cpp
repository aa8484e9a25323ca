// Worked examples, edge cases, console lines and the flag of the two straightforward cores.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "core_oracle.h"

namespace qs::test {
namespace {

class ReferenceCore : public testing::TestWithParam<Model> {};

std::string ParamName(const testing::TestParamInfo<Model>& info) {
  return model_name(info.param);
}

// One observation (0, x) of one curve of one subject; mean curve 2 (OR = 1, NK = 0), one node
// at zero, THETA0 = [0]: the warping is the identity and the fit is 2.
Problem single_observation(double x, double se) {
  Problem p;
  p.T = {0.0};
  p.X = {x};
  p.RNG = {0.0, 1.0};
  p.M = {2.0};
  p.U = {0.0};
  p.V = {0.0};
  p.RU = p.RV = 1;
  p.NQ = 1;
  p.THETA0 = {0.0};
  p.SE = se;
  p.NU = {1.0};
  p.J = {1.0};
  return p;
}

// Two subjects of two curves and one curve, NQ = 2, NTH = 1, linear splines on three
// breakpoints; warping offsets small enough to keep every knot inside the range.
Problem small_data_set() {
  Problem p;
  p.T = {0.1, 0.4, 0.8, 0.3, 0.6, 0.2, 0.5, 0.9};
  p.X = {1.0, 1.4, 0.7, 1.1, 1.3, 0.9, 1.2, 0.8};
  p.RNG = {0.0, 1.0};
  p.NK = 1;
  p.OR = 2;
  p.M = {1.0, 1.3, 0.8};
  p.NQ = 2;
  p.RU = p.RV = 1;
  p.U = {-0.2, 0.3};
  p.V = {0.1, -0.15};
  p.THETA0 = {0.05};
  p.SE = 0.5;
  p.NU = {3.0, 2.0, 3.0};
  p.J = {2.0, 1.0};
  return p;
}

void expect_identical(const Outputs& a, const Outputs& b, Model m, const std::string& what) {
  const auto x = named_outputs(a, m);
  const auto y = named_outputs(b, m);
  for (std::size_t k = 0; k < x.size(); ++k) {
    ASSERT_EQ(x[k].values->size(), y[k].values->size()) << what << " " << x[k].name;
    for (std::size_t i = 0; i < x[k].values->size(); ++i)
      EXPECT_EQ((*x[k].values)[i], (*y[k].values)[i]) << what << " " << x[k].name << "[" << i
                                                       << "]";
  }
  EXPECT_EQ(a.flag, b.flag) << what;
  EXPECT_EQ(a.console, b.console) << what;
}

void expect_all_zero(const Outputs& o, Model m, const std::string& what) {
  for (const NamedArray& a : named_outputs(o, m))
    for (std::size_t i = 0; i < a.values->size(); ++i)
      EXPECT_EQ((*a.values)[i], 0.0) << what << " " << a.name << "[" << i << "]";
}

// ---------------------------------------------------------------------------------------------
// The single-observation examples: f = exp(-(x - 2)^2 / (2 SE^2)) / sqrt(6.283185308 SE^2).

struct SingleObservationCase {
  const char* name;
  double x, se;
  double f_decimal;  // the likelihood as a decimal, to the digits given
  double f_tol;
};

TEST_P(ReferenceCore, SingleObservationExamples) {
  const Model m = GetParam();
  const SingleObservationCase cases[] = {
      {"misfit by one", 3.0, 1.0, 0.2419707245, 5e-11},
      {"exact fit", 2.0, 1.0, 0.3989422803754, 5e-14},
      {"negative SE", 3.0, -1.0, 0.2419707245, 5e-11},
      {"SE two", 3.0, 2.0, 0.1760326633706572, 1e-15},
      {"misfit by three", -1.0, 1.0, 0.004431848411648668, 1e-17},
  };
  for (const SingleObservationCase& tc : cases) {
    const Outputs o = run(single_observation(tc.x, tc.se), m);
    const double r = tc.x - 2.0;
    const double f = std::exp(-0.5 * r * r / (tc.se * tc.se)) /
                     std::sqrt(6.283185308 * tc.se * tc.se);
    EXPECT_EQ(o.flag, 0) << tc.name;
    EXPECT_EQ(o.console, zero_lines(3)) << tc.name;
    ASSERT_EQ(o.LIK.size(), 1u);
    EXPECT_NEAR(o.LIK[0], f, 1e-15 * f) << tc.name;
    EXPECT_NEAR(o.LIK[0], tc.f_decimal, tc.f_tol) << tc.name;
    EXPECT_NEAR(o.SBB[0], 1.0, 1e-15) << tc.name;
    EXPECT_NEAR(o.SBX[0], tc.x, 1e-15) << tc.name;
    EXPECT_NEAR(o.SRSS[0], r * r, 1e-14) << tc.name;
    for (const auto* zero : {&o.SUU, &o.SVV, &o.EU, &o.EV, &o.EUU, &o.EVV}) {
      ASSERT_EQ(zero->size(), 1u) << tc.name;
      EXPECT_EQ((*zero)[0], 0.0) << tc.name;
    }
    EXPECT_TRUE(o.SBBC.empty() && o.SBRC.empty() && o.SBBD.empty() && o.SBRD.empty());
  }
}

TEST_P(ReferenceCore, ExactFitUsesTheTenDigitConstantNotTwoPi) {
  const Outputs o = run(single_observation(2.0, 1.0), GetParam());
  EXPECT_DOUBLE_EQ(o.LIK[0], 1.0 / std::sqrt(6.283185308));
  EXPECT_GT(std::fabs(o.LIK[0] - 1.0 / std::sqrt(2.0 * std::numbers::pi)), 2e-11);
}

// ---------------------------------------------------------------------------------------------
// Integer parts of NU and J.

struct TruncationCase {
  const char* name;
  std::vector<double> nu, j;            // as given
  std::vector<double> nu_int, j_int;    // their integer parts
};

TEST_P(ReferenceCore, CountsAreTruncatedTowardZero) {
  const Model m = GetParam();
  const TruncationCase cases[] = {
      {"NU fractions", {3.9, 2.1, 3.0}, {2.0, 1.0}, {3.0, 2.0, 3.0}, {2.0, 1.0}},
      {"J fractions", {3.0, 2.0, 3.0}, {2.7, 1.01}, {3.0, 2.0, 3.0}, {2.0, 1.0}},
      {"NU minus a half", {-0.5, 5.0, 3.0}, {2.0, 1.0}, {0.0, 5.0, 3.0}, {2.0, 1.0}},
      {"J minus a half", {3.0, 2.0, 3.0}, {-0.5, 2.0}, {3.0, 2.0, 3.0}, {0.0, 2.0}},
  };
  for (const TruncationCase& tc : cases) {
    Problem given = small_data_set();
    given.NU = tc.nu;
    given.J = tc.j;
    Problem integral = given;
    integral.NU = tc.nu_int;
    integral.J = tc.j_int;
    const Outputs a = run(given, m), b = run(integral, m);
    EXPECT_EQ(a.flag, 0) << tc.name;
    expect_identical(a, b, m, tc.name);
  }
}

TEST_P(ReferenceCore, CurveWithoutObservationsHasLikelihoodOne) {
  // NU = [-0.5] is an empty curve: f = 1 at every node pair, so LIK = 1 and the curve's EV row
  // is the plain average of the curve nodes; it is still evaluated 3 NQ^2 times.
  const Model m = GetParam();
  Problem p = small_data_set();
  p.T.clear();
  p.X.clear();
  p.NU = {-0.5};
  p.J = {1.0};
  const Outputs o = run(p, m);
  EXPECT_EQ(o.flag, 0);
  EXPECT_EQ(o.console, zero_lines(3 * 4));
  EXPECT_NEAR(o.LIK[0], 1.0, 1e-15);
  EXPECT_NEAR(o.EV[0], 0.5 * (p.V[0] + p.V[1]), 1e-15);
  EXPECT_NEAR(o.EVV[0], 0.5 * (p.V[0] * p.V[0] + p.V[1] * p.V[1]), 1e-15);
  EXPECT_NEAR(o.EU[0], 0.5 * (p.U[0] + p.U[1]), 1e-15);
  for (double x : o.SBB) EXPECT_EQ(x, 0.0);
  for (double x : o.SBX) EXPECT_EQ(x, 0.0);
  EXPECT_EQ(o.SRSS[0], 0.0);
}

// ---------------------------------------------------------------------------------------------
// Empty dimensions: every output zero, flag 0, nothing printed.

struct EmptyCase {
  const char* name;
  Problem p;
};

std::vector<EmptyCase> empty_cases() {
  std::vector<EmptyCase> v;
  {
    Problem p = small_data_set();  // no nodes
    p.NQ = 0;
    p.U.clear();
    p.V.clear();
    v.push_back({"NQ = 0", p});
  }
  {
    Problem p = small_data_set();  // no subjects: the curves are never reached
    p.J.clear();
    v.push_back({"NS = 0", p});
  }
  {
    Problem p = small_data_set();  // no data at all
    p.T.clear();
    p.X.clear();
    p.NU.clear();
    p.J.clear();
    v.push_back({"NS = NCV = NT = 0", p});
  }
  {
    Problem p = small_data_set();  // no warping parameters and no nodes
    p.THETA0.clear();
    p.RU = p.RV = 0;
    p.NQ = 0;
    p.U.clear();
    p.V.clear();
    v.push_back({"NTH = NQ = 0", p});
  }
  return v;
}

TEST_P(ReferenceCore, EmptyDimensionsGiveZeros) {
  const Model m = GetParam();
  for (const EmptyCase& tc : empty_cases()) {
    const Outputs o = run(tc.p, m);
    EXPECT_EQ(o.flag, 0) << tc.name;
    EXPECT_EQ(o.console, "") << tc.name;
    expect_all_zero(o, m, tc.name);
  }
}

TEST_P(ReferenceCore, SubjectWithoutCurvesAveragesTheNodes) {
  const Model m = GetParam();
  Problem p = small_data_set();
  p.THETA0 = {0.05, -0.1};
  p.RU = p.RV = 2;
  p.NQ = 3;
  p.U = {-0.2, 0.5, 0.3, -0.4, 0.1, 0.9};
  p.V = {0.1, 0.2, -0.15, 0.05, 0.0, -0.3};
  p.J = {2.0, 0.0, 1.0};
  const Outputs o = run(p, m);
  ASSERT_EQ(o.flag, 0);
  EXPECT_NEAR(o.LIK[1], 1.0, 1e-15);
  for (int r = 0; r < 2; ++r) {
    const double mean = (p.u(r, 0) + p.u(r, 1) + p.u(r, 2)) / 3.0;
    EXPECT_NEAR(o.EU[r * 3 + 1], mean, 1e-15) << "r=" << r;
    for (int t = 0; t < 2; ++t) {
      const double outer =
          (p.u(r, 0) * p.u(t, 0) + p.u(r, 1) * p.u(t, 1) + p.u(r, 2) * p.u(t, 2)) / 3.0;
      EXPECT_NEAR(o.EUU[(1 * 2 + t) * 2 + r], outer, 1e-15) << "r=" << r << " t=" << t;
    }
  }

  // Without that subject the curve-level outputs are the same.
  Problem q = p;
  q.J = {2.0, 1.0};
  const Outputs w = run(q, m);
  EXPECT_EQ(o.console, w.console);
  EXPECT_EQ(o.LIK[0], w.LIK[0]);
  EXPECT_EQ(o.LIK[2], w.LIK[1]);
  for (const char* name : {"SVV", "SBB", "SBX", "SRSS", "EV", "EVV"}) {
    const std::vector<double>* a = nullptr;
    const std::vector<double>* b = nullptr;
    for (const NamedArray& x : named_outputs(o, m))
      if (std::string(x.name) == name) a = x.values;
    for (const NamedArray& x : named_outputs(w, m))
      if (std::string(x.name) == name) b = x.values;
    ASSERT_EQ(a->size(), b->size()) << name;
    for (std::size_t i = 0; i < a->size(); ++i)
      EXPECT_NEAR((*a)[i], (*b)[i], 1e-15 * (1.0 + std::fabs((*b)[i]))) << name << "[" << i
                                                                        << "]";
  }
}

TEST_P(ReferenceCore, ColumnsOfVBeyondNQAreNeverRead) {
  const Model m = GetParam();
  const Problem p = small_data_set();
  Problem wide = p;
  for (int extra = 0; extra < 2 * p.RV; ++extra)
    wide.V.push_back(std::numeric_limits<double>::quiet_NaN());
  expect_identical(run(wide, m), run(p, m), m, "V with two NaN columns beyond NQ");
}

// ---------------------------------------------------------------------------------------------
// Console lines and the flag.

struct ConsoleCase {
  const char* name;
  int nq;
  std::vector<double> nu, j;
};

TEST_P(ReferenceCore, OneZeroLinePerCurveEvaluation) {
  const Model m = GetParam();
  const ConsoleCase cases[] = {
      {"three curves, two nodes", 2, {3.0, 2.0, 3.0}, {2.0, 1.0}},
      {"empty curves are evaluated", 2, {0.0, 8.0, 0.0}, {2.0, 1.0}},
      {"unreached curves are not", 2, {3.0, 2.0, 3.0}, {1.0, 1.0}},
      {"one node", 1, {3.0, 2.0, 3.0}, {2.0, 1.0}},
      {"subjects without curves", 2, {3.0, 2.0, 3.0}, {0.0, 3.0, 0.0}},
  };
  for (const ConsoleCase& tc : cases) {
    Problem p = small_data_set();
    p.NQ = tc.nq;
    p.U.resize(tc.nq);
    p.V.resize(tc.nq);
    p.NU = tc.nu;
    p.J = tc.j;
    const Outputs o = run(p, m);
    EXPECT_EQ(o.flag, 0) << tc.name;
    EXPECT_EQ(o.console, zero_lines(3L * tc.nq * tc.nq * visited_curves(p))) << tc.name;
  }
}

struct RejectionCase {
  const char* name;
  std::vector<double> theta0, u, v, nu;
  long zero_lines_before;  // successful evaluations before the rejected one
};

TEST_P(ReferenceCore, RejectedKnotSequenceEndsTheCallWithFlagOne) {
  // Two curves of one subject, NQ = 2, NTH = 1. A parameter of +-800 makes the inverse Jupp
  // transform put the knot on an end of the range. The likelihood pass evaluates
  // (a, c, b) = (1,1,1), (1,1,2), (1,2,1), (1,2,2), (2,1,1), ...
  const Model m = GetParam();
  const RejectionCase cases[] = {
      {"second subject node overflows", {0.0}, {0.0, 800.0}, {0.0, 0.0}, {1.0, 1.0}, 4},
      {"second subject node underflows", {0.0}, {0.0, -800.0}, {0.0, 0.0}, {1.0, 1.0}, 4},
      {"second curve node overflows", {0.0}, {0.0, 0.0}, {0.0, 800.0}, {1.0, 1.0}, 1},
      {"mean knots at the lower end", {800.0}, {0.0, 0.0}, {0.0, 0.0}, {1.0, 1.0}, 0},
      {"mean knots at the upper end", {-800.0}, {0.0, 0.0}, {0.0, 0.0}, {1.0, 1.0}, 0},
      {"empty curves fail too", {800.0}, {0.0, 0.0}, {0.0, 0.0}, {0.0, 0.0}, 0},
  };
  for (const RejectionCase& tc : cases) {
    Problem p;
    p.RNG = {0.0, 1.0};
    p.NU = tc.nu;
    for (double n : tc.nu)
      for (int j = 0; j < static_cast<int>(n); ++j) {
        p.T.push_back(0.3 + 0.2 * j);
        p.X.push_back(1.0);
      }
    p.M = {1.0};
    p.NQ = 2;
    p.RU = p.RV = 1;
    p.U = tc.u;
    p.V = tc.v;
    p.THETA0 = tc.theta0;
    p.J = {2.0};
    const Outputs o = run(p, m);
    EXPECT_EQ(o.flag, 1) << tc.name;
    EXPECT_EQ(o.console, zero_lines(tc.zero_lines_before) + rejection_line()) << tc.name;
    // The call left before the zeroing of the accumulated outputs.
    EXPECT_TRUE(std::isnan(o.SBB[0])) << tc.name;
    EXPECT_TRUE(std::isnan(o.EV[0])) << tc.name;
  }
}

// ---------------------------------------------------------------------------------------------
// A subject whose likelihood underflows to 0 while one of its curves fits well: the curve
// contributes nothing, like the rest of the subject, instead of 0 * infinity.

Problem underflow_data_set(Model m, bool with_failing_subject) {
  Problem p = small_data_set();
  if (m == Model::full) {  // amplitude terms too
    p.RU = p.RV = 2;
    p.KC = p.KD = 1;
    p.U = {-0.2, 0.7, 0.3, -0.5};
    p.V = {0.1, 0.4, -0.15, -0.6};
    p.C = {0.2, -0.1, 0.3};
    p.D = {-0.3, 0.1, 0.2};
  }
  if (with_failing_subject) {
    // Subject 2 between the two others: a curve of one observation a million away from the
    // mean curve, then a curve that fits as well as the others.
    p.T = {0.1, 0.4, 0.8, 0.3, 0.6, 0.5, 0.2, 0.45, 0.7, 0.2, 0.5, 0.9};
    p.X = {1.0, 1.4, 0.7, 1.1, 1.3, 1.0e6, 1.0, 1.2, 0.9, 0.9, 1.2, 0.8};
    p.NU = {3.0, 2.0, 1.0, 3.0, 3.0};
    p.J = {2.0, 2.0, 1.0};
  }
  return p;
}

TEST_P(ReferenceCore, SubjectWithZeroLikelihoodContributesNothing) {
  const Model m = GetParam();
  const Problem p = underflow_data_set(m, true);
  const Problem q = underflow_data_set(m, false);
  const Outputs o = run(p, m);
  const Outputs w = run(q, m);
  ASSERT_EQ(o.flag, 0);
  EXPECT_EQ(o.LIK[1], 0.0);
  expect_all_finite(o, m, "with the failing subject");

  // Every sum equals the sum without that subject.
  for (const char* name : {"SUU", "SVV", "SBB", "SBX", "SRSS", "SBBC", "SBRC", "SBBD", "SBRD"}) {
    const std::vector<double>* a = nullptr;
    const std::vector<double>* b = nullptr;
    for (const NamedArray& x : named_outputs(o, m))
      if (std::string(x.name) == name) a = x.values;
    for (const NamedArray& x : named_outputs(w, m))
      if (std::string(x.name) == name) b = x.values;
    if (a == nullptr) continue;  // amplitude outputs of the reduced model
    ASSERT_EQ(a->size(), b->size()) << name;
    for (std::size_t i = 0; i < a->size(); ++i)
      EXPECT_NEAR((*a)[i], (*b)[i], 1e-14 * (1.0 + std::fabs((*b)[i]))) << name << "[" << i
                                                                        << "]";
  }
  // Its own rows and slices stay zero; the other subjects keep theirs.
  const int ru = m == Model::full ? p.RU : p.NTH();
  const int rv = m == Model::full ? p.RV : p.NTH();
  for (int r = 0; r < ru; ++r) EXPECT_EQ(o.EU[r * 3 + 1], 0.0) << "r=" << r;
  for (int i = 0; i < ru * ru; ++i) EXPECT_EQ(o.EUU[ru * ru + i], 0.0) << "i=" << i;
  for (int c : {2, 3}) {
    for (int r = 0; r < rv; ++r) EXPECT_EQ(o.EV[r * 5 + c], 0.0) << "c=" << c << " r=" << r;
    for (int i = 0; i < rv * rv; ++i) EXPECT_EQ(o.EVV[c * rv * rv + i], 0.0) << "c=" << c;
  }
  EXPECT_EQ(o.LIK[0], w.LIK[0]);
  EXPECT_EQ(o.LIK[2], w.LIK[1]);
  for (int r = 0; r < rv; ++r) EXPECT_EQ(o.EV[r * 5 + 4], w.EV[r * 3 + 2]) << "r=" << r;
}

TEST_P(ReferenceCore, NaNLikelihoodIsNotSkipped) {
  // Only zero and negative likelihoods skip a transfer: a NaN observation in subject 1 makes
  // its LIK NaN and carries NaN into every sum, while subject 2 keeps finite rows.
  const Model m = GetParam();
  Problem p = small_data_set();
  p.X[0] = std::numeric_limits<double>::quiet_NaN();
  const Outputs o = run(p, m);
  ASSERT_EQ(o.flag, 0);
  EXPECT_TRUE(std::isnan(o.LIK[0]));
  EXPECT_TRUE(std::isfinite(o.LIK[1]));
  for (const char* name : {"SUU", "SVV", "SBB", "SBX", "SRSS"}) {
    for (const NamedArray& a : named_outputs(o, m)) {
      if (std::string(a.name) == name) {
        EXPECT_TRUE(std::isnan((*a.values)[0])) << name;
      }
    }
  }
  EXPECT_TRUE(std::isnan(o.EU[0]));     // EU(1, 1)
  EXPECT_TRUE(std::isfinite(o.EU[1]));  // EU(2, 1)
  EXPECT_TRUE(std::isnan(o.EV[1]));     // EV(2, 1): the other curve of subject 1
  EXPECT_TRUE(std::isfinite(o.EV[2]));  // EV(3, 1): the curve of subject 2
}

INSTANTIATE_TEST_SUITE_P(BothModels, ReferenceCore,
                         testing::Values(Model::full, Model::reduced), ParamName);

// ---------------------------------------------------------------------------------------------
// Full model only: the amplitude terms.

TEST(ReferenceFullCore, AmplitudeTermsShiftTheCoefficients) {
  // One node pair, OR = 1, NK = 0: the basis is 1, the coefficient is M + C u + D v, and with
  // weight 1 every output is a closed form of the single residual.
  Problem p = single_observation(3.0, 1.0);
  p.KC = 2;
  p.KD = 1;
  p.RU = 3;  // THETA0 offset, two scores
  p.RV = 2;  // THETA0 offset, one score
  p.U = {0.0, 0.5, -2.0};
  p.V = {0.0, 4.0};
  p.C = {0.2, 0.1};
  p.D = {-0.25};
  const Outputs o = run_full(p);
  ASSERT_EQ(o.flag, 0);
  const double shift = 0.2 * 0.5 + 0.1 * -2.0 + -0.25 * 4.0;  // -1.1
  const double fit = 2.0 + shift;
  const double r = 3.0 - fit;
  EXPECT_NEAR(o.LIK[0], std::exp(-0.5 * r * r) / std::sqrt(6.283185308), 1e-15);
  EXPECT_NEAR(o.SBB[0], 1.0, 1e-15);
  EXPECT_NEAR(o.SBX[0], 3.0 - shift, 1e-15);  // x - B (C u + D v): M is not subtracted
  EXPECT_NEAR(o.SRSS[0], r * r, 1e-14);
  ASSERT_EQ(o.SBBC.size(), 2u);
  EXPECT_NEAR(o.SBBC[0], 0.25, 1e-15);
  EXPECT_NEAR(o.SBBC[1], 4.0, 1e-15);
  EXPECT_NEAR(o.SBRC[0], 0.5 * r, 1e-15);
  EXPECT_NEAR(o.SBRC[1], -2.0 * r, 1e-14);
  ASSERT_EQ(o.SBBD.size(), 1u);
  EXPECT_NEAR(o.SBBD[0], 16.0, 1e-14);
  EXPECT_NEAR(o.SBRD[0], 4.0 * r, 1e-14);
  EXPECT_NEAR(o.EU[1], 0.5, 1e-15);
  EXPECT_NEAR(o.EU[2], -2.0, 1e-15);
  EXPECT_NEAR(o.EV[1], 4.0, 1e-15);
  EXPECT_NEAR(o.SUU[2 * 3 + 1], -1.0, 1e-15);
  EXPECT_NEAR(o.EVV[3], 16.0, 1e-14);
}

}  // namespace
}  // namespace qs::test

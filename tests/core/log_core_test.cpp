// The log-scale cores: the natural-scale engine's outputs wherever its likelihoods are well
// inside the double range, the closed form of observations at lo far outside it, the long
// double oracle on random cases that under- and overflow in double, the rejection report, no
// console text, and outputs independent of the thread count.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/knot_failure.h"
#include "engine_case.h"
#include "engine_shapes.h"
#include "log_case.h"
#include "long_double_oracle.h"

namespace qs::test {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

LogCall run_log(const EngineCase& c, bool reduced, int nthreads = 0) {
  return reduced ? run_reduced_log(c, nthreads) : run_full_log(c, nthreads);
}
CallResult run_natural(const EngineCase& c, bool reduced) {
  return reduced ? run_reduced(c, Impl::engine) : run_full(c, Impl::engine);
}
OracleResult run_oracle(const EngineCase& c, bool reduced) {
  return reduced ? long_double_reduced(c) : long_double_full(c);
}
const char* model(bool reduced) { return reduced ? "reduced" : "full"; }

// Every subject's natural-scale likelihood computed to full relative precision in double (NQ
// = 0 gives exact zeros).
bool natural_in_range(const CallResult& natural, int NQ) {
  if (natural.flag != 0 || NQ == 0) return true;
  for (double v : named(natural, "LIK"))
    if (!(v >= 1e-290 && v <= 1e290)) return false;
  return true;
}

// Some subject's natural-scale likelihood is 0, Inf or NaN in double (0 / 0 when the density's
// exponential and its normaliser both underflow).
bool natural_out_of_range(const CallResult& natural) {
  for (double v : named(natural, "LIK"))
    if (v == 0.0 || v == kInf || std::isnan(v)) return true;
  return false;
}

double largest_magnitude(const std::vector<double>& v) {
  double m = 0.0;
  for (double x : v) m = std::max(m, std::fabs(x));
  return m;
}

class LogAgreement : public testing::TestWithParam<ShapeCase> {};

// The cases of the engine's differential tests (same seeds).
TEST_P(LogAgreement, OutputsOfTheNaturalScaleEngineInsideTheDoubleRange) {
  const ShapeCase& sc = GetParam();
  bool compared = false;
  for (bool reduced : {false, true})
    for (int seed = 1; seed <= sc.seeds; ++seed) {
      const EngineCase c = random_case(sc.shape, (reduced ? 2000 : 1000) + seed, reduced);
      const std::string label = std::string(sc.name) + " " + model(reduced) + " seed " +
                                std::to_string(seed);
      const CallResult natural = run_natural(c, reduced);
      if (!natural_in_range(natural, c.NQ)) continue;
      const LogCall log = run_log(c, reduced);
      EXPECT_EQ(log.call.console, "") << label;
      EXPECT_FALSE(log.rejection.rejected) << label;
      expect_log_outputs_near(log.call, natural, label, 1e-12);
      compared = true;
    }
  EXPECT_TRUE(compared) << sc.name << ": no case inside the natural range";
}

INSTANTIATE_TEST_SUITE_P(Shapes, LogAgreement, testing::ValuesIn(differential_shapes()),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

// Zero likelihoods (LOGLIK = -inf, the subject contributes nothing) and NaN, as the natural
// scale gives them.
struct LogEdge {
  const char* name;
  void (*edit)(EngineCase&);
};

void set_counts(EngineCase& c) {
  c.NCV = static_cast<int>(c.NU.size());
  c.NS = static_cast<int>(c.J.size());
  c.NT = static_cast<int>(c.T.size());
}

// Zero-based offset of the first observation of the first curve with observations.
std::size_t first_observation(const EngineCase& c) {
  std::size_t o = 0;
  for (double nu : c.NU) {
    if (nu >= 1.0) return o;
    o += nu > 0 ? std::size_t(nu) : 0;
  }
  return c.T.size();
}

const LogEdge kLogEdges[] = {
    {"infinite_observation", [](EngineCase& c) { c.X[first_observation(c)] = kInf; }},
    {"minus_infinite_observation", [](EngineCase& c) { c.X[first_observation(c)] = -kInf; }},
    {"nan_observation", [](EngineCase& c) { c.X[first_observation(c)] = kNaN; }},
    {"nan_time", [](EngineCase& c) { c.T[first_observation(c)] = kNaN; }},
    {"infinite_SE", [](EngineCase& c) {
       // curves without observations keep density 1, the others get 0
       c.SE = kInf;
       c.NU[0] = 0.5;
       c.NU.back() = 0.0;
     }},
    {"nan_SE", [](EngineCase& c) { c.SE = kNaN; }},
    {"no_subjects", [](EngineCase& c) { c.J.clear(); set_counts(c); }},
    {"subjects_without_curves",
     [](EngineCase& c) {
       c.J.assign(4, 0.7);
       c.NU.clear();
       c.T.clear();
       c.X.clear();
       set_counts(c);
     }},
    {"curves_without_observations", [](EngineCase& c) {
       for (double& nu : c.NU) nu = 0.0;
     }},
    {"sum_of_J_below_NCV", [](EngineCase& c) { c.J.back() = 0.0; }},
    {"infinite_mean_coefficient", [](EngineCase& c) { c.M[1] = kInf; }},
    {"tied_mean_knots", [](EngineCase& c) {
       // every tabulated warping value NaN, every registered time NaN
       c.THETA0[0] = -40.0;
       c.THETA0[1] = 40.0;
       for (int a = 0; a < c.NQ; ++a) {
         c.U[std::size_t(a * c.RU + 0)] += 40.0;
         c.U[std::size_t(a * c.RU + 1)] -= 40.0;
       }
     }},
    {"identical_nodes", [](EngineCase& c) {
       for (double& v : c.U) v = 0.0;
       for (double& v : c.V) v = 0.0;
     }},
    {"negative_SE", [](EngineCase& c) { c.SE = -c.SE; }},
};

void PrintTo(const LogEdge& e, std::ostream* os) { *os << e.name; }

class LogEdges : public testing::TestWithParam<LogEdge> {};

TEST_P(LogEdges, ZerosAndNaNAsOnTheNaturalScale) {
  const LogEdge& e = GetParam();
  for (bool reduced : {false, true})
    for (int seed = 1; seed <= 2; ++seed) {
      EngineCase c = random_case(Shape{}, (reduced ? 4000 : 3000) + seed, reduced);
      e.edit(c);
      const std::string label = std::string(e.name) + " " + model(reduced) + " seed " +
                                std::to_string(seed);
      const CallResult natural = run_natural(c, reduced);
      const LogCall log = run_log(c, reduced);
      EXPECT_EQ(log.call.console, "") << label;
      expect_log_outputs_near(log.call, natural, label, 1e-12);
    }
}

INSTANTIATE_TEST_SUITE_P(Edges, LogEdges, testing::ValuesIn(kLogEdges),
                         [](const testing::TestParamInfo<LogEdge>& info) {
                           return std::string(info.param.name);
                         });

// k observations at lo with value M(1) + delta in front of a curve of every subject multiply
// every density of that curve by one factor: LOGLIK shifts by exactly k (-delta^2 / (2 SE^2)
// - log(sqrt(SE^2 6.283185308))) and the node moments do not change. With SE = 0.125 the shift
// is +1.16 (delta = 0) or -6.84 (delta = 0.5) per observation: up to about +-1e5 and -7e5 at
// k = 1e5, where every natural-scale likelihood is Inf or 0.
TEST(LogClosedForm, ObservationsAtLoShiftLogLikelihoodFarOutsideTheDoubleRange) {
  Shape shape;
  shape.noise = 0.125;
  shape.NS = 4;
  shape.max_curves = 2;
  for (bool reduced : {false, true})
    for (double delta : {0.0, 0.5}) {
      EngineCase base = random_case(shape, reduced ? 51 : 52, reduced);
      base.SE = 0.125;
      const LogCall at0 = run_log(with_observations_at_lo(base, 0, delta), reduced);
      ASSERT_EQ(at0.call.flag, 0);
      for (int k : {0, 1000, 10000, 100000}) {
        const std::string label = std::string(model(reduced)) + " delta " +
                                  std::to_string(delta) + " k " + std::to_string(k);
        const EngineCase c = with_observations_at_lo(base, k, delta);
        const LogCall got = run_log(c, reduced);
        ASSERT_EQ(got.call.flag, 0) << label;
        EXPECT_EQ(got.call.console, "") << label;
        const double shift = closed_form_shift(c, k, delta);
        const std::vector<double>& l0 = named(at0.call, "LOGLIK");
        const std::vector<double>& lk = named(got.call, "LOGLIK");
        for (int s = 0; s < c.NS; ++s) {
          const double expected = l0[std::size_t(s)] + (c.J[std::size_t(s)] >= 1.0 ? shift : 0.0);
          EXPECT_NEAR(lk[std::size_t(s)], expected, 1e-12 * std::max(1.0, std::fabs(expected)))
              << label << " s " << s;
        }
        // The weights follow from differences of log-densities of size |shift|, each known to
        // about eps |shift|.
        const double tol = 1e-15 * std::max(1.0, std::fabs(shift));
        for (const char* name : {"SUU", "SVV", "EU", "EV", "EUU", "EVV"}) {
          const std::vector<double>& want = named(at0.call, name);
          const std::vector<double>& have = named(got.call, name);
          const double scale = largest_magnitude(want);
          for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(have[i], want[i], tol * scale) << label << " " << name << "[" << i << "]";
        }
        if (k == 1000) {
          // inside the long double range: every output, the added observations' terms too
          const OracleResult oracle = run_oracle(c, reduced);
          ASSERT_TRUE(oracle.in_range) << label;
          expect_log_outputs_near(got.call, oracle.call, label + " oracle", 1e-9);
          EXPECT_TRUE(natural_out_of_range(run_natural(c, reduced))) << label;
        }
      }
    }
}

// Random cases drawn from the model whose natural-scale likelihoods are 0, Inf or NaN in double:
// many observations per subject with small noise (densities far above 1), large noise (far
// below 1), or both side by side.
struct BeyondCase {
  const char* name;
  Shape shape;
  void (*edit)(EngineCase&);
};

// The data are the mean curve at the observed times plus noise, so small warping effects keep
// the fit within the noise (the registration grid adds about 0.01).
Shape beyond(int max_obs, double noise, int NQ, double warp) {
  Shape s;
  s.NS = 4;
  s.min_curves = 1;
  s.max_curves = 3;
  s.min_obs = max_obs / 2;
  s.max_obs = max_obs;
  s.noise = noise;
  s.NQ = NQ;
  s.warp = warp;
  return s;
}

// log f per observation: about +1 (noise 0.05, no warping, the fit limited by the
// registration grid), -2.5 (noise 3), -6 (SE a quarter of the noise 0.2); 1 to 3 curves of
// max_obs / 2 to max_obs observations per subject.
const BeyondCase kBeyond[] = {
    {"overflow", beyond(800, 0.05, 3, 0.0), nullptr},
    {"underflow", beyond(400, 3.0, 3, 0.05), nullptr},
    {"underflow_misfit", beyond(200, 0.2, 4, 0.3), [](EngineCase& c) { c.SE *= 0.25; }},
    {"both_sides", beyond(300, 0.1, 3, 0.05), [](EngineCase& c) {
       // the first third of the data five times noisier than SE
       const std::size_t n = std::size_t(c.NT) / 3;
       for (std::size_t j = 0; j < n; ++j) c.X[j] += (j % 2 ? 0.5 : -0.5);
     }},
};

void PrintTo(const BeyondCase& bc, std::ostream* os) { *os << bc.name; }

class LogBeyond : public testing::TestWithParam<BeyondCase> {};

TEST_P(LogBeyond, LongDoubleOracleWhereDoubleLikelihoodsUnderOrOverflow) {
  const BeyondCase& bc = GetParam();
  for (bool reduced : {false, true})
    for (int seed = 1; seed <= 3; ++seed) {
      EngineCase c = random_case(bc.shape, (reduced ? 6000 : 5000) + seed, reduced);
      if (bc.edit) bc.edit(c);
      const std::string label = std::string(bc.name) + " " + model(reduced) + " seed " +
                                std::to_string(seed);
      EXPECT_TRUE(natural_out_of_range(run_natural(c, reduced))) << label;
      const OracleResult oracle = run_oracle(c, reduced);
      ASSERT_TRUE(oracle.in_range) << label;
      const LogCall log = run_log(c, reduced);
      EXPECT_EQ(log.call.console, "") << label;
      expect_log_outputs_near(log.call, oracle.call, label, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, LogBeyond, testing::ValuesIn(kBeyond),
                         [](const testing::TestParamInfo<BeyondCase>& info) {
                           return std::string(info.param.name);
                         });

// Rejected knot sequences: the report names the mean knots or the first failing pair of the
// likelihood pass (subject node a outermost, curve node b inner), one-based; nothing printed.
struct RejectionCase {
  const char* name;
  void (*edit)(EngineCase&);  // applied to a case with RNG = (1, 3), NTH = 2, NQ = 3
  int flag;
  bool mean;
  int a, b;
};

// A gap ratio exp(800) overflows and puts the first knot on lo; exp(20) twice does it only
// where both meet.
const RejectionCase kRejections[] = {
    {"none", [](EngineCase&) {}, 0, false, 0, 0},
    {"curve_node_3", [](EngineCase& c) { c.V[std::size_t(2 * c.RV)] = 800.0; }, 1, false, 1, 3},
    {"subject_node_3", [](EngineCase& c) { c.U[std::size_t(2 * c.RU)] = 800.0; }, 1, false, 3, 1},
    {"single_pair_2_3", [](EngineCase& c) {
       c.U[std::size_t(1 * c.RU)] = 20.0;
       c.V[std::size_t(2 * c.RV)] = 20.0;
     }, 1, false, 2, 3},
    {"subject_and_curve_nodes", [](EngineCase& c) {
       c.U[std::size_t(2 * c.RU)] = 800.0;
       c.V[std::size_t(1 * c.RV)] = 800.0;
     }, 1, false, 1, 2},
    {"mean_knots", [](EngineCase& c) { c.THETA0[0] = 800.0; }, 1, true, 0, 0},
    {"mean_knots_and_a_pair", [](EngineCase& c) {
       c.THETA0[1] = 800.0;
       c.V[0] = -800.0;
     }, 1, true, 0, 0},
    {"mean_knots_but_no_curve_visited", [](EngineCase& c) {
       c.THETA0[0] = 800.0;
       for (double& j : c.J) j = 0.0;
     }, 0, false, 0, 0},
    {"bad_pair_but_no_nodes", [](EngineCase& c) {
       c.U[0] = 800.0;
       c.NQ = 0;
     }, 0, false, 0, 0},
};

TEST(LogRejection, ReportNamesTheFailingSequenceAndNothingIsPrinted) {
  for (const RejectionCase& rc : kRejections)
    for (bool reduced : {false, true}) {
      Shape shape;
      shape.NQ = 3;
      shape.NTH = 2;
      shape.NS = 4;
      EngineCase c = random_case(shape, reduced ? 77 : 78, reduced);
      c.RNG = {1.0, 3.0};
      for (double& t : c.T) t = 1.0 + std::fmod(std::fabs(t) * 7.3, 2.0);
      rc.edit(c);
      const std::string label = std::string(rc.name) + " " + model(reduced);
      const LogCall log = run_log(c, reduced);
      EXPECT_EQ(log.call.flag, rc.flag) << label;
      EXPECT_EQ(log.call.console, "") << label;
      EXPECT_EQ(log.rejection.rejected, rc.flag == 1) << label;
      EXPECT_EQ(log.rejection.mean, rc.mean) << label;
      EXPECT_EQ(log.rejection.a, rc.a) << label;
      EXPECT_EQ(log.rejection.b, rc.b) << label;
      EXPECT_EQ(log.rejection.check, rc.flag == 1 ? KnotCheck::out_of_range : KnotCheck::ok)
          << label;
      // the natural scale fails exactly when the log scale does
      EXPECT_EQ(run_natural(c, reduced).flag, rc.flag) << label;
    }
}

// The report from given mean knots and a given first failing pair, on (0, 10) with NQ = 3.
struct ReportCase {
  const char* name;
  std::vector<double> kmean;
  PairFailure failure;
  bool mean;
  int a, b;
  KnotCheck check;
};

const ReportCase kReports[] = {
    {"pair_out_of_range", {4, 6}, {5, KnotCheck::out_of_range}, false, 2, 3,
     KnotCheck::out_of_range},
    {"pair_not_monotone", {4, 6}, {0, KnotCheck::individual_not_monotone}, false, 1, 1,
     KnotCheck::individual_not_monotone},
    {"last_pair", {4, 6}, {8, KnotCheck::out_of_range}, false, 3, 3, KnotCheck::out_of_range},
    {"mean_on_lo", {0, 6}, {0, KnotCheck::out_of_range}, true, 0, 0, KnotCheck::out_of_range},
    {"mean_on_hi", {4, 10}, {0, KnotCheck::out_of_range}, true, 0, 0, KnotCheck::out_of_range},
    {"mean_decreasing", {6, 4}, {0, KnotCheck::mean_not_monotone}, true, 0, 0,
     KnotCheck::mean_not_monotone},
    {"mean_decreasing_pair_out_of_range_first", {6, 4}, {0, KnotCheck::out_of_range}, true, 0, 0,
     KnotCheck::mean_not_monotone},
    {"mean_range_before_order", {6, 11}, {0, KnotCheck::out_of_range}, true, 0, 0,
     KnotCheck::out_of_range},
    {"nan_mean_knot_passes", {kNaN, 6}, {4, KnotCheck::out_of_range}, false, 2, 2,
     KnotCheck::out_of_range},
};

TEST(LogRejection, ReportFromTheMeanKnotsOrTheFirstFailingPair) {
  for (const ReportCase& rc : kReports) {
    const KnotRejection r = knot_rejection(rc.failure, rc.kmean.data(), 0.0, 10.0,
                                           static_cast<int>(rc.kmean.size()), 3);
    EXPECT_TRUE(r.rejected) << rc.name;
    EXPECT_EQ(r.mean, rc.mean) << rc.name;
    EXPECT_EQ(r.a, rc.a) << rc.name;
    EXPECT_EQ(r.b, rc.b) << rc.name;
    EXPECT_EQ(r.check, rc.check) << rc.name;
  }
}

// Bit for bit the same outputs for every thread count, inside and far outside the natural
// range.
TEST(LogThreads, OutputsBitwiseIdenticalForEveryThreadCount) {
  Shape inside;
  inside.NS = 400;
  inside.max_curves = 4;
  inside.max_obs = 30;
  inside.NQ = 7;
  inside.NTH = 3;
  inside.KC = 2;
  inside.KD = 2;
  inside.extra_ru = 1;
  Shape outside = inside;
  outside.NS = 150;
  outside.max_obs = 300;
  outside.noise = 0.01;
  for (const Shape& shape : {inside, outside})
    for (bool reduced : {false, true}) {
      const EngineCase c = random_case(shape, reduced ? 818 : 919, reduced);
      const LogCall one = run_log(c, reduced, 1);
      ASSERT_EQ(one.call.flag, 0);
      for (int n : {2, 3, 7, 0}) {
        const LogCall many = run_log(c, reduced, n);
        expect_identical(many.call, one.call,
                         std::string(model(reduced)) + " max_obs " + std::to_string(shape.max_obs) +
                             " threads " + std::to_string(n));
      }
    }
}

}  // namespace
}  // namespace qs::test

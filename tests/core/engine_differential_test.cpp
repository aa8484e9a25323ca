// The engine against the straightforward passes, both models: same flag, same console lines,
// every output within 1e-10 of the largest magnitude of that output.

#include <gtest/gtest.h>

#include <ostream>
#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "engine_case.h"
#include "engine_shapes.h"

namespace qs::test {
namespace {

class EngineDifferential : public testing::TestWithParam<ShapeCase> {};

TEST_P(EngineDifferential, FullModelAgreesWithTheStraightforwardPasses) {
  const ShapeCase& sc = GetParam();
  for (int seed = 1; seed <= sc.seeds; ++seed) {
    const EngineCase c = random_case(sc.shape, 1000 + seed, false);
    expect_agree(run_full(c, Impl::engine), run_full(c, Impl::reference),
                 std::string(sc.name) + " seed " + std::to_string(seed));
  }
}

TEST_P(EngineDifferential, ReducedModelAgreesWithTheStraightforwardPasses) {
  const ShapeCase& sc = GetParam();
  for (int seed = 1; seed <= sc.seeds; ++seed) {
    const EngineCase c = random_case(sc.shape, 2000 + seed, true);
    expect_agree(run_reduced(c, Impl::engine), run_reduced(c, Impl::reference),
                 std::string(sc.name) + " seed " + std::to_string(seed));
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, EngineDifferential, testing::ValuesIn(differential_shapes()),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

// Hand-made edits of a small random case, each run through both models.
struct EdgeCase {
  const char* name;
  void (*edit)(EngineCase&);
  // What the straightforward result must show for the case to reach its path (or null).
  bool (*reached)(const CallResult&) = nullptr;
};

// Its name, for the test lists.
void PrintTo(const EdgeCase& c, std::ostream* os) { *os << c.name; }

const std::vector<double>& output(const CallResult& r, const char* name) {
  for (std::size_t k = 0; k < r.names.size(); ++k)
    if (r.names[k] == name) return r.outputs[k];
  static const std::vector<double> none;
  return none;
}

bool some_subject_has_zero_likelihood(const CallResult& r) {
  for (double v : output(r, "LIK"))
    if (v == 0.0) return true;
  return false;
}

bool basis_sums_are_nan(const CallResult& r) {
  const std::vector<double>& sbb = output(r, "SBB");
  return r.flag == 0 && !sbb.empty() && std::isnan(sbb[0]);
}

bool accepted(const CallResult& r) { return r.flag == 0; }

void set_counts(EngineCase& c) {
  c.NCV = static_cast<int>(c.NU.size());
  c.NS = static_cast<int>(c.J.size());
  c.NT = static_cast<int>(c.T.size());
}

const EdgeCase kEdges[] = {
    {"no_subjects", [](EngineCase& c) { c.J.clear(); set_counts(c); }},
    {"no_subjects_no_curves",
     [](EngineCase& c) { c.J.clear(); c.NU.clear(); c.T.clear(); c.X.clear(); set_counts(c); }},
    {"subjects_without_curves",
     [](EngineCase& c) { c.J.assign(4, 0.7); c.NU.clear(); c.T.clear(); c.X.clear(); set_counts(c); }},
    {"fractional_sizes_3_9_and_2_1",
     [](EngineCase& c) {
       c.J = {2.0};
       c.NU = {3.9, 2.1};
       c.T = {c.RNG[0] + 0.1, c.RNG[1] - 0.2, c.RNG[0] + 0.5, c.RNG[0] + 0.3, c.RNG[1] - 0.1};
       c.X = {0.5, -0.2, 1.0, 0.3, 0.1};
       set_counts(c);
     }},
    {"negative_half_size",
     [](EngineCase& c) { c.J = {1.0, 1.0}; c.NU = {-0.5, 2.0}; c.T = {c.RNG[0], c.RNG[1]}; c.X = {1.0, 2.0}; set_counts(c); }},
    {"first_subject_without_curves", [](EngineCase& c) { c.J.insert(c.J.begin(), 0.0); set_counts(c); }},
    {"sum_of_J_below_NCV", [](EngineCase& c) { c.J.back() = 0.0; }},
    {"one_curve_underflows_everywhere",
     [](EngineCase& c) {
       // the first non-empty curve fits no node pair, so its subject gets LIK = 0 while the
       // subject's other curves have positive likelihoods
       std::size_t o = 0;
       for (double nu : c.NU) {
         const std::size_t n = nu > 0 ? std::size_t(nu) : 0;
         if (n > 0) {
           for (std::size_t j = o; j < o + n; ++j) c.X[j] += 1e4;
           return;
         }
         o += n;
       }
     },
     some_subject_has_zero_likelihood},
    {"nan_time",
     [](EngineCase& c) { if (!c.T.empty()) c.T[c.T.size() / 2] = std::numeric_limits<double>::quiet_NaN(); },
     basis_sums_are_nan},
    {"infinite_times",
     [](EngineCase& c) {
       if (c.T.size() > 1) c.T[0] = -std::numeric_limits<double>::infinity();
       if (c.T.size() > 2) c.T[1] = std::numeric_limits<double>::infinity();
     }},
    {"times_on_the_grid",
     [](EngineCase& c) {
       // times on grid points and range ends, where ties of the tabulated values decide
       const double lo = c.RNG[0], d = c.RNG[1] - c.RNG[0];
       for (std::size_t j = 0; j < c.T.size(); ++j)
         c.T[j] = j % 3 == 0 ? lo : j % 3 == 1 ? c.RNG[1] : lo + (double(j % 500) * d) * 0.002004008016032064;
     }},
    {"tied_individual_knots",
     [](EngineCase& c) {
       // gap ratios exp(-40), exp(40) tie individual knots 1 and 2 of subject node 2: a flat
       // warping piece
       c.U[std::size_t(1 * c.RU + 0)] = -40.0;
       c.U[std::size_t(1 * c.RU + 1)] = 40.0;
     },
     accepted},
    {"tied_mean_knots",
     [](EngineCase& c) {
       // tied mean knots pass the checks; against untied individual knots the secant of the
       // empty interval is infinite and every tabulated value NaN
       c.THETA0[0] = -40.0;
       c.THETA0[1] = 40.0;
       for (int a = 0; a < c.NQ; ++a) {
         c.U[std::size_t(a * c.RU + 0)] += 40.0;
         c.U[std::size_t(a * c.RU + 1)] -= 40.0;
       }
     },
     basis_sums_are_nan},
    {"identical_nodes", [](EngineCase& c) {
       for (double& v : c.U) v = 0.0;
       for (double& v : c.V) v = 0.0;
     }},
    {"negative_SE", [](EngineCase& c) { c.SE = -c.SE; }},
    // An infinite coefficient: the dense fitted value is NaN wherever its basis value is 0.
    {"infinite_mean_coefficient", [](EngineCase& c) { c.M[1] = std::numeric_limits<double>::infinity(); }},
    {"infinite_direction",
     [](EngineCase& c) { if (!c.C.empty()) c.C[2] = -std::numeric_limits<double>::infinity(); }},
    {"infinite_curve_score",
     [](EngineCase& c) {
       if (c.KD > 0) c.V[std::size_t(1 * c.RV + c.NTH)] = std::numeric_limits<double>::infinity();
     }},
};

class EngineEdges : public testing::TestWithParam<EdgeCase> {};

TEST_P(EngineEdges, BothModelsAgreeWithTheStraightforwardPasses) {
  const EdgeCase& ec = GetParam();
  for (int seed = 1; seed <= 2; ++seed) {
    EngineCase full = random_case(Shape{}, 3000 + seed, false);
    ec.edit(full);
    const CallResult full_ref = run_full(full, Impl::reference);
    if (ec.reached) {
      EXPECT_TRUE(ec.reached(full_ref)) << ec.name << " full, seed " << seed;
    }
    expect_agree(run_full(full, Impl::engine), full_ref,
                 std::string(ec.name) + " full, seed " + std::to_string(seed));
    EngineCase reduced = random_case(Shape{}, 4000 + seed, true);
    ec.edit(reduced);
    const CallResult reduced_ref = run_reduced(reduced, Impl::reference);
    if (ec.reached) {
      EXPECT_TRUE(ec.reached(reduced_ref)) << ec.name << " reduced, seed " << seed;
    }
    expect_agree(run_reduced(reduced, Impl::engine), reduced_ref,
                 std::string(ec.name) + " reduced, seed " + std::to_string(seed));
  }
}

INSTANTIATE_TEST_SUITE_P(Edges, EngineEdges, testing::ValuesIn(kEdges),
                         [](const testing::TestParamInfo<EdgeCase>& info) {
                           return std::string(info.param.name);
                         });

// The amplitude sums of a curve can consist only of terms whose weights are tiny but not zero:
// scores 0 on the node that carries the weight, large on the others. Those terms must not
// be dropped as negligible.
TEST(EngineCut, TermsOfTinyWeightWithLargeScoresAreKept) {
  Shape shape;
  shape.NQ = 3;
  shape.NTH = 2;
  shape.KC = 1;
  shape.KD = 1;
  shape.NS = 3;
  shape.max_curves = 1;
  shape.max_obs = 6;
  EngineCase c = random_case(shape, 8080, false);
  for (int a = 0; a < c.NQ; ++a) {
    for (int i = 0; i < c.NTH; ++i) c.U[std::size_t(a * c.RU + i)] = 0.0;
    c.U[std::size_t(a * c.RU + c.NTH)] = a == 0 ? 0.0 : (a == 1 ? 1e3 : -1e3);
  }
  for (double& v : c.V) v = 0.0;
  for (double& v : c.C) v *= 2e-3;  // nodes 2 and 3 shift the fit by about 0.5
  std::mt19937_64 rng(99);
  std::normal_distribution<double> noise(0.0, 0.05);
  for (std::size_t j = 0; j < c.T.size(); ++j) c.X[j] = spline_at(c, c.T[j], c.M.data()) + noise(rng);
  c.SE = 0.05;
  const CallResult ref = run_full(c, Impl::reference);
  const std::vector<double>& sbbc = output(ref, "SBBC");
  double largest = 0.0;
  for (double v : sbbc) largest = std::max(largest, std::fabs(v));
  ASSERT_GT(largest, 0.0) << "the case must give SBBC terms";
  ASSERT_LT(largest, 1e-20) << "and only through tiny weights";
  expect_agree(run_full(c, Impl::engine), ref, "tiny weights, large scores");
}

// The worked end-to-end example: one observation at 0 with value 3, mean 2, identity warping.
TEST(EngineExample, SingleObservationGivesTheClosedForm) {
  EngineCase c;
  c.RNG = {0.0, 1.0};
  c.T = {0.0};
  c.X = {3.0};
  c.NK = 0;
  c.OR = 1;
  c.NM = 1;
  c.M = {2.0};
  c.U = {0.0};
  c.V = {0.0};
  c.THETA0 = {0.0};
  c.SE = 1.0;
  c.NU = {1.0};
  c.J = {1.0};
  c.NS = c.NCV = c.NT = c.NQ = c.NTH = c.RU = c.RV = 1;
  const double f = std::exp(-0.5) / std::sqrt(6.283185308);
  for (const CallResult& r : {run_full(c, Impl::engine), run_reduced(c, Impl::engine)}) {
    ASSERT_EQ(r.flag, 0);
    EXPECT_EQ(r.console, "0\n0\n0\n");
    auto out = [&](const char* name) { return output(r, name); };
    EXPECT_NEAR(out("LIK")[0], f, 1e-15);
    EXPECT_NEAR(f, 0.2419707245, 1e-10);
    EXPECT_DOUBLE_EQ(out("SBB")[0], 1.0);
    EXPECT_DOUBLE_EQ(out("SBX")[0], 3.0);
    EXPECT_DOUBLE_EQ(out("SRSS")[0], 1.0);
    for (const char* zero : {"SUU", "SVV", "EU", "EV", "EUU", "EVV"}) EXPECT_EQ(out(zero)[0], 0.0) << zero;
  }
}

}  // namespace
}  // namespace qs::test

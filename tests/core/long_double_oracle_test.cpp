// The long double oracle of the log-scale cores, checked where it can be: against the
// straightforward passes wherever their natural-scale likelihoods are well inside the double
// range, and against the closed form of observations at lo beyond that range.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/reference/quadstats_reference.h"
#include "engine_case.h"
#include "engine_shapes.h"
#include "log_case.h"
#include "long_double_oracle.h"

namespace qs::test {
namespace {

// Natural-scale likelihoods that the double passes compute to full relative precision: all
// within [1e-290, 1e290] (NQ = 0 gives exact zeros, whose logarithms are compared too).
bool natural_scale_is_accurate(const CallResult& natural, int NQ) {
  if (natural.flag != 0) return true;
  for (double v : named(natural, "LIK"))
    if (NQ > 0 && !(v >= 1e-290 && v <= 1e290)) return false;
  return true;
}

class OracleShapes : public testing::TestWithParam<ShapeCase> {};

TEST_P(OracleShapes, MatchesTheStraightforwardPassesInTheNaturalRange) {
  const ShapeCase& sc = GetParam();
  bool compared = false;
  for (bool reduced : {false, true})
    for (int seed = 1; seed <= sc.seeds; ++seed) {
      const EngineCase c = random_case(sc.shape, (reduced ? 2000 : 1000) + seed, reduced);
      const std::string label = std::string(sc.name) + (reduced ? " reduced" : " full") +
                                " seed " + std::to_string(seed);
      const CallResult natural =
          reduced ? run_reduced(c, Impl::reference) : run_full(c, Impl::reference);
      if (!natural_scale_is_accurate(natural, c.NQ)) continue;
      const OracleResult oracle = reduced ? long_double_reduced(c) : long_double_full(c);
      EXPECT_TRUE(oracle.in_range || c.NQ == 0) << label;
      expect_log_outputs_near(oracle.call, natural, label, 1e-12);
      compared = true;
    }
  EXPECT_TRUE(compared) << sc.name << ": no case inside the natural range";
}

INSTANTIATE_TEST_SUITE_P(Shapes, OracleShapes, testing::ValuesIn(differential_shapes()),
                         [](const testing::TestParamInfo<ShapeCase>& info) {
                           return std::string(info.param.name);
                         });

// k observations at lo in front of a curve of every subject multiply all of the subject's
// densities by one factor: LOGLIK shifts by k (-delta^2 / (2 SE^2) - log(sqrt(SE^2
// 6.283185308))), the node moments stay. With SE = 0.125 that is +1160 (delta = 0) and -6840
// (delta = 0.5) at k = 1000, where the double passes give Inf and 0.
TEST(OracleClosedForm, ObservationsAtLoShiftTheLogLikelihoodBeyondTheDoubleRange) {
  Shape shape;
  shape.noise = 0.125;
  shape.NS = 4;
  shape.max_curves = 2;
  for (bool reduced : {false, true})
    for (double delta : {0.0, 0.5}) {
      EngineCase base = random_case(shape, reduced ? 41 : 42, reduced);
      base.SE = 0.125;
      const EngineCase start = with_observations_at_lo(base, 0, delta);
      const OracleResult at0 = reduced ? long_double_reduced(start) : long_double_full(start);
      ASSERT_TRUE(at0.in_range);
      for (int k : {300, 1000}) {
        const std::string label = std::string(reduced ? "reduced" : "full") + " delta " +
                                  std::to_string(delta) + " k " + std::to_string(k);
        const EngineCase c = with_observations_at_lo(base, k, delta);
        const OracleResult got = reduced ? long_double_reduced(c) : long_double_full(c);
        ASSERT_EQ(got.call.flag, 0) << label;
        EXPECT_TRUE(got.in_range) << label;
        const double shift = closed_form_shift(c, k, delta);
        if (k == 1000) {
          EXPECT_GT(std::fabs(shift), 1000.0) << label;
        }
        const std::vector<double>& l0 = named(at0.call, "LOGLIK");
        const std::vector<double>& lk = named(got.call, "LOGLIK");
        for (int s = 0; s < c.NS; ++s) {
          const double expected = l0[std::size_t(s)] + (c.J[std::size_t(s)] >= 1.0 ? shift : 0.0);
          EXPECT_NEAR(lk[std::size_t(s)], expected, 1e-12 * std::fabs(expected))
              << label << " s " << s;
        }
        for (const char* name : {"SUU", "SVV", "EU", "EV", "EUU", "EVV"}) {
          const std::vector<double>& want = named(at0.call, name);
          const std::vector<double>& have = named(got.call, name);
          double scale = 0.0;
          for (double v : want) scale = std::max(scale, std::fabs(v));
          for (std::size_t i = 0; i < want.size(); ++i)
            EXPECT_NEAR(have[i], want[i], 1e-13 * scale) << label << " " << name << "[" << i << "]";
        }
      }
    }
}

}  // namespace
}  // namespace qs::test

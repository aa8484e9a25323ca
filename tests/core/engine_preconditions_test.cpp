// The sanitizer build checks the engine's preconditions on entry: a caller that skips one of
// the gateway's checks aborts with a message naming the violated condition, before anything
// is read out of bounds. (Other builds trust the gateways; the test is skipped there.)

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "core/quadstats.h"
#include "engine_case.h"

namespace qs::test {
namespace {

struct Violation {
  const char* name;
  void (*edit)(EngineCase&);
  const char* message;  // regular expression of the abort message
};

const Violation kViolations[] = {
    {"NM_not_NK_plus_OR", [](EngineCase& c) { c.NM -= 1; }, "NM = NK \\+ OR"},
    {"order_zero",
     [](EngineCase& c) {
       c.OR = 0;
       c.NM = c.NK;
     },
     "OR >= 1"},
    {"negative_count", [](EngineCase& c) { c.KD = -1; }, "every count >= 0"},
    {"curves_past_NCV", [](EngineCase& c) { c.J[0] += double(c.NCV) + 1.0; },
     "curve counts in J add up to at most NCV"},
    {"observations_past_NT", [](EngineCase& c) { c.NU[0] += double(c.NT) + 1.0; },
     "observation counts of the curves reached add up to at most NT"},
    {"negative_integer_part", [](EngineCase& c) { c.NU[0] = -1.0; }, "integer parts of NU"},
    {"subject_rows_short", [](EngineCase& c) { c.RU = c.NTH + c.KC - 1; }, "U.rows >= NTH \\+ KC"},
    {"zero_SE", [](EngineCase& c) { c.SE = 0.0; }, "SE\\^2 != 0"},
    {"SE_square_underflows", [](EngineCase& c) { c.SE = 1e-170; }, "SE\\^2 != 0"},
};

void PrintTo(const Violation& v, std::ostream* os) { *os << v.name; }

class EnginePreconditions : public testing::TestWithParam<Violation> {};

TEST_P(EnginePreconditions, ViolationAbortsWithItsMessage) {
#ifndef QS_CHECK_PRECONDITIONS
  GTEST_SKIP() << "preconditions are checked in the sanitizer build only";
#else
  const Violation& v = GetParam();
  Shape shape;
  shape.KC = 2;
  shape.KD = 1;
  shape.fractional_counts = false;
  EngineCase c = random_case(shape, 31, false);
  ASSERT_FALSE(c.J.empty());
  ASSERT_FALSE(c.NU.empty());
  EXPECT_EQ(run_full(c, Impl::engine, 1).flag, 0) << "the unedited case is valid";
  v.edit(c);
  // Outputs large enough for any edit, so only the check can stop the call.
  std::vector<double> big(1 << 16);
  int flag = 0;
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  EXPECT_DEATH(quadstats(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
                         c.THETA0.data(), c.M.data(), c.C.data(), c.D.data(), c.SE, c.NU.data(),
                         c.J.data(), c.NS, c.NCV, c.NT, c.NQ, c.NQ * c.NQ, c.KC, c.KD, c.NTH, c.NM,
                         c.RU, c.RV, big.data(), big.data(), big.data(), big.data(), big.data(),
                         big.data(), big.data(), big.data(), big.data(), big.data(), big.data(),
                         big.data(), big.data(), big.data(), flag, 1),
               std::string("precondition violated: .*") + v.message)
      << v.name;
#endif
}

INSTANTIATE_TEST_SUITE_P(Violations, EnginePreconditions, testing::ValuesIn(kViolations),
                         [](const testing::TestParamInfo<Violation>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qs::test

// Rejected knot sequences: the flag, the "0" lines of the evaluations before the failing one
// and the rejection line, against the straightforward passes; and the choice of the failing
// pair and its message from given knot rows.

#include <gtest/gtest.h>

#include <ostream>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/knot_failure.h"
#include "engine_case.h"
#include "splines/jupp2.h"

namespace qs::test {
namespace {

struct FailureCase {
  const char* name;
  void (*edit)(EngineCase&);  // applied to a case with RNG = (1, 3), NTH >= 1, NQ = 3
  int expected_flag;
};

// Its name, for the test lists.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

// A gap ratio exp(800) overflows: the first knot falls on lo. exp(40) alone leaves the first
// knot within one rounding of lo = 1, so two 20s fail only where they meet.
const FailureCase kFailures[] = {
    {"curve_node_at_first_subject_node", [](EngineCase& c) { c.V[std::size_t(2 * c.RV)] = 800.0; }, 1},
    {"subject_node_later", [](EngineCase& c) { c.U[std::size_t(2 * c.RU)] = 800.0; }, 1},
    {"single_pair_later", [](EngineCase& c) {
       c.U[std::size_t(1 * c.RU)] = 20.0;
       c.V[std::size_t(2 * c.RV)] = 20.0;
     }, 1},
    {"mean_knots", [](EngineCase& c) { c.THETA0[0] = 800.0; }, 1},
    {"mean_knots_but_no_curve_visited", [](EngineCase& c) {
       c.THETA0[0] = 800.0;
       for (double& j : c.J) j = 0.0;
     }, 0},
    {"bad_pair_but_no_nodes", [](EngineCase& c) {
       c.U[0] = 800.0;
       c.NQ = 0;
     }, 0},
    {"first_curve_empty", [](EngineCase& c) {
       c.U[std::size_t(1 * c.RU)] = 800.0;
       c.J.insert(c.J.begin(), 1.0);
       c.NU.insert(c.NU.begin(), 0.0);
       c.NS += 1;
       c.NCV += 1;
     }, 1},
};

EngineCase failure_base(std::uint64_t seed, bool reduced) {
  Shape shape;
  shape.NQ = 3;
  shape.NTH = 2;
  shape.NS = 4;
  EngineCase c = random_case(shape, seed, reduced);
  c.RNG = {1.0, 3.0};
  for (double& t : c.T) t = 1.0 + std::fmod(std::fabs(t) * 7.3, 2.0);
  return c;
}

class EngineFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(EngineFailure, FlagAndConsoleLinesMatchTheStraightforwardPasses) {
  const FailureCase& fc = GetParam();
  for (bool reduced : {false, true}) {
    EngineCase c = failure_base(reduced ? 77 : 78, reduced);
    fc.edit(c);
    const std::string label = std::string(fc.name) + (reduced ? " reduced" : " full");
    const CallResult ref = reduced ? run_reduced(c, Impl::reference) : run_full(c, Impl::reference);
    const CallResult fast = reduced ? run_reduced(c, Impl::engine) : run_full(c, Impl::engine);
    EXPECT_EQ(ref.flag, fc.expected_flag) << label;
    expect_agree(fast, ref, label);
    if (fast.flag == 1) {
      EXPECT_NE(fast.console.find(" Knots outside range in HWARPINV\n"), std::string::npos) << label;
      // LIK is zeroed by the set-up; nothing after it is touched.
      for (std::size_t k = 0; k < fast.names.size(); ++k) {
        if (fast.names[k] == "LIK") {
          for (double v : fast.outputs[k]) EXPECT_EQ(v, 0.0) << label;
        } else {
          for (double v : fast.outputs[k]) EXPECT_TRUE(std::isnan(v)) << label << " " << fast.names[k];
        }
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Rejections, EngineFailure, testing::ValuesIn(kFailures),
                         [](const testing::TestParamInfo<FailureCase>& info) {
                           return std::string(info.param.name);
                         });

// The line count itself: pair (a, b) failing after `visited` curves per subject node.
TEST(EngineFailureCount, ZeroLinesBeforeTheFirstFailingEvaluation) {
  EngineCase c = failure_base(79, false);
  c.U[std::size_t(1 * c.RU)] = 800.0;  // pairs (2, .) fail: a* = 1, b* = 0 (zero-based)
  int visited = 0;
  for (double j : c.J) visited += static_cast<int>(j);
  ASSERT_GT(visited, 0);
  const CallResult r = run_full(c, Impl::engine);
  std::string expected;
  for (int i = 0; i < 1 * visited * c.NQ + 0; ++i) expected += "0\n";
  expected += " Knots outside range in HWARPINV\n";
  EXPECT_EQ(r.flag, 1);
  EXPECT_EQ(r.console, expected);
}

// Given knot rows (npair x nth, leading dimension npair) and mean knots on (0, 10).
struct RowCase {
  const char* name;
  int NQ;
  std::vector<std::vector<double>> rows;  // one knot row per pair, p = a NQ + b
  std::vector<double> kmean;
  std::int64_t pair;
  KnotCheck check;
  const char* message;
};

// Its name, for the test lists.
void PrintTo(const RowCase& c, std::ostream* os) { *os << c.name; }

const double kNaN = std::numeric_limits<double>::quiet_NaN();

const RowCase kRows[] = {
    {"all_pass", 2, {{2, 5}, {3, 6}, {2, 2}, {1, 9}}, {4, 6}, -1, KnotCheck::ok, ""},
    {"individual_out_of_range_third_pair", 2, {{2, 5}, {3, 6}, {0, 2}, {1, 9}}, {4, 6}, 2,
     KnotCheck::out_of_range, " Knots outside range in HWARPINV"},
    {"knot_on_hi", 2, {{2, 5}, {3, 10}, {2, 3}, {1, 9}}, {4, 6}, 1, KnotCheck::out_of_range,
     " Knots outside range in HWARPINV"},
    {"individual_decreasing", 3, {{2, 5}, {3, 6}, {2, 3}, {1, 9}, {4, 4}, {6, 5}, {1, 2}, {1, 2}, {1, 2}},
     {4, 6}, 5, KnotCheck::individual_not_monotone,
     " Individual knot sequence not monotone increasing in HWARPINV"},
    {"mean_decreasing", 2, {{2, 5}, {3, 6}, {2, 3}, {1, 9}}, {6, 4}, 0, KnotCheck::mean_not_monotone,
     " Mean knot sequence not monotone increasing in HWARPINV"},
    {"range_before_order", 2, {{6, 5}, {3, 6}, {2, 3}, {1, 9}}, {6, 11}, 0, KnotCheck::out_of_range,
     " Knots outside range in HWARPINV"},
    {"individual_order_before_mean_order", 2, {{6, 5}, {3, 6}, {2, 3}, {1, 9}}, {6, 4}, 0,
     KnotCheck::individual_not_monotone,
     " Individual knot sequence not monotone increasing in HWARPINV"},
    {"nan_knots_pass", 2, {{kNaN, 5}, {3, kNaN}, {2, 3}, {1, 9}}, {4, 6}, -1, KnotCheck::ok, ""},
};

class KnotRows : public testing::TestWithParam<RowCase> {};

TEST_P(KnotRows, FirstFailingPairAndItsMessage) {
  const RowCase& rc = GetParam();
  const std::size_t npair = rc.rows.size();
  const int nth = static_cast<int>(rc.kmean.size());
  std::vector<double> knode(npair * std::size_t(nth));
  for (std::size_t p = 0; p < npair; ++p)
    for (int i = 0; i < nth; ++i) knode[std::size_t(i) * npair + p] = rc.rows[p][std::size_t(i)];
  const PairFailure f = first_failing_row(knode.data(), npair, nth, rc.kmean.data(), 0.0, 10.0);
  EXPECT_EQ(f.pair, rc.pair) << rc.name;
  EXPECT_EQ(f.check, rc.check) << rc.name;
  EXPECT_EQ(std::string(hwarp_message(f.check)), rc.message) << rc.name;
  // "0" lines: a* (curves visited per subject node) NQ + b*
  if (f.pair >= 0) {
    const std::int64_t a = f.pair / rc.NQ, b = f.pair % rc.NQ;
    EXPECT_EQ(evaluations_before(f, rc.NQ, 7), a * 7 * rc.NQ + b) << rc.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, KnotRows, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<RowCase>& info) {
                           return std::string(info.param.name);
                         });


// The pairs' knot rows formed a block at a time give the failure that the whole THP matrix
// of the straightforward set-up gives: two gap ratios exp(20) fail only at the pair where
// they meet (on (1, 3)), placed at either side of a block boundary and at the ends.
struct PairAt {
  const char* name;
  int a, b;  // zero-based failing pair, a < 0: none
};

// Its name, for the test lists.
void PrintTo(const PairAt& c, std::ostream* os) { *os << c.name; }

const PairAt kPairsAt[] = {
    {"none", -1, -1},        {"first", 0, 0},        {"end_of_first_block", 25, 23},
    {"start_of_second", 25, 24}, {"last", 39, 39},
};

class FailingPair : public testing::TestWithParam<PairAt> {};

TEST_P(FailingPair, KnotsFormedPerBlockAgreeWithTheWholeMatrix) {
  const PairAt& at = GetParam();
  const int NQ = 40, nth = 3;
  const double lo = 1.0, hi = 3.0;
  std::mt19937_64 rng(808);
  std::normal_distribution<double> normal(0.0, 0.3);
  std::vector<double> U(std::size_t{NQ * nth}), V(U.size()), theta0(std::size_t{nth}), kmean(theta0);
  for (double& v : U) v = normal(rng);
  for (double& v : V) v = normal(rng);
  for (double& v : theta0) v = normal(rng);
  if (at.a >= 0) {
    U[std::size_t(at.a * nth)] = 20.0;
    V[std::size_t(at.b * nth)] = 20.0;
  }
  int ierr = 0;
  jupp2(theta0.data(), lo, hi, "inverse", kmean.data(), ierr, 1, nth);
  const std::size_t npair = std::size_t(NQ * NQ);
  std::vector<double> thp(npair * nth), knode(thp.size());
  for (std::size_t p = 0; p < npair; ++p)
    for (int i = 0; i < nth; ++i)
      thp[std::size_t(i) * npair + p] = (U[(p / NQ) * nth + std::size_t(i)] + theta0[std::size_t(i)]) +
                                        V[(p % NQ) * nth + std::size_t(i)];
  jupp2(thp.data(), lo, hi, "inverse", knode.data(), ierr, static_cast<int>(npair), nth);
  const PairFailure whole = first_failing_row(knode.data(), npair, nth, kmean.data(), lo, hi);
  const PairFailure blocks = first_failing_pair(
      NodeMatrix{.data = U.data(), .ld = nth, .rows = nth, .cols = NQ},
      NodeMatrix{.data = V.data(), .ld = nth, .rows = nth, .cols = NQ}, theta0.data(), nth,
      kmean.data(), lo, hi);
  EXPECT_EQ(whole.pair, at.a < 0 ? -1 : at.a * NQ + at.b) << at.name << ": the case itself";
  EXPECT_EQ(blocks.pair, whole.pair) << at.name;
  EXPECT_EQ(blocks.check, whole.check) << at.name;
}

INSTANTIATE_TEST_SUITE_P(Pairs, FailingPair, testing::ValuesIn(kPairsAt),
                         [](const testing::TestParamInfo<PairAt>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qs::test

// The shared call checks on plain argument descriptions, as a host binding without mxArrays
// uses them: the checked call a binding passes to the core, the messages that only the core's
// outcome decides, and the identifiers and names of each module.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "mex/call_checks.h"

namespace qs::checks {
namespace {

// A real double argument of the given shape over `values` (rows * columns of them).
Arg arg(std::uint64_t rows, std::uint64_t columns, const std::vector<double>& values) {
  return {.real_double = true, .rows = rows, .columns = columns,
          .data = values.empty() ? nullptr : values.data()};
}

// The data set: 2 subjects with 2 and 1 curves of 2, 1 and 1 observations (NT = 4); NK = 1,
// OR = 2 (NM = 3); NTH = 1; NQ = 2; full model KC = 1, KD = 2 with U 3 x 2 and V 4 x 3.
struct Data {
  std::vector<double> T{0.1, 0.5, 0.3, 0.7}, X{1, 2, 3, 4}, RNG{0, 1}, NKV{0}, ORV{0, 0};
  std::vector<double> U = std::vector<double>(6, 0.1), V = std::vector<double>(12, 0.2);
  std::vector<double> THETA0{0.3}, M{1, 2, 3}, C{1, 1, 1}, D{1, 1, 1, 2, 2, 2};
  std::vector<double> SE{0.5}, NU{2, 1, 1}, J{2, 1};
  std::vector<Arg> full() const {
    return {arg(1, 4, T), arg(4, 1, X), arg(1, 2, RNG),    arg(1, 1, NKV), arg(1, 2, ORV),
            arg(3, 2, U), arg(4, 3, V), arg(1, 1, THETA0), arg(3, 1, M),   arg(3, 1, C),
            arg(3, 2, D), arg(1, 1, SE), arg(1, 3, NU),    arg(2, 1, J)};
  }
  std::vector<Arg> reduced() const {
    return {arg(1, 4, T), arg(4, 1, X), arg(1, 2, RNG),    arg(1, 1, NKV), arg(1, 2, ORV),
            arg(1, 2, U), arg(2, 3, V), arg(1, 1, THETA0), arg(3, 1, M),   arg(1, 1, SE),
            arg(1, 3, NU), arg(2, 1, J)};
  }
};

TEST(CallChecks, CheckedCallCarriesTheDataAndEveryCountOfTheCore) {
  const Data d;
  for (const ModuleDesc* module : {&kQuadstats, &kQuadstatsLog}) {
    CallData c;
    const std::vector<Arg> args = d.full();
    ASSERT_FALSE(check_inputs(*module, args.data(), c)) << module->module;
    EXPECT_EQ(c.T, d.T.data());
    EXPECT_EQ(c.C, d.C.data());
    EXPECT_EQ(c.D, d.D.data());
    EXPECT_EQ(c.J, d.J.data());
    EXPECT_EQ(c.SE, 0.5);
    const std::vector<int> got{c.NT, c.NK, c.OR, c.NQ, c.NQ2, c.RU, c.RV,
                               c.NTH, c.NM, c.KC, c.KD, c.NCV, c.NS};
    EXPECT_EQ(got, (std::vector<int>{4, 1, 2, 2, 4, 3, 4, 1, 3, 1, 2, 3, 2})) << module->module;
  }
  // The reduced model reads the nodes as NTH x NQ: RU = RV = NTH, no amplitude inputs.
  for (const ModuleDesc* module : {&kQuadstats0, &kQuadstats0Log}) {
    CallData c;
    const std::vector<Arg> args = d.reduced();
    ASSERT_FALSE(check_inputs(*module, args.data(), c)) << module->module;
    EXPECT_EQ(c.U, d.U.data());
    EXPECT_EQ(c.C, nullptr);
    EXPECT_EQ(c.D, nullptr);
    const std::vector<int> got{c.NT, c.NK, c.OR, c.NQ, c.NQ2, c.RU, c.RV,
                               c.NTH, c.NM, c.KC, c.KD, c.NCV, c.NS};
    EXPECT_EQ(got, (std::vector<int>{4, 1, 2, 2, 4, 1, 1, 1, 3, 0, 0, 3, 2})) << module->module;
  }
}

// An argument of more than two dimensions counts every trailing dimension as columns: a
// 1 x 1 x 2 SE is not a scalar.
TEST(CallChecks, TrailingDimensionsAreColumns) {
  const Data d;
  std::vector<Arg> args = d.full();
  const std::vector<double> two{0.5, 0.5};
  args[full::SE] = arg(1, 2, two);
  CallData c;
  const Failure f = check_inputs(kQuadstatsLog, args.data(), c);
  EXPECT_STREQ(f.id, "quadstats_log:inputNotScalar");
  EXPECT_STREQ(f.text, "Input SE must be a scalar.");
}

TEST(CallChecks, OutputNamesAndShapesOfEveryModule) {
  const Data d;
  struct Case {
    const ModuleDesc* module;
    std::vector<std::string> names;
    std::vector<std::vector<std::uint64_t>> dims;
  } cases[] = {
      {&kQuadstats,
       {"SUU", "SVV", "SBB", "SBX", "SRSS", "SBBC", "SBRC", "SBBD", "SBRD", "LIK", "EU", "EV",
        "EUU", "EVV"},
       {{3, 3}, {4, 4}, {3, 3}, {3, 1}, {1, 1}, {3, 3, 1}, {3, 1}, {3, 3, 2}, {3, 2}, {2, 1},
        {2, 3}, {3, 4}, {3, 3, 2}, {4, 4, 3}}},
      {&kQuadstatsLog,
       {"SUU", "SVV", "SBB", "SBX", "SRSS", "SBBC", "SBRC", "SBBD", "SBRD", "LOGLIK", "EU", "EV",
        "EUU", "EVV"},
       {{3, 3}, {4, 4}, {3, 3}, {3, 1}, {1, 1}, {3, 3, 1}, {3, 1}, {3, 3, 2}, {3, 2}, {2, 1},
        {2, 3}, {3, 4}, {3, 3, 2}, {4, 4, 3}}},
      {&kQuadstats0,
       {"SUU", "SVV", "SBB", "SBX", "SRSS", "LIK", "EU", "EV", "EUU", "EVV"},
       {{1, 1}, {1, 1}, {3, 3}, {3, 1}, {1, 1}, {2, 1}, {2, 1}, {3, 1}, {1, 1, 2}, {1, 1, 3}}},
      {&kQuadstats0Log,
       {"SUU", "SVV", "SBB", "SBX", "SRSS", "LOGLIK", "EU", "EV", "EUU", "EVV"},
       {{1, 1}, {1, 1}, {3, 3}, {3, 1}, {1, 1}, {2, 1}, {2, 1}, {3, 1}, {1, 1, 2}, {1, 1, 3}}},
  };
  for (const Case& c : cases) {
    const std::vector<Arg> args = c.module->model == Model::full ? d.full() : d.reduced();
    CallData call;
    ASSERT_FALSE(check_inputs(*c.module, args.data(), call));
    ASSERT_EQ(c.module->outputs.size(), c.names.size()) << c.module->module;
    for (std::size_t k = 0; k < c.names.size(); ++k) {
      EXPECT_EQ(c.module->outputs[k], c.names[k]) << c.module->module << " output " << k + 1;
      const OutputShape s = output_shape(*c.module, call, static_cast<int>(k));
      const std::vector<std::uint64_t> got(s.dims, s.dims + s.ndims);
      EXPECT_EQ(got, c.dims[k]) << c.module->module << " " << c.names[k];
    }
  }
}

TEST(CallChecks, CountMessagesNameEachModulesCounts) {
  struct Case {
    const ModuleDesc* module;
    int nlhs, nrhs;
    const char* id;
    const char* text;
  } cases[] = {
      {&kQuadstats, 14, 13, "quadstats:nrhs", "14 inputs required."},
      {&kQuadstatsLog, 14, 12, "quadstats_log:nrhs", "14 inputs required."},
      {&kQuadstatsLog, 10, 14, "quadstats_log:nlhs", "14 outputs required."},
      {&kQuadstats0, 14, 12, "quadstats0:nlhs", "10 outputs required."},
      {&kQuadstats0Log, 10, 14, "quadstats0_log:nrhs", "12 inputs required."},
      {&kQuadstats0Log, 14, 12, "quadstats0_log:nlhs", "10 outputs required."},
  };
  for (const Case& c : cases) {
    const Failure f = check_counts(*c.module, c.nlhs, c.nrhs);
    EXPECT_STREQ(f.id, c.id);
    EXPECT_STREQ(f.text, c.text);
  }
  EXPECT_FALSE(check_counts(kQuadstats0Log, 10, 12));
}

TEST(CallChecks, MessagesOfTheCoreOutcomeNameTheModule) {
  struct Case {
    Failure failure;
    const char* id;
    const char* text;
  } cases[] = {
      {outcome_failure(kQuadstats, {.flag = 1, .rejection = {}}), "quadstats:errorFlag",
       "QUADSTATS is returning an error flag."},
      {outcome_failure(kQuadstats0, {.flag = 1, .rejection = {}}), "quadstats0:errorFlag",
       "QUADSTATS0 is returning an error flag."},
      {fault_failure(kQuadstatsLog, CoreFault::out_of_memory), "quadstats_log:outOfMemory",
       "Out of memory: QUADSTATS_LOG could not allocate its scratch arrays."},
      {fault_failure(kQuadstats0Log, CoreFault::out_of_memory), "quadstats0_log:outOfMemory",
       "Out of memory: QUADSTATS0_LOG could not allocate its scratch arrays."},
      {fault_failure(kQuadstats0, CoreFault::no_resource), "quadstats0:coreFailure",
       "QUADSTATS0 could not run: a system resource was not available."},
      {fault_failure(kQuadstatsLog, CoreFault::no_resource), "quadstats_log:coreFailure",
       "QUADSTATS_LOG could not run: a system resource was not available."},
  };
  for (const Case& c : cases) {
    EXPECT_STREQ(c.failure.id, c.id);
    EXPECT_STREQ(c.failure.text, c.text);
  }
  EXPECT_FALSE(outcome_failure(kQuadstats, {.flag = 0, .rejection = {}}));
  EXPECT_FALSE(outcome_failure(kQuadstats0Log, {.flag = 0, .rejection = {}}));
}

// A log-scale module says which knot sequence failed, which check, and what to check.
TEST(CallChecks, RejectedKnotSequenceIsNamedWithTheFailedCheck) {
  const auto rejected = [](bool mean, int a, int b, KnotCheck check) {
    return CoreOutcome{.flag = 1,
                       .rejection = {.rejected = true, .mean = mean, .a = a, .b = b,
                                     .check = check}};
  };
  struct Case {
    const ModuleDesc* module;
    CoreOutcome outcome;
    const char* id;
    const char* text;
  } cases[] = {
      {&kQuadstatsLog, rejected(true, 0, 0, KnotCheck::out_of_range),
       "quadstats_log:knotsRejected",
       "The mean knot sequence (from THETA0) was rejected: a knot lies on or outside the time "
       "range RNG. Check that THETA0 is finite and of moderate size, and that RNG(1) < RNG(2)."},
      {&kQuadstats0Log, rejected(true, 0, 0, KnotCheck::individual_not_monotone),
       "quadstats0_log:knotsRejected",
       "The mean knot sequence (from THETA0) was rejected: its knots are not in increasing "
       "order. Check that THETA0 is finite and of moderate size, and that RNG(1) < RNG(2)."},
      {&kQuadstatsLog, rejected(false, 2, 3, KnotCheck::out_of_range),
       "quadstats_log:knotsRejected",
       "The knot sequence of subject node 2 with curve node 3 was rejected: a knot lies on or "
       "outside the time range RNG. Check that THETA0 + U(1:NTH, 2) + V(1:NTH, 3) is finite and "
       "of moderate size, and that RNG(1) < RNG(2)."},
      {&kQuadstats0Log, rejected(false, 12, 1, KnotCheck::individual_not_monotone),
       "quadstats0_log:knotsRejected",
       "The knot sequence of subject node 12 with curve node 1 was rejected: its knots are not "
       "in increasing order. Check that THETA0 + U(1:NTH, 12) + V(1:NTH, 1) is finite and of "
       "moderate size, and that RNG(1) < RNG(2)."},
      {&kQuadstatsLog, rejected(false, 1, 1, KnotCheck::mean_not_monotone),
       "quadstats_log:knotsRejected",
       "The knot sequence of subject node 1 with curve node 1 was rejected: the mean knots are "
       "not in increasing order. Check that THETA0 + U(1:NTH, 1) + V(1:NTH, 1) is finite and of "
       "moderate size, and that RNG(1) < RNG(2)."},
  };
  for (const Case& c : cases) {
    const Failure f = outcome_failure(*c.module, c.outcome);
    EXPECT_STREQ(f.id, c.id);
    EXPECT_STREQ(f.text, c.text);
  }
}

}  // namespace
}  // namespace qs::checks

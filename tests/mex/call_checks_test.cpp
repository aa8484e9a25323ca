// The shared call checks on plain argument descriptions, as a host binding without mxArrays
// uses them: the checked call a binding passes to the core, the messages that only the core's
// outcome decides, and the identifiers and names of each module.

#include "mex/call_checks.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace qs::checks {
namespace {

// A real double argument of the given shape over `values` (rows * columns of them).
Arg arg(std::uint64_t rows, std::uint64_t columns, const std::vector<double>& values) {
  // data() of an empty vector need not be null, so null is set explicitly. The Arg only borrows
  // the values, which must outlive it.
  return {.real_double = true,
          .rows = rows,
          .columns = columns,
          .data = values.empty() ? nullptr : values.data()};
}

// The data set: 2 subjects with 2 and 1 curves of 2, 1 and 1 observations (NT = 4); NK = 1,
// OR = 2 (NM = 3); NTH = 1; NQ = 2; full model KC = 1, KD = 2 with U 3 x 2 and V 4 x 3.
struct Data {
  // The lengths fit together: M has NK + OR = 1 + 2 = 3 entries, NU sums to the 4 observations (2
  // + 1 + 1), and J sums to the 3 curves (2 + 1).
  std::vector<double> T{0.1, 0.5, 0.3, 0.7}, X{1, 2, 3, 4}, RNG{0, 1}, NKV{0}, ORV{0, 0};
  // V has 3 columns while U has 2. With NQ expected to be 2, the tests also show that the columns
  // of V do not set it.
  std::vector<double> U = std::vector<double>(6, 0.1), V = std::vector<double>(12, 0.2);
  std::vector<double> THETA0{0.3}, M{1, 2, 3}, C{1, 1, 1}, D{1, 1, 1, 2, 2, 2};
  std::vector<double> SE{0.5}, NU{2, 1, 1}, J{2, 1};
  // The position in the list is the argument slot. Each Arg points into this object, so the Data
  // must stay alive as long as the list or a CallData filled from it is in use.
  std::vector<Arg> full() const {
    return {arg(1, 4, T), arg(4, 1, X),  arg(1, 2, RNG),    arg(1, 1, NKV), arg(1, 2, ORV),
            arg(3, 2, U), arg(4, 3, V),  arg(1, 1, THETA0), arg(3, 1, M),   arg(3, 1, C),
            arg(3, 2, D), arg(1, 1, SE), arg(1, 3, NU),     arg(2, 1, J)};
  }
  // Reuses the buffers of the full model under smaller shapes: U reads 2 of its 6 values and V 6
  // of its 12. V is given 2 rows although NTH = 1, so that its row count differs from the RV = 1
  // expected below.
  std::vector<Arg> reduced() const {
    return {arg(1, 4, T),   arg(4, 1, X),  arg(1, 2, RNG), arg(1, 1, NKV),
            arg(1, 2, ORV), arg(1, 2, U),  arg(2, 3, V),   arg(1, 1, THETA0),
            arg(3, 1, M),   arg(1, 1, SE), arg(1, 3, NU),  arg(2, 1, J)};
  }
};

TEST(CallChecks, CheckedCallCarriesTheDataAndEveryCountOfTheCore) {
  const Data d;
  for (const ModuleDesc* module : {&kQuadstats, &kQuadstatsLog}) {
    CallData c;
    const std::vector<Arg> args = d.full();
    // A Failure converts to true when there is something to report, so false here means that the
    // inputs were accepted and c is filled.
    ASSERT_FALSE(check_inputs(*module, args.data(), c)) << module->module;
    // Comparing addresses, not values, shows that the call refers to the caller's arrays and holds
    // no copies.
    EXPECT_EQ(c.T, d.T.data());
    EXPECT_EQ(c.C, d.C.data());
    EXPECT_EQ(c.D, d.D.data());
    EXPECT_EQ(c.J, d.J.data());
    // SE is carried as a number, unlike the arrays around it.
    EXPECT_EQ(c.SE, 0.5);
    const std::vector<int> got{c.NT,  c.NK, c.OR, c.NQ, c.NQ2, c.RU, c.RV,
                               c.NTH, c.NM, c.KC, c.KD, c.NCV, c.NS};
    // In the order of `got`: NT 4, NK 1, OR 2, NQ 2, NQ2 = 2 * 2 = 4, RU 3, RV 4, NTH 1, NM 3, KC
    // 1, KD 2, NCV 3, NS 2.
    EXPECT_EQ(got, (std::vector<int>{4, 1, 2, 2, 4, 3, 4, 1, 3, 1, 2, 3, 2})) << module->module;
  }
  // The reduced model reads the nodes as NTH x NQ: RU = RV = NTH, no amplitude inputs.
  for (const ModuleDesc* module : {&kQuadstats0, &kQuadstats0Log}) {
    CallData c;
    const std::vector<Arg> args = d.reduced();
    ASSERT_FALSE(check_inputs(*module, args.data(), c)) << module->module;
    EXPECT_EQ(c.U, d.U.data());
    // The missing amplitude inputs show up as null pointers here and as KC = KD = 0 in the counts
    // below.
    EXPECT_EQ(c.C, nullptr);
    EXPECT_EQ(c.D, nullptr);
    const std::vector<int> got{c.NT,  c.NK, c.OR, c.NQ, c.NQ2, c.RU, c.RV,
                               c.NTH, c.NM, c.KC, c.KD, c.NCV, c.NS};
    // RU and RV are both 1, taken from NTH; the 2 rows of V do not count.
    EXPECT_EQ(got, (std::vector<int>{4, 1, 2, 2, 4, 1, 1, 1, 3, 0, 0, 3, 2})) << module->module;
  }
}

// An argument of more than two dimensions counts every trailing dimension as columns: a
// 1 x 1 x 2 SE is not a scalar.
TEST(CallChecks, TrailingDimensionsAreColumns) {
  const Data d;
  std::vector<Arg> args = d.full();
  const std::vector<double> two{0.5, 0.5};
  // An Arg has only rows and columns, so the binding has already folded 1 x 1 x 2 into 1 x 2 by
  // the time the check sees it.
  args[full::SE] = arg(1, 2, two);
  CallData c;
  const Failure f = check_inputs(kQuadstatsLog, args.data(), c);
  EXPECT_STREQ(f.id, "quadstats_log:inputNotScalar");
  EXPECT_STREQ(f.text, "Input SE must be a scalar.");
}

// The outputs of each model, by name and shape on the data set (LIK is LOGLIK on the log scale).
TEST(CallChecks, OutputNamesAndShapesOfEveryModule) {
  const Data d;
  using Shape = std::vector<std::uint64_t>;
  // One table serves both models. Its rows follow the output order of the full model, and the
  // reduced model has the same order with the amplitude outputs left out.
  struct Output {
    std::string name;
    Shape full, reduced;  // reduced: empty when the model has no such output
  } outputs[] = {
      {"SUU", {3, 3}, {1, 1}},       {"SVV", {4, 4}, {1, 1}},       {"SBB", {3, 3}, {3, 3}},
      {"SBX", {3, 1}, {3, 1}},       {"SRSS", {1, 1}, {1, 1}},      {"SBBC", {3, 3, 1}, {}},
      {"SBRC", {3, 1}, {}},          {"SBBD", {3, 3, 2}, {}},       {"SBRD", {3, 2}, {}},
      {"LIK", {2, 1}, {2, 1}},       {"EU", {2, 3}, {2, 1}},        {"EV", {3, 4}, {3, 1}},
      {"EUU", {3, 3, 2}, {1, 1, 2}}, {"EVV", {4, 4, 3}, {1, 1, 3}},
  };
  for (const ModuleDesc* module : {&kQuadstats, &kQuadstatsLog, &kQuadstats0, &kQuadstats0Log}) {
    const bool is_full = module->model == Model::full;
    // The log-scale modules are recognised by the way they report a failed core call, not by their
    // name.
    const bool log_scale = module->outcome == Outcome::knots_rejected;
    const std::vector<Arg> args = is_full ? d.full() : d.reduced();
    CallData call;
    ASSERT_FALSE(check_inputs(*module, args.data(), call));
    // Counts only the outputs that this module has. It is therefore the output index in the module
    // and falls behind the table row once a row is skipped: LIK is row 9 but output 5 of the
    // reduced model.
    int k = 0;
    for (const Output& o : outputs) {
      const Shape& want = is_full ? o.full : o.reduced;
      if (want.empty()) continue;
      const std::string name = o.name == "LIK" && log_scale ? "LOGLIK" : o.name;
      // Stops before outputs[k] would be read past the end if the module lists fewer outputs than
      // the table.
      ASSERT_LT(k, static_cast<int>(module->outputs.size())) << module->module;
      EXPECT_EQ(module->outputs[k], name) << module->module << " output " << k + 1;
      const OutputShape s = output_shape(*module, call, k);
      // The comparison is exact, so a trailing dimension of 1 must be kept: SBBC with KC = 1 is
      // {3, 3, 1}, not {3, 3}.
      EXPECT_EQ(Shape(s.dims, s.dims + s.ndims), want) << module->module << " " << name;
      ++k;
    }
    // Catches the opposite mismatch, a module that lists more outputs than the table has for it.
    EXPECT_EQ(k, static_cast<int>(module->outputs.size())) << module->module;
  }
}

TEST(CallChecks, CountMessagesNameEachModulesCounts) {
  struct Case {
    const ModuleDesc* module;
    // Outputs come first, as in check_counts. Each case has exactly one wrong count, so the
    // expected message does not depend on which count is checked first.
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
  // The right counts, 10 outputs and 12 inputs, give an empty Failure.
  EXPECT_FALSE(check_counts(kQuadstats0Log, 10, 12));
}

TEST(CallChecks, MessagesOfTheCoreOutcomeNameTheModule) {
  struct Case {
    // Every Failure is built before the first one is compared, so the test would also notice
    // messages that share one buffer and overwrite each other.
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
  // A flag of 0 is success for both ways of reporting, the plain error flag and the rejected
  // knots.
  EXPECT_FALSE(outcome_failure(kQuadstats, {.flag = 0, .rejection = {}}));
  EXPECT_FALSE(outcome_failure(kQuadstats0Log, {.flag = 0, .rejection = {}}));
}

// A log-scale module says which knot sequence failed, which check, and what to check.
TEST(CallChecks, RejectedKnotSequenceIsNamedWithTheFailedCheck) {
  // Builds the outcome of a rejected call. For the mean sequence, a and b are 0 and do not appear
  // in the message; otherwise they are the subject and curve node numbers, counted from 1 and
  // printed unchanged.
  const auto rejected = [](bool mean, int a, int b, KnotCheck check) {
    return CoreOutcome{
        .flag = 1, .rejection = {.rejected = true, .mean = mean, .a = a, .b = b, .check = check}};
  };
  // `mean` selects the opening words and the advice, while `check` selects the reason between
  // them. The last case proves the two independent by combining an individual sequence with the
  // reason about the mean knots. Node 12 covers a number of two digits.
  struct Case {
    const ModuleDesc* module;
    CoreOutcome outcome;
    const char* id;
    const char* text;
  } cases[] = {
      {&kQuadstatsLog, rejected(true, 0, 0, KnotCheck::out_of_range), "quadstats_log:knotsRejected",
       "The mean knot sequence (from THETA0) was rejected: a knot lies on or outside the time "
       "range RNG. Check that THETA0 is finite and of moderate size, and that RNG(1) < RNG(2)."},
      {&kQuadstats0Log, rejected(true, 0, 0, KnotCheck::mean_not_monotone),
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
    // The knot text comes from log-scale modules only; the plain modules answer the same flag with
    // their errorFlag message, as tested above.
    const Failure f = outcome_failure(*c.module, c.outcome);
    EXPECT_STREQ(f.id, c.id);
    EXPECT_STREQ(f.text, c.text);
  }
}

}  // namespace
}  // namespace qs::checks

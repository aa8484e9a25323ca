// The order of the gateway checks and the messages that only large or combined inputs reach,
// through the host stand-in: when two inputs are wrong the earlier check wins; every size limit
// has its own message; a rejected knot sequence ends the call with the module's message. The
// single faults of every input are in tests/host/bad_input_test.cpp. A failed call leaves no
// array of its own alive and no input written.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"

namespace qs::fixture {
namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Which modules a case runs on. Some checks, such as the row checks of C and D, exist in one model
// only, and the same fault in U can be reported with another identifier and text.
enum class Models { both, full, reduced };

// One call described by its deviations from the base inputs and by the error it must raise. The
// label is only used in failure messages.
struct Case {
  Models models;
  std::string label;
  std::vector<Mod> mods;
  std::string what;  // identifier after the prefix; empty: the call returns
  // Compared as a whole string, so wording and punctuation count; not looked at when what is
  // empty.
  std::string text;
};

// Mods of an input the module does not have (C and D of the reduced model) are left out.
void expect_case(const Module& m, const Case& c) {
  // Dropping absent inputs lets one row serve both models. When a row resizes M, for example, it
  // also resizes C and D so that the full model gets past its row checks, and the reduced model
  // receives M alone.
  std::vector<Mod> mods;
  for (const Mod& mod : c.mods) {
    if (m.has_input(mod.input)) mods.push_back(mod);
  }
  const Inputs inputs = inputs_with(m, mods);
  // Counted after the inputs are built, so they are in both counts and only an array left behind
  // by the call makes a difference.
  const std::size_t live_before = host::live_array_count();
  const Outcome o = call(m, inputs);
  // A case that must succeed ends here: the checks below describe a failed call, while a
  // successful one may still hold its outputs.
  if (c.what.empty()) {
    EXPECT_TRUE(o.r.ok) << c.label << ": [" << o.r.id << "] " << o.r.text;
    return;
  }
  // The added text separates a C++ exception that escaped the gateway from a call that returned
  // without any error.
  EXPECT_TRUE(o.r.host_error) << c.label << ": no host error"
                              << (o.r.foreign_exception ? ", foreign exception " + o.r.text : "");
  // The identifier is put together by the module, so the same row can be used for modules with
  // different prefixes.
  EXPECT_EQ(o.r.id, m.id(c.what)) << c.label;
  EXPECT_EQ(o.r.text, c.text) << c.label;
  EXPECT_EQ(o.r.created, 0u) << c.label << ": arrays of the call alive when the error was raised";
  EXPECT_EQ(o.r.inputs_modified, 0u) << c.label;
  EXPECT_EQ(host::live_array_count(), live_before) << c.label;
}

// For a full module the second test keeps the rows marked full, and for any other module those
// marked reduced. The test for both has to stay: without it such rows compare as not full and
// would run on the reduced modules only.
void expect_cases(const Module& m, const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    if (c.models == Models::both || (c.models == Models::full) == m.full()) expect_case(m, c);
  }
}

// The parameter is the module under test, so each test body runs once per module and picks its
// rows through expect_cases.
class GatewayMessages : public testing::TestWithParam<const Module*> {};

// Two wrong inputs (the base data set has NT = 12, NK = 2, OR = 4, NM = 6, NTH = 2, NQ = 2,
// 4 curves, 2 subjects): the message of the earlier check.
TEST_P(GatewayMessages, FirstFailingCheckWins) {
  // Identifiers shared by many rows. Because two competing faults can have the same identifier, as
  // with T and X both 2x3, the text is what tells which check spoke.
  const std::string vec = "inputNotVector", len = "lengthMismatch", inc = "inconsistent";
  // The row that expects this text also sets J to [3 2], which adds up to 5 curves while NU has 4
  // entries. Getting this message shows that the values of NU are checked before the curve counts
  // are added up.
  const std::string nu = "Input NU must hold finite counts from 0 to 2147483647.";
  // To reach this message M must shrink with ORV: with no ORV entries the consistent length of M
  // is NK + 0 = 2. The row that leaves M at 6 stops earlier, at the inconsistency of M, NK and OR.
  const std::string order = "Input ORV must not be empty (its length is the spline order).";
  // Most rows carry two faults, so exchanging two checks in a gateway shows up as the other
  // fault's message. The last two rows fix the edge of the observation count instead: 3 + 3 + 3 +
  // 4 = 13 exceeds the 12 observations and fails, while 3 + 3 + 3 + 3 = 12 fits. The 100 in fifth
  // place does not matter there, since J reaches four curves only. When adding a row, keep every
  // check before the expected one satisfied.
  expect_cases(
      *GetParam(),
      {
          {Models::both,
           "T and X 2x3",
           {{"T", dbl(2, 3)}, {"X", dbl(2, 3)}},
           vec,
           "Input T must be a vector."},
          {Models::both,
           "T 2x3, X 1x1",
           {{"T", dbl(2, 3)}, {"X", dbl(1, 1)}},
           vec,
           "Input T must be a vector."},
          {Models::both,
           "X short, RNG 2x2",
           {{"X", dbl(1, 11)}, {"RNG", dbl(2, 2)}},
           len,
           "Length(X) must equal length(T)."},
          {Models::both,
           "RNG 1x3, NKV 2x2",
           {{"RNG", dbl(1, 3)}, {"NKV", dbl(2, 2)}},
           len,
           "Length(RNG) must be 2."},
          {Models::both,
           "RNG 1x1, M 1x1",
           {{"RNG", dbl(1, 1)}, {"M", dbl(1, 1)}},
           len,
           "Length(RNG) must be 2."},
          {Models::both,
           "NKV 2x2, ORV 2x2",
           {{"NKV", dbl(2, 2)}, {"ORV", dbl(2, 2)}},
           vec,
           "Input NKV must be a vector."},
          {Models::both,
           "THETA0 2x2, M 2x2",
           {{"THETA0", dbl(2, 2)}, {"M", dbl(2, 2)}},
           vec,
           "Input THETA0 must be a vector."},
          {Models::both,
           "M 1x1, SE 1x2",
           {{"M", dbl(1, 1)}, {"SE", dbl(1, 2)}},
           inc,
           "Inputs M, NK and OR inconsistent."},
          {Models::both,
           "ORV 0x0, M of 6 (consistency before the spline order)",
           {{"ORV", dbl(0, 0)}},
           inc,
           "Inputs M, NK and OR inconsistent."},
          {Models::full,
           "C and D of the wrong rows",
           {{"C", dbl(7, 1)}, {"D", dbl(8, 1)}},
           len,
           "#Rows(C) must equal length(M)."},
          {Models::full,
           "C wrong, SE 0",
           {{"C", dbl(7, 1)}, {"SE", row({0})}},
           len,
           "#Rows(C) must equal length(M)."},
          {Models::both,
           "SE 1x2, NU 2x2",
           {{"SE", dbl(1, 2)}, {"NU", dbl(2, 2)}},
           "inputNotScalar",
           "Input SE must be a scalar."},
          {Models::both,
           "SE 1x2, J 2x2",
           {{"SE", dbl(1, 2)}, {"J", dbl(2, 2)}},
           "inputNotScalar",
           "Input SE must be a scalar."},
          {Models::both,
           "NU 2x2, J 2x2",
           {{"NU", dbl(2, 2)}, {"J", dbl(2, 2)}},
           vec,
           "Input NU must be a vector."},
          {Models::both,
           "J 2x2, SE 0",
           {{"J", dbl(2, 2)}, {"SE", row({0})}},
           vec,
           "Input J must be a vector."},
          {Models::both,
           "J 2x2, NU negative",
           {{"J", dbl(2, 2)}, {"NU", row({-4, 3, 3, 3})}},
           vec,
           "Input J must be a vector."},
          {Models::full,
           "ORV empty, U rows short",
           {{"ORV", dbl(0, 0)},
            {"M", dbl(1, 2)},
            {"C", dbl(2, 1)},
            {"D", dbl(2, 1)},
            {"U", dbl(2, 2)}},
           "emptyOrder",
           order},
          {Models::reduced,
           "ORV empty, U short",
           {{"ORV", dbl(0, 0)}, {"M", dbl(1, 2)}, {"U", dbl(1, 2)}},
           "emptyOrder",
           order},
          {Models::full,
           "U rows short, SE 0",
           {{"U", dbl(2, 2)}, {"SE", row({0})}},
           "nodeRows",
           "#Rows(U) must be at least length(THETA0) + #Columns(C)."},
          {Models::reduced,
           "U short, SE 0",
           {{"U", dbl(1, 2)}, {"SE", row({0})}},
           "nodeSize",
           "Input U must hold at least length(THETA0) x #Columns(U) values."},
          {Models::reduced,
           "U 0x46341, SE 0 (sizes before values)",
           {{"THETA0", dbl(0, 1)}, {"U", dbl(0, 46341)}, {"V", dbl(0, 46341)}, {"SE", row({0})}},
           "tooLarge",
           "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
          {Models::both,
           "SE 0, NU NaN",
           {{"SE", row({0})}, {"NU", row({kNaN, 3, 3, 3})}},
           "zeroSE",
           "Input SE must not be zero."},
          {Models::both,
           "NU NaN, J too many",
           {{"NU", row({kNaN, 3, 3, 3})}, {"J", row({3, 2})}},
           "badCount",
           nu},
          {Models::both,
           "J too many, NU too many",
           {{"J", row({3, 2})}, {"NU", row({4, 4, 4, 4})}},
           "curveCount",
           "Curve counts in J add up to more than length(NU)."},
          {Models::both,
           "NU of the reached curves add up to 13 > 12",
           {{"NU", row({3, 3, 3, 4, 0})}},
           "observationCount",
           "Observation counts in NU add up to more than length(T)."},
          {Models::both,
           "a fifth curve that no subject reaches is not counted",
           {{"NU", row({3, 3, 3, 3, 100})}},
           "",
           ""},
      });
}

// Every array the core indexes has at most 2^31 - 1 elements; each product has its message.
TEST_P(GatewayMessages, EverySizeLimit) {
  // One identifier covers all the products, so only the text shows which limit was hit. A row
  // therefore has to keep the products checked earlier within the limit, or it would meet another
  // message.
  const std::string big = "tooLarge";
  // Takes the product as the message spells it; the rest of the sentence is common to all the
  // limits.
  const auto text = [](const char* what) {
    return std::string("Input sizes too large: ") + what + " must not exceed 2147483647.";
  };
  // The sizes lie just over 2147483647. 46341 squared is 2147488281, whereas 46340 squared still
  // fits; 100000 x 21475 is 2147500000; 10000 squared x 22 is 2200000000; 1000 squared x 2148 is
  // 2148000000. 32769 squared fits by itself and exceeds the limit only when multiplied by the 2
  // entries of THETA0. Dependent inputs change along: M of 21475 needs NKV of 21471 plus the 4 of
  // ORV, and C with 22 columns needs U with 2 + 22 = 24 rows. A zero dimension, as in 46341 x 0,
  // gives a large count without any elements.
  expect_cases(*GetParam(),
               {
                   {Models::both,
                    "length(T) x length(M)",
                    {{"T", dbl(1, 100000)},
                     {"X", dbl(1, 100000)},
                     {"NKV", dbl(1, 21471)},
                     {"M", dbl(1, 21475)},
                     {"C", dbl(21475, 1)},
                     {"D", dbl(21475, 1)}},
                    big,
                    text("length(T) x length(M)")},
                   {Models::both,
                    "length(M)^2",
                    {{"NKV", dbl(1, 46337)},
                     {"M", dbl(1, 46341)},
                     {"C", dbl(46341, 0)},
                     {"D", dbl(46341, 0)}},
                    big,
                    text("length(M)^2")},
                   {Models::full,
                    "length(M)^2 x #Columns(C)",
                    {{"NKV", dbl(1, 9996)},
                     {"M", dbl(1, 10000)},
                     {"C", dbl(10000, 22)},
                     {"D", dbl(10000, 0)},
                     {"U", dbl(24, 2)}},
                    big,
                    text("length(M)^2 x #Columns(C)")},
                   {Models::full,
                    "length(M)^2 x #Columns(D)",
                    {{"NKV", dbl(1, 9996)},
                     {"M", dbl(1, 10000)},
                     {"C", dbl(10000, 0)},
                     {"D", dbl(10000, 22)},
                     {"V", dbl(24, 2)}},
                    big,
                    text("length(M)^2 x #Columns(D)")},
                   {Models::full, "#Rows(U)^2", {{"U", dbl(46341, 0)}}, big, text("#Rows(U)^2")},
                   {Models::full,
                    "#Columns(U)^2",
                    {{"U", dbl(3, 46341)}, {"V", dbl(3, 46341)}},
                    big,
                    text("#Columns(U)^2")},
                   {Models::reduced,
                    "#Columns(U)^2",
                    {{"U", dbl(2, 46341)}, {"V", dbl(2, 46341)}},
                    big,
                    text("#Columns(U)^2")},
                   {Models::full, "#Rows(V)^2", {{"V", dbl(46341, 2)}}, big, text("#Rows(V)^2")},
                   {Models::reduced,
                    "length(THETA0)^2",
                    {{"THETA0", dbl(1, 46341)}, {"U", dbl(46341, 0)}},
                    big,
                    text("length(THETA0)^2")},
                   {Models::full,
                    "#Columns(U)^2 x length(THETA0)",
                    {{"U", dbl(3, 32769)}, {"V", dbl(3, 32769)}},
                    big,
                    text("#Columns(U)^2 x length(THETA0)")},
                   {Models::reduced,
                    "#Columns(U)^2 x length(THETA0)",
                    {{"U", dbl(2, 32769)}, {"V", dbl(2, 32769)}},
                    big,
                    text("#Columns(U)^2 x length(THETA0)")},
                   {Models::full,
                    "length(NU) x #Rows(V)",
                    {{"NU", dbl(1, 100000)}, {"V", dbl(21475, 2)}},
                    big,
                    text("length(NU) x #Rows(V)")},
                   {Models::full,
                    "#Rows(V)^2 x length(NU)",
                    {{"NU", dbl(1, 2148)}, {"V", dbl(1000, 2)}},
                    big,
                    text("#Rows(V)^2 x length(NU)")},
                   {Models::full,
                    "length(J) x #Rows(U)",
                    {{"J", dbl(1, 100000)}, {"U", dbl(21475, 2)}},
                    big,
                    text("length(J) x #Rows(U)")},
                   {Models::full,
                    "#Rows(U)^2 x length(J)",
                    {{"J", dbl(1, 2148)}, {"U", dbl(1000, 2)}},
                    big,
                    text("#Rows(U)^2 x length(J)")},
                   {Models::reduced,
                    "length(NU) x length(THETA0)",
                    {{"NU", dbl(1, 100000)},
                     {"THETA0", dbl(1, 21475)},
                     {"U", dbl(21475, 1)},
                     {"V", dbl(21475, 1)}},
                    big,
                    text("length(NU) x length(THETA0)")},
                   {Models::reduced,
                    "length(THETA0)^2 x length(NU)",
                    {{"NU", dbl(1, 2148)},
                     {"THETA0", dbl(1, 1000)},
                     {"U", dbl(1000, 1)},
                     {"V", dbl(1000, 1)}},
                    big,
                    text("length(THETA0)^2 x length(NU)")},
                   {Models::reduced,
                    "length(J) x length(THETA0)",
                    {{"J", dbl(1, 100000)},
                     {"THETA0", dbl(1, 21475)},
                     {"U", dbl(21475, 1)},
                     {"V", dbl(21475, 1)}},
                    big,
                    text("length(J) x length(THETA0)")},
                   {Models::reduced,
                    "length(THETA0)^2 x length(J)",
                    {{"J", dbl(1, 2148)},
                     {"THETA0", dbl(1, 1000)},
                     {"U", dbl(1000, 1)},
                     {"V", dbl(1000, 1)}},
                    big,
                    text("length(THETA0)^2 x length(J)")},
               });
}

// A knot sequence rejected by the warping ends the call with the error-flag message after the
// warping's line; the outputs the gateway created are gone when the error is raised.
class GatewayFlag : public testing::TestWithParam<const Module*> {};

// The replaced inputs keep valid shapes, so the size checks pass and the call fails on the values,
// once the computation has started.
TEST_P(GatewayFlag, RejectedKnotSequenceRaisesTheErrorFlagMessage) {
  const Module& m = *GetParam();
  const std::string text = std::string(m.desc->name) + " is returning an error flag.";
  // A reversed time range and a large offset of either sign each have to end in the same message.
  for (const Case& c : std::vector<Case>{
           {Models::both, "RNG [10 0]", {{"RNG", row({10, 0})}}, "errorFlag", text},
           {Models::both, "THETA0 [1000 0]", {{"THETA0", dbl(2, 1, {1000, 0})}}, "errorFlag", text},
           {Models::both,
            "THETA0 [-1000 0]",
            {{"THETA0", dbl(2, 1, {-1000, 0})}},
            "errorFlag",
            text},
       }) {
    // Checks the error itself and that no array of the call survives it.
    expect_case(m, c);
    // A second call is needed because expect_case keeps its outcome to itself. The mods go in
    // unfiltered here, so the rows may name only inputs that both models have. Equality with the
    // whole console text also means that the line is printed exactly once.
    EXPECT_EQ(call(m, inputs_with(m, c.mods)).console, " Knots outside range in HWARPINV\n")
        << c.label;
  }
}

// The order of the checks and the size limits are common to all modules, hence the full list here.
INSTANTIATE_TEST_SUITE_P(Modules, GatewayMessages, testing::ValuesIn(all_modules()),
                         module_param_name);
// Restricted to the natural modules: the log-scale ones report the same condition under another
// identifier and with an empty console, which GatewayRejection tests.
INSTANTIATE_TEST_SUITE_P(Modules, GatewayFlag, testing::ValuesIn(natural_modules()),
                         module_param_name);

// A fixture type of its own, because the module list is tied to the fixture and this test needs a
// different list from GatewayFlag.
class GatewayRejection : public testing::TestWithParam<const Module*> {};

// A log-scale module raises a rejected knot sequence as its own error, naming the sequence (the
// mean knots from THETA0, or a subject node with a curve node), the failed check and what to
// check, and prints nothing.
TEST_P(GatewayRejection, RejectedKnotSequenceIsNamed) {
  const Module& m = *GetParam();
  // Expected when the fault already shows in the mean knots, which involve no node; the text
  // therefore names no node numbers.
  const std::string mean =
      "The mean knot sequence (from THETA0) was rejected: a knot lies on or outside the time "
      "range RNG. Check that THETA0 is finite and of moderate size, and that RNG(1) < RNG(2).";
  // The subject node selects the column of U and the curve node the column of V: pair(2, 1) ends
  // with U(1:NTH, 2) + V(1:NTH, 1). Swapping the arguments would name the wrong matrix columns.
  const auto pair = [](int a, int b) {
    const std::string sa = std::to_string(a), sb = std::to_string(b);
    return "The knot sequence of subject node " + sa + " with curve node " + sb +
           " was rejected: a knot lies on or outside the time range RNG. Check that THETA0 + "
           "U(1:NTH, " +
           sa + ") + V(1:NTH, " + sb +
           ") is finite and of moderate size, and that RNG(1) < RNG(2).";
  };
  // Column 2 of a node matrix starts at element RU (3 rows in the full model, NTH = 2 in the
  // reduced one): a huge warping offset there breaks every pair with that node, the first
  // in the order of the evaluations being (2, 1) for U and (1, 2) for V.
  const std::size_t column2 = m.full() ? 3 : 2;
  // A row spoils the call either by replacing whole inputs or by overwriting one element of a
  // built input. The U and V rows use the second way, so all other nodes keep their base values
  // and the message has to single out the spoiled one.
  struct Row {
    std::string label;
    std::vector<Mod> mods;
    const char* input;  // element set to 1000, or nullptr
    std::string text;
  } rows[] = {
      {"THETA0 [1000 0]", {{"THETA0", dbl(2, 1, {1000, 0})}}, nullptr, mean},
      {"RNG [10 0]", {{"RNG", row({10, 0})}}, nullptr, mean},
      {"U(1, 2) = 1000", {}, "U", pair(2, 1)},
      {"V(1, 2) = 1000", {}, "V", pair(1, 2)},
  };
  for (const Row& r : rows) {
    Inputs in = inputs_with(m, r.mods);
    // The column2 index is zero-based: in the full model elements 0 to 2 form column 1, so element
    // 3 is entry (1, 2).
    if (r.input != nullptr) set_element(m, in, r.input, column2, 1000);
    // Taken after the inputs are final, so the comparison below sees only what the call leaves
    // behind.
    const std::size_t live_before = host::live_array_count();
    const Outcome o = call(m, in);
    EXPECT_TRUE(o.r.host_error) << r.label;
    EXPECT_EQ(o.r.id, m.id("knotsRejected")) << r.label;
    // Comparing the whole text also checks the reported pair: with column 2 of U spoiled, the
    // pairs (2, 1) and (2, 2) are both bad and the first must be named.
    EXPECT_EQ(o.r.text, r.text) << r.label;
    EXPECT_EQ(o.console, "") << r.label << ": a log-scale module prints nothing";
    EXPECT_EQ(o.r.created, 0u) << r.label;
    EXPECT_EQ(host::live_array_count(), live_before) << r.label;
  }
}

// Counterpart of the GatewayFlag list; a module has to be in the list that matches the way it
// reports rejected knots.
INSTANTIATE_TEST_SUITE_P(Modules, GatewayRejection, testing::ValuesIn(log_modules()),
                         module_param_name);

}  // namespace
}  // namespace qs::fixture

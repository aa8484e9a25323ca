// Successful calls of every gateway through the host stand-in: every output created with its
// class and exact dimensions (empty ones included), none left unassigned or stray, inputs
// unwritten, and the worked one-observation example.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"

namespace qs::fixture {
namespace {

using Dims = std::vector<std::size_t>;

// Dimensions without trailing singleton dimensions beyond the second.
Dims trimmed(Dims d) {
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  // {6, 6, 1} becomes {6, 6}, whereas {6, 1} and {6, 6, 0} stay as they are: two dimensions always
  // remain, and a 0 is not a singleton.
  return d;
}

// The counts that fix the output shapes; the reduced model's node matrices are NTH x NQ.
struct Counts {
  // The cases below fill this by position, so the order matters, in particular NS (subjects)
  // before NCV (curves).
  std::size_t RU, RV, NM, KC, KD, NS, NCV;
};

// The dimensions of each output, by name.
Dims expected_dims(const std::string& name, const Counts& n) {
  if (name == "SUU") return {n.RU, n.RU};
  if (name == "SVV") return {n.RV, n.RV};
  if (name == "SBB") return {n.NM, n.NM};
  if (name == "SBX") return {n.NM, 1};
  if (name == "SRSS") return {1, 1};
  // Gives three dimensions even when KC is 1 or 0. The caller trims them and uses the untrimmed
  // length to recognise outputs of this kind.
  if (name == "SBBC") return {n.NM, n.NM, n.KC};
  if (name == "SBRC") return {n.NM, n.KC};
  if (name == "SBBD") return {n.NM, n.NM, n.KD};
  if (name == "SBRD") return {n.NM, n.KD};
  if (name == "LIK" || name == "LOGLIK") return {n.NS, 1};
  if (name == "EU") return {n.NS, n.RU};
  if (name == "EV") return {n.NCV, n.RV};
  if (name == "EUU") return {n.RU, n.RU, n.NS};
  if (name == "EVV") return {n.RV, n.RV, n.NCV};
  // Records the failure without stopping. The empty result then matches no real array, so the
  // comparison in the caller fails too.
  ADD_FAILURE() << "no output " << name;
  return {};
}

// A failed ASSERT leaves only this function and not the test, so callers must look at o.r.ok again
// before they read output values.
void expect_outputs(const Module& m, const Outcome& o, const Counts& n, const std::string& label) {
  const host::CallResult& r = o.r;
  ASSERT_TRUE(r.ok) << label << ": " << r.id << " " << r.text;
  EXPECT_EQ(r.unassigned_outputs, 0) << label;
  EXPECT_EQ(r.foreign_outputs, 0) << label;
  EXPECT_EQ(r.stray, 0u) << label;
  EXPECT_EQ(r.inputs_modified, 0u) << label;
  // Must hold before the loop, which uses the same index for the returned arrays and for the
  // names.
  ASSERT_EQ(r.outputs.size(), m.desc->outputs.size()) << label;
  for (std::size_t k = 0; k < r.outputs.size(); ++k) {
    const std::string name = m.desc->outputs[k];
    const mxArray* a = r.outputs[k].get();
    ASSERT_NE(a, nullptr) << label << " " << name;
    EXPECT_TRUE(mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) << label << " " << name;
    const Dims want = expected_dims(name, n);
    // Trimming both sides makes the comparison independent of whether a trailing 1 is reported.
    // The element class and the other dimensions must still match exactly.
    EXPECT_EQ(trimmed(host::dims_of(a)), trimmed(want))
        << label << " " << name << " is " << host::describe(a);
    if (want.size() == 3) {
      // Checks the count that the array itself reports: with KC = 1, SBBC must report 2
      // dimensions, and with KC = 0 it must report 3.
      EXPECT_EQ(mxGetNumberOfDimensions(a), trimmed(want).size()) << label << " " << name;
    }
  }
}

// Lines of `text` that hold 0 and blanks only, when every line does; otherwise npos.
std::size_t zero_lines(const std::string& text) {
  // " 0\n 0\n" gives 2 and empty text gives 0. A last line without a newline, an empty line or
  // blanks after the 0 give npos.
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::string::npos;
    const std::string line = text.substr(start, end - start);
    // The test for a blank line has to come first, because substr would throw when given npos as
    // its start.
    if (line.find_first_not_of(' ') == std::string::npos ||
        line.substr(line.find_first_not_of(' ')) != "0") {
      return std::string::npos;
    }
    ++count;
    start = end + 1;
  }
  return count;
}

// Every output zero, as a call that evaluates no curve gives them; the likelihood of such a
// subject with no node is 0, so its LOGLIK is -Inf.
void expect_all_zero(const Module& m, const Outcome& o, const std::string& label) {
  for (const char* name : m.desc->outputs) {
    const bool loglik = std::string(name) == "LOGLIK";
    // An output without elements passes here without a comparison; its shape is checked by
    // expect_outputs.
    for (double v : o.out(name)) {
      EXPECT_EQ(v, loglik ? -std::numeric_limits<double>::infinity() : 0.0) << label << " " << name;
    }
  }
}

class GatewayCalls : public testing::TestWithParam<const Module*> {};

// The base data set: NM = 6, NTH = 2, NQ = 2, 4 curves, 2 subjects; full: 3 x 2 nodes, KC = KD = 1.
TEST_P(GatewayCalls, OutputsHaveTheirDimensionsAlsoWhenEmpty) {
  const Module& m = *GetParam();
  // These cases run on both models, so each carries two sets of counts. In the last one U and V
  // are 0 x 2: there are no warping parameters but still two nodes, so curves are evaluated and EU
  // becomes 2 x 0.
  struct Case {
    std::string label;
    std::vector<Mod> mods;
    Counts full, reduced;
    bool zero;  // every output zero (no curve evaluated)
  } cases[] = {
      {"data set", {}, {3, 3, 6, 1, 1, 2, 4}, {2, 2, 6, 0, 0, 2, 4}, false},
      {"no curves, no subjects",
       {{"NU", dbl(0, 0)}, {"J", dbl(1, 0)}},
       {3, 3, 6, 1, 1, 0, 0},
       {2, 2, 6, 0, 0, 0, 0},
       true},
      {"no curves, no subjects (0x1 NU, 0x0 J)",
       {{"NU", dbl(0, 1)}, {"J", dbl(0, 0)}},
       {3, 3, 6, 1, 1, 0, 0},
       {2, 2, 6, 0, 0, 0, 0},
       true},
      {"no warping parameters",
       {{"THETA0", dbl(0, 0)},
        {"U", dbl(0, 2)},
        {"V", dbl(0, 2)},
        {"C", dbl(6, 0)},
        {"D", dbl(6, 0)}},
       {0, 0, 6, 0, 0, 2, 4},
       {0, 0, 6, 0, 0, 2, 4},
       false},
  };
  for (const Case& c : cases) {
    std::vector<Mod> mods;
    for (const Mod& mod : c.mods) {
      // Drops the changes to C and D for the reduced model, which has no such inputs.
      if (m.has_input(mod.input)) mods.push_back(mod);
    }
    const Outcome o = call(m, inputs_with(m, mods));
    expect_outputs(m, o, m.full() ? c.full : c.reduced, c.label);
    if (m.log_scale()) {
      EXPECT_EQ(o.console, "") << c.label << ": a log-scale module prints nothing";
    }
    // After a failed call there are no outputs to read, and expect_outputs has already reported
    // it.
    if (c.zero && o.r.ok) {
      expect_all_zero(m, o, c.label);
    }
  }
  // Shapes that only one model has.
  struct ModelCase {
    std::string label;
    std::vector<Mod> mods;
    Counts n;
    bool zero;
  };
  // RU and RV follow the actual rows of U and V, even beyond the rows needed. A second column in C
  // raises the rows needed in U to NTH + KC = 2 + 2 = 4, hence the larger U in that case. Extra
  // columns of V leave every shape unchanged.
  const std::vector<ModelCase> full_cases = {
      {"no amplitude columns", {{"C", dbl(6, 0)}, {"D", dbl(6, 0)}}, {3, 3, 6, 0, 0, 2, 4}, false},
      {"two amplitude columns of C",
       {{"C", dbl(6, 2, std::vector<double>(12, 0.1))},
        {"U", dbl(4, 2, std::vector<double>(8, 0.05))}},
       {4, 3, 6, 2, 1, 2, 4},
       false},
      {"rows of U and V beyond NTH + KC and NTH + KD",
       {{"U", dbl(4, 2, std::vector<double>(8, 0.05))},
        {"V", dbl(5, 2, std::vector<double>(10, -0.05))}},
       {4, 5, 6, 1, 1, 2, 4},
       false},
      {"V of 3 rows and 6 columns",
       {{"V", dbl(3, 6, std::vector<double>(18, 0.05))}},
       {3, 3, 6, 1, 1, 2, 4},
       false},
      {"no nodes", {{"U", dbl(3, 0)}, {"V", dbl(3, 0)}}, {3, 3, 6, 1, 1, 2, 4}, true},
  };
  // The shapes of U and V do not reach the outputs here: RU and RV stay at NTH = 2 with 7 rows in
  // U or 1 row in V. The 1 x 4 V still supplies the NTH * NQ = 2 * 2 values needed.
  const std::vector<ModelCase> reduced_cases = {
      {"U of 7 rows, V a row",
       {{"U", dbl(7, 2, std::vector<double>(14, 0.05))},
        {"V", dbl(1, 4, std::vector<double>(4, -0.05))}},
       {2, 2, 6, 0, 0, 2, 4},
       false},
      {"no nodes", {{"U", dbl(2, 0)}, {"V", dbl(0, 0)}}, {2, 2, 6, 0, 0, 2, 4}, true},
  };
  // No filter is needed in this loop, since each table names only inputs that its own model has.
  for (const ModelCase& c : m.full() ? full_cases : reduced_cases) {
    const Outcome o = call(m, inputs_with(m, c.mods));
    expect_outputs(m, o, c.n, c.label);
    if (c.zero && o.r.ok) {
      expect_all_zero(m, o, c.label);
    }
  }
}

// One observation at 0 with value 3, a constant spline of value 2, identity warping, SE = 1:
// f = exp(-0.5) / sqrt(6.283185308) = 0.2419707245...
TEST_P(GatewayCalls, WorkedExampleOfOneObservation) {
  const Module& m = *GetParam();
  // Replaces every shared input except RNG. An empty NKV with one entry in ORV gives NM = 0 + 1 =
  // 1, which matches the single value in M.
  std::vector<Mod> mods = {{"T", row({0})},      {"X", row({3})}, {"NKV", dbl(0, 0)},
                           {"ORV", row({1})},    {"U", row({0})}, {"V", row({0})},
                           {"THETA0", row({0})}, {"M", row({2})}, {"SE", row({1})},
                           {"NU", row({1})},     {"J", row({1})}};
  if (m.full()) {
    // One row to match NM = 1 and no columns, so KC = KD = 0 and U and V need only the single
    // warping row.
    mods.push_back({"C", dbl(1, 0)});
    mods.push_back({"D", dbl(1, 0)});
  }
  const Outcome o = call(m, inputs_with(m, mods));
  expect_outputs(m, o, {1, 1, 1, 0, 0, 1, 1}, "worked example");
  ASSERT_TRUE(o.r.ok);
  // The residual is 3 - 2 = 1, which gives the exponent -0.5 and SRSS = 1. The rounded constant
  // has to stay: 2*pi in full precision would move f by about 1.6e-11, far beyond the tolerance of
  // 1e-13 used below.
  const double f = std::exp(-0.5) / std::sqrt(6.283185308);
  EXPECT_NEAR(f, 0.2419707245, 1e-10);
  const double likelihood = m.log_scale() ? std::log(f) : f;
  struct Value {
    const char* output;
    std::vector<double> values;
  } values[] = {
      {"SUU", {0}}, {"SVV", {0}}, {"SBB", {1}}, {"SBX", {3}}, {"SRSS", {1}},
      {"EU", {0}},  {"EV", {0}},  {"EUU", {0}}, {"EVV", {0}}, {m.likelihood(), {likelihood}}};
  for (const Value& v : values) {
    const std::vector<double> got = o.out(v.output);
    // Ends the test on a size mismatch, before the loop could index past the expected values.
    ASSERT_EQ(got.size(), v.values.size()) << v.output;
    for (std::size_t i = 0; i < got.size(); ++i)
      EXPECT_NEAR(got[i], v.values[i], 1e-13) << v.output;
  }
  if (!m.log_scale()) {
    // Only the modules on the natural scale print. Text other than these lines makes zero_lines
    // return npos, which fails the comparison as well.
    EXPECT_EQ(zero_lines(o.console), 3u) << "one line holding 0 per curve evaluation:\n"
                                         << o.console;
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, GatewayCalls, testing::ValuesIn(all_modules()),
                         module_param_name);

}  // namespace
}  // namespace qs::fixture

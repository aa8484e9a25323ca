// Successful calls of both gateways through the host stand-in: every output created with its
// class and exact dimensions (empty ones included), none left unassigned or stray, inputs
// unwritten, and the worked one-observation example.

#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_mex.h"

namespace qs::gwtest {
namespace {

using Dims = std::vector<std::size_t>;

// Dimensions without trailing singleton dimensions beyond the second.
Dims trimmed(Dims d) {
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  return d;
}

void expect_outputs(const host::CallResult& r, const std::vector<Dims>& expected,
                    const std::string& label) {
  ASSERT_TRUE(r.ok) << label << ": " << r.id << " " << r.text;
  EXPECT_EQ(r.unassigned_outputs, 0) << label;
  EXPECT_EQ(r.foreign_outputs, 0) << label;
  EXPECT_EQ(r.stray, 0u) << label;
  EXPECT_EQ(r.inputs_modified, 0u) << label;
  ASSERT_EQ(r.outputs.size(), expected.size()) << label;
  for (std::size_t k = 0; k < expected.size(); ++k) {
    const mxArray* a = r.outputs[k].get();
    ASSERT_NE(a, nullptr) << label << " output " << k + 1;
    EXPECT_TRUE(mxIsDouble(a) && !mxIsComplex(a) && !mxIsSparse(a)) << label << " output " << k + 1;
    const Dims got = host::dims_of(a);
    EXPECT_EQ(trimmed(got), trimmed(expected[k]))
        << label << " output " << k + 1 << " is " << host::describe(a);
    if (expected[k].size() == 3) {
      EXPECT_EQ(mxGetNumberOfDimensions(a), trimmed(expected[k]).size())
          << label << " output " << k + 1;
    }
  }
}

// Lines of `text` that hold 0 and blanks only, when every line does; otherwise npos.
std::size_t zero_lines(const std::string& text) {
  std::size_t count = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) return std::string::npos;
    const std::string line = text.substr(start, end - start);
    if (line.find_first_not_of(' ') == std::string::npos ||
        line.substr(line.find_first_not_of(' ')) != "0") {
      return std::string::npos;
    }
    ++count;
    start = end + 1;
  }
  return count;
}

bool all_zero(const mxArray* a) {
  for (double v : host::values_of(a)) {
    if (v != 0.0) return false;
  }
  return true;
}

struct FullShapeCase {
  std::string label;
  std::vector<Mod> mods;
  std::size_t RU, RV, NM, KC, KD, NS, NCV;
  bool zero;  // every output zero (no curve evaluated)
};

TEST(FullGateway, OutputsHaveTheirDimensionsAlsoWhenEmpty) {
  testing::internal::CaptureStdout();
  const std::vector<FullShapeCase> cases = {
      {"data set", {}, 4, 4, 5, 1, 1, 2, 3, false},
      {"no amplitude columns", {{F_C, dbl(5, 0)}, {F_D, dbl(5, 0)}}, 4, 4, 5, 0, 0, 2, 3, false},
      {"two amplitude columns of C",
       {{F_C, dbl(5, 2, std::vector<double>(10, 0.1))}},
       4,
       4,
       5,
       2,
       1,
       2,
       3,
       false},
      {"no curves, no subjects", {{F_NU, dbl(0, 0)}, {F_J, dbl(1, 0)}}, 4, 4, 5, 1, 1, 0, 0, true},
      {"no nodes", {{F_U, dbl(4, 0)}, {F_V, dbl(4, 0)}}, 4, 4, 5, 1, 1, 2, 3, true},
      {"V of 5 rows and 6 columns",
       {{F_V, dbl(5, 6, std::vector<double>(30, 0.05))}},
       4,
       5,
       5,
       1,
       1,
       2,
       3,
       false},
  };
  for (const FullShapeCase& c : cases) {
    const auto inputs = build(full_specs(), c.mods);
    const host::CallResult r = call(quadstats_mex::mexfunction, inputs, 14);
    expect_outputs(r,
                   {{c.RU, c.RU},
                    {c.RV, c.RV},
                    {c.NM, c.NM},
                    {c.NM, 1},
                    {1, 1},
                    {c.NM, c.NM, c.KC},
                    {c.NM, c.KC},
                    {c.NM, c.NM, c.KD},
                    {c.NM, c.KD},
                    {c.NS, 1},
                    {c.NS, c.RU},
                    {c.NCV, c.RV},
                    {c.RU, c.RU, c.NS},
                    {c.RV, c.RV, c.NCV}},
                   c.label);
    if (c.zero && r.ok) {
      for (std::size_t k = 0; k < r.outputs.size(); ++k) {
        EXPECT_TRUE(all_zero(r.outputs[k].get())) << c.label << " output " << k + 1;
      }
    }
  }
  testing::internal::GetCapturedStdout();
}

struct ReducedShapeCase {
  std::string label;
  std::vector<Mod> mods;
  std::size_t NTH, NM, NS, NCV;
  bool zero;
};

TEST(ReducedGateway, OutputsHaveTheirDimensionsAlsoWhenEmpty) {
  testing::internal::CaptureStdout();
  const std::vector<ReducedShapeCase> cases = {
      {"data set", {}, 2, 5, 2, 3, false},
      {"no curves, no subjects", {{R_NU, dbl(0, 1)}, {R_J, dbl(0, 0)}}, 2, 5, 0, 0, true},
      {"no nodes", {{R_U, dbl(2, 0)}, {R_V, dbl(0, 0)}}, 2, 5, 2, 3, true},
      {"U of 7 rows, V a row",
       {{R_U, dbl(7, 3, std::vector<double>(21, 0.05))},
        {R_V, dbl(1, 6, std::vector<double>(6, -0.05))}},
       2,
       5,
       2,
       3,
       false},
      {"no warping parameters",
       {{R_THETA0, dbl(0, 0)}, {R_U, dbl(0, 3)}, {R_V, dbl(0, 0)}},
       0,
       5,
       2,
       3,
       false},
  };
  for (const ReducedShapeCase& c : cases) {
    const auto inputs = build(reduced_specs(), c.mods);
    const host::CallResult r = call(quadstats0_mex::mexfunction, inputs, 10);
    expect_outputs(r,
                   {{c.NTH, c.NTH},
                    {c.NTH, c.NTH},
                    {c.NM, c.NM},
                    {c.NM, 1},
                    {1, 1},
                    {c.NS, 1},
                    {c.NS, c.NTH},
                    {c.NCV, c.NTH},
                    {c.NTH, c.NTH, c.NS},
                    {c.NTH, c.NTH, c.NCV}},
                   c.label);
    if (c.zero && r.ok) {
      for (std::size_t k = 0; k < r.outputs.size(); ++k) {
        EXPECT_TRUE(all_zero(r.outputs[k].get())) << c.label << " output " << k + 1;
      }
    }
  }
  testing::internal::GetCapturedStdout();
}

// One observation at 0 with value 3, a constant spline of value 2, identity warping, SE = 1:
// f = exp(-0.5) / sqrt(6.283185308).
const double kExampleF = std::exp(-0.5) / std::sqrt(6.283185308);

TEST(FullGateway, WorkedExampleOfOneObservation) {
  const auto inputs = build(full_specs(), {{F_T, row({0})},
                                           {F_X, row({3})},
                                           {F_NKV, dbl(0, 0)},
                                           {F_ORV, row({1})},
                                           {F_U, row({0})},
                                           {F_V, row({0})},
                                           {F_THETA0, row({0})},
                                           {F_M, row({2})},
                                           {F_C, dbl(1, 0)},
                                           {F_D, dbl(1, 0)},
                                           {F_SE, row({1})},
                                           {F_NU, row({1})},
                                           {F_J, row({1})}});
  testing::internal::CaptureStdout();
  const host::CallResult r = call(quadstats_mex::mexfunction, inputs, 14);
  const std::string out = testing::internal::GetCapturedStdout();
  expect_outputs(r,
                 {{1, 1},
                  {1, 1},
                  {1, 1},
                  {1, 1},
                  {1, 1},
                  {1, 1, 0},
                  {1, 0},
                  {1, 1, 0},
                  {1, 0},
                  {1, 1},
                  {1, 1},
                  {1, 1},
                  {1, 1, 1},
                  {1, 1, 1}},
                 "worked example");
  ASSERT_TRUE(r.ok);
  const std::vector<double> expected[] = {{0}, {0}, {1},         {3}, {1}, {},  {},
                                          {},  {},  {kExampleF}, {0}, {0}, {0}, {0}};
  for (std::size_t k = 0; k < 14; ++k) {
    const std::vector<double> got = host::values_of(r.outputs[k].get());
    ASSERT_EQ(got.size(), expected[k].size()) << "output " << k + 1;
    for (std::size_t i = 0; i < got.size(); ++i) {
      EXPECT_NEAR(got[i], expected[k][i], 1e-13) << "output " << k + 1;
    }
  }
  EXPECT_NEAR(host::values_of(r.outputs[9].get())[0], 0.2419707245, 1e-10);
  EXPECT_EQ(zero_lines(out), 3u) << "one line holding 0 per curve evaluation:\n" << out;
}

TEST(ReducedGateway, WorkedExampleOfOneObservation) {
  const auto inputs = build(reduced_specs(), {{R_T, row({0})},
                                              {R_X, row({3})},
                                              {R_NKV, dbl(0, 0)},
                                              {R_ORV, row({1})},
                                              {R_U, row({0})},
                                              {R_V, row({0})},
                                              {R_THETA0, row({0})},
                                              {R_M, row({2})},
                                              {R_SE, row({1})},
                                              {R_NU, row({1})},
                                              {R_J, row({1})}});
  testing::internal::CaptureStdout();
  const host::CallResult r = call(quadstats0_mex::mexfunction, inputs, 10);
  testing::internal::GetCapturedStdout();
  expect_outputs(
      r, {{1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1}, {1, 1, 1}, {1, 1, 1}},
      "worked example");
  ASSERT_TRUE(r.ok);
  const double expected[] = {0, 0, 1, 3, 1, kExampleF, 0, 0, 0, 0};
  for (std::size_t k = 0; k < 10; ++k) {
    const std::vector<double> got = host::values_of(r.outputs[k].get());
    ASSERT_EQ(got.size(), 1u) << "output " << k + 1;
    EXPECT_NEAR(got[0], expected[k], 1e-13) << "output " << k + 1;
  }
}

}  // namespace
}  // namespace qs::gwtest

// Every error of both gateways through the host stand-in: exact text and identifier, which error
// wins when two inputs are wrong, and that a failed call leaves no array of its own alive and no
// input written. Inputs of another class, complex or sparse are real heap blocks of their own
// size, so a gateway that read them as doubles would be caught by the sanitizer build.

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_mex.h"

namespace qs::gwtest {
namespace {

struct Case {
  std::string label;
  std::vector<Mod> mods;
  std::string text;
  std::string id;
};

void expect_rejected(host::Gateway gateway, const std::vector<host::ArrayDesc>& base, int nlhs,
                     const Case& c) {
  const std::vector<host::ArrayPtr> inputs = build(base, c.mods);
  const std::size_t live_before = host::live_array_count();
  const host::CallResult r = call(gateway, inputs, nlhs);
  EXPECT_TRUE(r.host_error) << c.label << ": no host error"
                            << (r.foreign_exception ? ", foreign exception " + r.text : "");
  EXPECT_EQ(r.text, c.text) << c.label;
  EXPECT_EQ(r.id, c.id) << c.label;
  EXPECT_EQ(r.created, 0u) << c.label << ": arrays of the call alive when the error was raised";
  EXPECT_EQ(r.inputs_modified, 0u) << c.label;
  EXPECT_EQ(host::live_array_count(), live_before) << c.label;
}

host::ArrayDesc complex_of(host::ArrayDesc s) {
  s.complex = true;
  s.imag.assign(s.values.size(), 0.5);
  return s;
}

host::ArrayDesc sparse_of(host::ArrayDesc s) {
  s.sparse = true;
  return s;
}

host::ArrayDesc with_class(host::ArrayDesc s, mxClassID cls) {
  s.cls = cls;
  return s;
}

// Every input in every other kind: single, int32, uint8, logical, char, complex, sparse.
std::vector<Case> class_cases(const std::vector<host::ArrayDesc>& base,
                              const std::vector<std::string>& names, const std::string& id) {
  std::vector<Case> cases;
  for (std::size_t i = 0; i < base.size(); ++i) {
    const std::string text = "Input " + names[i] + " must be a real double array.";
    const int in = static_cast<int>(i);
    const host::ArrayDesc& s = base[i];
    cases.push_back({"single " + names[i], {{in, with_class(s, mxSINGLE_CLASS)}}, text, id});
    cases.push_back({"int32 " + names[i], {{in, with_class(s, mxINT32_CLASS)}}, text, id});
    cases.push_back({"uint8 " + names[i], {{in, with_class(s, mxUINT8_CLASS)}}, text, id});
    cases.push_back({"logical " + names[i], {{in, with_class(s, mxLOGICAL_CLASS)}}, text, id});
    cases.push_back({"char " + names[i], {{in, with_class(s, mxCHAR_CLASS)}}, text, id});
    cases.push_back({"complex " + names[i], {{in, complex_of(s)}}, text, id});
    cases.push_back({"sparse " + names[i], {{in, sparse_of(s)}}, text, id});
  }
  return cases;
}

const std::vector<std::string> kFullNames = {"T",      "X", "RNG", "NKV", "ORV", "U",  "V",
                                             "THETA0", "M", "C",   "D",   "SE",  "NU", "J"};
const std::vector<std::string> kReducedNames = {"T", "X",      "RNG", "NKV", "ORV", "U",
                                                "V", "THETA0", "M",   "SE",  "NU",  "J"};

TEST(FullGateway, InputAndOutputCounts) {
  struct CountCase {
    int nrhs, nlhs;
    const char* text;
    const char* id;
  } cases[] = {
      {13, 14, "14 inputs required.", "quadstats:nrhs"},
      {15, 14, "14 inputs required.", "quadstats:nrhs"},
      {0, 14, "14 inputs required.", "quadstats:nrhs"},
      {13, 13, "14 inputs required.", "quadstats:nrhs"},
      {13, 0, "14 inputs required.", "quadstats:nrhs"},
      {14, 13, "14 outputs required.", "quadstats:nlhs"},
      {14, 15, "14 outputs required.", "quadstats:nlhs"},
      {14, 0, "14 outputs required.", "quadstats:nlhs"},
      {14, 1, "14 outputs required.", "quadstats:nlhs"},
  };
  const auto inputs = build(full_specs(), {});
  for (const CountCase& c : cases) {
    const host::CallResult r = call(quadstats_mex::mexfunction, inputs, c.nlhs, c.nrhs);
    const std::string label = "nrhs=" + std::to_string(c.nrhs) + " nlhs=" + std::to_string(c.nlhs);
    EXPECT_TRUE(r.host_error) << label;
    EXPECT_EQ(r.text, c.text) << label;
    EXPECT_EQ(r.id, c.id) << label;
    EXPECT_EQ(r.created, 0u) << label;
  }
}

TEST(ReducedGateway, InputAndOutputCounts) {
  struct CountCase {
    int nrhs, nlhs;
    const char* text;
    const char* id;
  } cases[] = {
      {11, 10, "12 inputs required.", "quadstats0:nrhs"},
      {13, 10, "12 inputs required.", "quadstats0:nrhs"},
      {0, 10, "12 inputs required.", "quadstats0:nrhs"},
      {11, 9, "12 inputs required.", "quadstats0:nrhs"},
      {14, 14, "12 inputs required.", "quadstats0:nrhs"},
      {12, 9, "10 outputs required.", "quadstats0:nlhs"},
      {12, 11, "10 outputs required.", "quadstats0:nlhs"},
      {12, 14, "10 outputs required.", "quadstats0:nlhs"},
      {12, 0, "10 outputs required.", "quadstats0:nlhs"},
  };
  const auto inputs = build(reduced_specs(), {});
  for (const CountCase& c : cases) {
    const host::CallResult r = call(quadstats0_mex::mexfunction, inputs, c.nlhs, c.nrhs);
    const std::string label = "nrhs=" + std::to_string(c.nrhs) + " nlhs=" + std::to_string(c.nlhs);
    EXPECT_TRUE(r.host_error) << label;
    EXPECT_EQ(r.text, c.text) << label;
    EXPECT_EQ(r.id, c.id) << label;
    EXPECT_EQ(r.created, 0u) << label;
  }
}

TEST(FullGateway, EveryInputOfAnotherKindIsRejectedBeforeItsDataIsRead) {
  const auto base = full_specs();
  for (const Case& c : class_cases(base, kFullNames, "quadstats:inputNotRealDouble")) {
    expect_rejected(quadstats_mex::mexfunction, base, 14, c);
  }
  // The class is tested before the shapes.
  expect_rejected(quadstats_mex::mexfunction, base, 14,
                  {"int32 T 2x3",
                   {{F_T, of_class(mxINT32_CLASS, 2, 3)}},
                   "Input T must be a real double array.",
                   "quadstats:inputNotRealDouble"});
}

TEST(ReducedGateway, EveryInputOfAnotherKindIsRejectedBeforeItsDataIsRead) {
  const auto base = reduced_specs();
  for (const Case& c : class_cases(base, kReducedNames, "quadstats0:inputNotRealDouble")) {
    expect_rejected(quadstats0_mex::mexfunction, base, 10, c);
  }
  expect_rejected(quadstats0_mex::mexfunction, base, 10,
                  {"single M 2x2",
                   {{R_M, of_class(mxSINGLE_CLASS, 2, 2)}},
                   "Input M must be a real double array.",
                   "quadstats0:inputNotRealDouble"});
}

TEST(FullGateway, ShapeMessagesInOrder) {
  const std::string vec = "quadstats:inputNotVector", len = "quadstats:lengthMismatch",
                    inc = "quadstats:inconsistent", sca = "quadstats:inputNotScalar";
  const std::vector<Case> cases = {
      {"T 2x3", {{F_T, dbl(2, 3)}}, "Input T must be a vector.", vec},
      {"X 2x6", {{F_X, dbl(2, 6)}}, "Input X must be a vector.", vec},
      {"X of 11", {{F_X, dbl(1, 11)}}, "Length(X) must equal length(T).", len},
      {"X 0x12 has length 0", {{F_X, dbl(0, 12)}}, "Length(X) must equal length(T).", len},
      {"RNG 2x2", {{F_RNG, dbl(2, 2)}}, "Input RNG must be a vector.", vec},
      {"RNG 1x3", {{F_RNG, row({0, 0.5, 1})}}, "Length(RNG) must be 2.", len},
      {"RNG 1x1", {{F_RNG, row({1})}}, "Length(RNG) must be 2.", len},
      {"RNG 0x2 has length 0", {{F_RNG, dbl(0, 2)}}, "Length(RNG) must be 2.", len},
      {"NKV 2x2", {{F_NKV, dbl(2, 2)}}, "Input NKV must be a vector.", vec},
      {"ORV 2x3", {{F_ORV, dbl(2, 3)}}, "Input ORV must be a vector.", vec},
      {"THETA0 2x2", {{F_THETA0, dbl(2, 2)}}, "Input THETA0 must be a vector.", vec},
      {"M 2x3", {{F_M, dbl(2, 3)}}, "Input M must be a vector.", vec},
      {"M of NK+OR-1 with C, D alike",
       {{F_M, dbl(1, 4)}, {F_C, dbl(4, 1)}, {F_D, dbl(4, 1)}},
       "Inputs M, NK and OR inconsistent.",
       inc},
      {"M of NK+OR+1", {{F_M, dbl(1, 6)}}, "Inputs M, NK and OR inconsistent.", inc},
      {"NKV 0x2 has length 0", {{F_NKV, dbl(0, 2)}}, "Inputs M, NK and OR inconsistent.", inc},
      {"C of NM+1 rows", {{F_C, dbl(6, 1)}}, "#Rows(C) must equal length(M).", len},
      {"D of NM-1 rows", {{F_D, dbl(4, 1)}}, "#Rows(D) must equal length(M).", len},
      {"SE 1x2", {{F_SE, dbl(1, 2)}}, "Input SE must be a scalar.", sca},
      {"SE 0x0", {{F_SE, dbl(0, 0)}}, "Input SE must be a scalar.", sca},
      {"NU 2x2", {{F_NU, dbl(2, 2)}}, "Input NU must be a vector.", vec},
      {"J 2x2", {{F_J, dbl(2, 2)}}, "Input J must be a vector.", vec},
      {"T and X 2x3", {{F_T, dbl(2, 3)}, {F_X, dbl(2, 3)}}, "Input T must be a vector.", vec},
      {"X short, RNG 2x2",
       {{F_X, dbl(1, 11)}, {F_RNG, dbl(2, 2)}},
       "Length(X) must equal length(T).",
       len},
      {"RNG 1x3, NKV 2x2", {{F_RNG, dbl(1, 3)}, {F_NKV, dbl(2, 2)}}, "Length(RNG) must be 2.", len},
      {"THETA0 2x2, M 2x2",
       {{F_THETA0, dbl(2, 2)}, {F_M, dbl(2, 2)}},
       "Input THETA0 must be a vector.",
       vec},
      {"C and D wrong",
       {{F_C, dbl(6, 1)}, {F_D, dbl(7, 1)}},
       "#Rows(C) must equal length(M).",
       len},
      {"SE 1x2, NU 2x2", {{F_SE, dbl(1, 2)}, {F_NU, dbl(2, 2)}}, "Input SE must be a scalar.", sca},
      {"NU 2x2, J 2x2", {{F_NU, dbl(2, 2)}, {F_J, dbl(2, 2)}}, "Input NU must be a vector.", vec},
      {"ORV empty, M of 5", {{F_ORV, dbl(0, 0)}}, "Inputs M, NK and OR inconsistent.", inc},
      {"C wrong, SE 0",
       {{F_C, dbl(6, 1)}, {F_SE, row({0})}},
       "#Rows(C) must equal length(M).",
       len},
      {"J 2x2, NU negative",
       {{F_J, dbl(2, 2)}, {F_NU, row({-4, 3, 5})}},
       "Input J must be a vector.",
       vec},
  };
  const auto base = full_specs();
  for (const Case& c : cases) expect_rejected(quadstats_mex::mexfunction, base, 14, c);
}

TEST(ReducedGateway, ShapeMessagesInOrder) {
  const std::string vec = "quadstats0:inputNotVector", len = "quadstats0:lengthMismatch",
                    inc = "quadstats0:inconsistent", sca = "quadstats0:inputNotScalar";
  const std::vector<Case> cases = {
      {"T 2x3", {{R_T, dbl(2, 3)}}, "Input T must be a vector.", vec},
      {"X 2x6", {{R_X, dbl(2, 6)}}, "Input X must be a vector.", vec},
      {"X of 11", {{R_X, dbl(11, 1)}}, "Length(X) must equal length(T).", len},
      {"X 12x0 has length 0", {{R_X, dbl(12, 0)}}, "Length(X) must equal length(T).", len},
      {"RNG 2x2", {{R_RNG, dbl(2, 2)}}, "Input RNG must be a vector.", vec},
      {"RNG 3x1", {{R_RNG, dbl(3, 1)}}, "Length(RNG) must be 2.", len},
      {"RNG 1x1", {{R_RNG, row({1})}}, "Length(RNG) must be 2.", len},
      {"RNG 2x0 has length 0", {{R_RNG, dbl(2, 0)}}, "Length(RNG) must be 2.", len},
      {"NKV 2x2", {{R_NKV, dbl(2, 2)}}, "Input NKV must be a vector.", vec},
      {"ORV 2x3", {{R_ORV, dbl(2, 3)}}, "Input ORV must be a vector.", vec},
      {"THETA0 2x2", {{R_THETA0, dbl(2, 2)}}, "Input THETA0 must be a vector.", vec},
      {"M 2x3", {{R_M, dbl(2, 3)}}, "Input M must be a vector.", vec},
      {"M of NK+OR+1", {{R_M, dbl(1, 6)}}, "Inputs M, NK and OR inconsistent.", inc},
      {"M of NK+OR-1", {{R_M, dbl(1, 4)}}, "Inputs M, NK and OR inconsistent.", inc},
      {"ORV 3x0 has length 0", {{R_ORV, dbl(3, 0)}}, "Inputs M, NK and OR inconsistent.", inc},
      {"SE 1x2", {{R_SE, dbl(1, 2)}}, "Input SE must be a scalar.", sca},
      {"SE 1x0", {{R_SE, dbl(1, 0)}}, "Input SE must be a scalar.", sca},
      {"NU 2x2", {{R_NU, dbl(2, 2)}}, "Input NU must be a vector.", vec},
      {"J 2x2", {{R_J, dbl(2, 2)}}, "Input J must be a vector.", vec},
      {"T 2x3, X short", {{R_T, dbl(2, 3)}, {R_X, dbl(1, 1)}}, "Input T must be a vector.", vec},
      {"RNG 1x1, M wrong", {{R_RNG, dbl(1, 1)}, {R_M, dbl(1, 1)}}, "Length(RNG) must be 2.", len},
      {"NKV 2x2, ORV 2x2",
       {{R_NKV, dbl(2, 2)}, {R_ORV, dbl(2, 2)}},
       "Input NKV must be a vector.",
       vec},
      {"M wrong, SE 1x2",
       {{R_M, dbl(1, 1)}, {R_SE, dbl(1, 2)}},
       "Inputs M, NK and OR inconsistent.",
       inc},
      {"SE 1x2, J 2x2", {{R_SE, dbl(1, 2)}, {R_J, dbl(2, 2)}}, "Input SE must be a scalar.", sca},
      {"J 2x2, SE 0", {{R_J, dbl(2, 2)}, {R_SE, row({0})}}, "Input J must be a vector.", vec},
  };
  const auto base = reduced_specs();
  for (const Case& c : cases) expect_rejected(quadstats0_mex::mexfunction, base, 10, c);
}

TEST(FullGateway, RejectionsBeyondTheShapes) {
  const std::string big = "quadstats:tooLarge", cnt = "quadstats:badCount";
  const std::string nu = "Input NU must hold finite counts from 0 to 2147483647.";
  const std::string j = "Input J must hold finite counts from 0 to 2147483647.";
  const std::string range = "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"ORV empty",
       {{F_ORV, dbl(0, 0)}, {F_M, dbl(1, 2)}, {F_C, dbl(2, 1)}, {F_D, dbl(2, 1)}},
       "Input ORV must not be empty (its length is the spline order).",
       "quadstats:emptyOrder"},
      {"U of NTH+KC-1 rows",
       {{F_U, dbl(2, 3)}},
       "#Rows(U) must be at least length(THETA0) + #Columns(C).",
       "quadstats:nodeRows"},
      {"U of 3 rows, C of 2 columns",
       {{F_U, dbl(3, 3)}, {F_C, dbl(5, 2)}},
       "#Rows(U) must be at least length(THETA0) + #Columns(C).",
       "quadstats:nodeRows"},
      {"V of NTH+KD-1 rows",
       {{F_V, dbl(2, 3)}},
       "#Rows(V) must be at least length(THETA0) + #Columns(D).",
       "quadstats:nodeRows"},
      {"V of NQ-1 columns",
       {{F_V, dbl(4, 2)}},
       "#Columns(V) must be at least #Columns(U).",
       "quadstats:nodeColumns"},
      {"length(T) x length(M)",
       {{F_T, dbl(1, 100000)},
        {F_X, dbl(1, 100000)},
        {F_NKV, dbl(1, 21472)},
        {F_M, dbl(1, 21475)},
        {F_C, dbl(21475, 1)},
        {F_D, dbl(21475, 1)}},
       "Input sizes too large: length(T) x length(M) must not exceed 2147483647.",
       big},
      {"length(M)^2",
       {{F_NKV, dbl(1, 46338)}, {F_M, dbl(1, 46341)}, {F_C, dbl(46341, 0)}, {F_D, dbl(46341, 0)}},
       "Input sizes too large: length(M)^2 must not exceed 2147483647.",
       big},
      {"length(M)^2 x #Columns(C)",
       {{F_NKV, dbl(1, 9997)},
        {F_M, dbl(1, 10000)},
        {F_C, dbl(10000, 22)},
        {F_D, dbl(10000, 0)},
        {F_U, dbl(24, 3)}},
       "Input sizes too large: length(M)^2 x #Columns(C) must not exceed 2147483647.",
       big},
      {"length(M)^2 x #Columns(D)",
       {{F_NKV, dbl(1, 9997)},
        {F_M, dbl(1, 10000)},
        {F_C, dbl(10000, 0)},
        {F_D, dbl(10000, 22)},
        {F_V, dbl(24, 3)}},
       "Input sizes too large: length(M)^2 x #Columns(D) must not exceed 2147483647.",
       big},
      {"#Rows(U)^2",
       {{F_U, dbl(46341, 0)}},
       "Input sizes too large: #Rows(U)^2 must not exceed 2147483647.",
       big},
      {"#Columns(U)^2",
       {{F_U, dbl(4, 46341)}, {F_V, dbl(4, 46341)}},
       "Input sizes too large: #Columns(U)^2 must not exceed 2147483647.",
       big},
      {"#Rows(V)^2",
       {{F_V, dbl(46341, 3)}},
       "Input sizes too large: #Rows(V)^2 must not exceed 2147483647.",
       big},
      {"#Columns(U)^2 x length(THETA0)",
       {{F_U, dbl(4, 32769)}, {F_V, dbl(4, 32769)}},
       "Input sizes too large: #Columns(U)^2 x length(THETA0) must not exceed 2147483647.",
       big},
      {"length(NU) x #Rows(V)",
       {{F_NU, dbl(1, 100000)}, {F_V, dbl(21475, 3)}},
       "Input sizes too large: length(NU) x #Rows(V) must not exceed 2147483647.",
       big},
      {"#Rows(V)^2 x length(NU)",
       {{F_NU, dbl(1, 2148)}, {F_V, dbl(1000, 3)}},
       "Input sizes too large: #Rows(V)^2 x length(NU) must not exceed 2147483647.",
       big},
      {"length(J) x #Rows(U)",
       {{F_J, dbl(1, 100000)}, {F_U, dbl(21475, 3)}},
       "Input sizes too large: length(J) x #Rows(U) must not exceed 2147483647.",
       big},
      {"#Rows(U)^2 x length(J)",
       {{F_J, dbl(1, 2148)}, {F_U, dbl(1000, 3)}},
       "Input sizes too large: #Rows(U)^2 x length(J) must not exceed 2147483647.",
       big},
      {"THETA0 empty, RNG [1 1]",
       {{F_THETA0, dbl(0, 0)}, {F_RNG, row({1, 1})}},
       range,
       "quadstats:range"},
      {"THETA0 empty, RNG [1 0]",
       {{F_THETA0, dbl(1, 0)}, {F_RNG, row({1, 0})}},
       range,
       "quadstats:range"},
      {"THETA0 empty, RNG [NaN 1]",
       {{F_THETA0, dbl(0, 1)}, {F_RNG, row({nan, 1})}},
       range,
       "quadstats:range"},
      {"SE 0", {{F_SE, row({0.0})}}, "Input SE must not be zero.", "quadstats:zeroSE"},
      {"SE -0", {{F_SE, row({-0.0})}}, "Input SE must not be zero.", "quadstats:zeroSE"},
      {"SE 1e-170", {{F_SE, row({1e-170})}}, "Input SE is too small: SE^2 underflows to zero.",
       "quadstats:zeroSE"},
      {"NU with -1", {{F_NU, row({4, -1, 5})}}, nu, cnt},
      {"NU with NaN", {{F_NU, row({4, nan, 5})}}, nu, cnt},
      {"NU with Inf", {{F_NU, row({4, 3, inf})}}, nu, cnt},
      {"NU with -Inf", {{F_NU, row({-inf, 3, 5})}}, nu, cnt},
      {"NU with 2^31", {{F_NU, row({4, 3, 2147483648.0})}}, nu, cnt},
      {"J with -1", {{F_J, row({-1, 1})}}, j, cnt},
      {"J with NaN", {{F_J, row({2, nan})}}, j, cnt},
      {"J with 2^31", {{F_J, row({2, 2147483648.0})}}, j, cnt},
      {"J adds up to 4 > 3",
       {{F_J, row({2, 2})}},
       "Curve counts in J add up to more than length(NU).",
       "quadstats:curveCount"},
      {"NU adds up to 13 > 12",
       {{F_NU, row({4, 3, 6})}},
       "Observation counts in NU add up to more than length(T).",
       "quadstats:observationCount"},
      {"NU of the reached curves 13 > 12",
       {{F_NU, row({4, 3, 6, 1})}, {F_J, row({2, 2})}},
       "Observation counts in NU add up to more than length(T).",
       "quadstats:observationCount"},
      {"U rows short, SE 0",
       {{F_U, dbl(2, 3)}, {F_SE, row({0})}},
       "#Rows(U) must be at least length(THETA0) + #Columns(C).",
       "quadstats:nodeRows"},
      {"SE 0, NU NaN",
       {{F_SE, row({0})}, {F_NU, row({nan, 3, 5})}},
       "Input SE must not be zero.",
       "quadstats:zeroSE"},
      {"NU NaN, J too many", {{F_NU, row({nan, 3, 5})}, {F_J, row({2, 2})}}, nu, cnt},
  };
  const auto base = full_specs();
  for (const Case& c : cases) expect_rejected(quadstats_mex::mexfunction, base, 14, c);
}

TEST(ReducedGateway, RejectionsBeyondTheShapes) {
  const std::string big = "quadstats0:tooLarge", cnt = "quadstats0:badCount",
                    node = "quadstats0:nodeSize";
  const std::string nu = "Input NU must hold finite counts from 0 to 2147483647.";
  const std::string j = "Input J must hold finite counts from 0 to 2147483647.";
  const std::string range = "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.";
  const std::string u_short = "Input U must hold at least length(THETA0) x #Columns(U) values.";
  const std::string v_short = "Input V must hold at least length(THETA0) x #Columns(U) values.";
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  const std::vector<Case> cases = {
      {"ORV empty",
       {{R_ORV, dbl(0, 0)}, {R_M, dbl(1, 2)}},
       "Input ORV must not be empty (its length is the spline order).",
       "quadstats0:emptyOrder"},
      {"U of NTH-1 rows", {{R_U, dbl(1, 3)}}, u_short, node},
      {"V of NTH*NQ-1 values", {{R_V, dbl(1, 5)}}, v_short, node},
      {"V of NQ-1 columns", {{R_V, dbl(2, 2)}}, v_short, node},
      {"V empty", {{R_V, dbl(0, 0)}}, v_short, node},
      {"length(T) x length(M)",
       {{R_T, dbl(1, 100000)}, {R_X, dbl(1, 100000)}, {R_NKV, dbl(1, 21472)}, {R_M, dbl(1, 21475)}},
       "Input sizes too large: length(T) x length(M) must not exceed 2147483647.",
       big},
      {"length(M)^2",
       {{R_NKV, dbl(1, 46338)}, {R_M, dbl(1, 46341)}},
       "Input sizes too large: length(M)^2 must not exceed 2147483647.",
       big},
      {"#Columns(U)^2",
       {{R_U, dbl(2, 46341)}, {R_V, dbl(2, 46341)}},
       "Input sizes too large: #Columns(U)^2 must not exceed 2147483647.",
       big},
      {"length(THETA0)^2",
       {{R_THETA0, dbl(1, 46341)}, {R_U, dbl(46341, 0)}},
       "Input sizes too large: length(THETA0)^2 must not exceed 2147483647.",
       big},
      {"#Columns(U)^2 x length(THETA0)",
       {{R_U, dbl(2, 32769)}, {R_V, dbl(2, 32769)}},
       "Input sizes too large: #Columns(U)^2 x length(THETA0) must not exceed 2147483647.",
       big},
      {"length(NU) x length(THETA0)",
       {{R_NU, dbl(1, 100000)},
        {R_THETA0, dbl(1, 21475)},
        {R_U, dbl(21475, 1)},
        {R_V, dbl(21475, 1)}},
       "Input sizes too large: length(NU) x length(THETA0) must not exceed 2147483647.",
       big},
      {"length(THETA0)^2 x length(NU)",
       {{R_NU, dbl(1, 2148)}, {R_THETA0, dbl(1, 1000)}, {R_U, dbl(1000, 1)}, {R_V, dbl(1000, 1)}},
       "Input sizes too large: length(THETA0)^2 x length(NU) must not exceed 2147483647.",
       big},
      {"length(J) x length(THETA0)",
       {{R_J, dbl(1, 100000)},
        {R_THETA0, dbl(1, 21475)},
        {R_U, dbl(21475, 1)},
        {R_V, dbl(21475, 1)}},
       "Input sizes too large: length(J) x length(THETA0) must not exceed 2147483647.",
       big},
      {"length(THETA0)^2 x length(J)",
       {{R_J, dbl(1, 2148)}, {R_THETA0, dbl(1, 1000)}, {R_U, dbl(1000, 1)}, {R_V, dbl(1000, 1)}},
       "Input sizes too large: length(THETA0)^2 x length(J) must not exceed 2147483647.",
       big},
      {"THETA0 empty, RNG [2 2]",
       {{R_THETA0, dbl(0, 0)}, {R_RNG, row({2, 2})}},
       range,
       "quadstats0:range"},
      {"THETA0 empty, RNG [1 -1]",
       {{R_THETA0, dbl(0, 0)}, {R_RNG, row({1, -1})}},
       range,
       "quadstats0:range"},
      {"THETA0 empty, RNG [0 NaN]",
       {{R_THETA0, dbl(0, 0)}, {R_RNG, row({0, nan})}},
       range,
       "quadstats0:range"},
      {"SE 0", {{R_SE, row({0.0})}}, "Input SE must not be zero.", "quadstats0:zeroSE"},
      {"SE -1e-170", {{R_SE, row({-1e-170})}}, "Input SE is too small: SE^2 underflows to zero.",
       "quadstats0:zeroSE"},
      {"NU with -1", {{R_NU, row({4, -1, 5})}}, nu, cnt},
      {"NU with NaN", {{R_NU, row({nan, 3, 5})}}, nu, cnt},
      {"NU with Inf", {{R_NU, row({4, 3, inf})}}, nu, cnt},
      {"NU with 2^31", {{R_NU, row({2147483648.0, 3, 5})}}, nu, cnt},
      {"J with -1.5", {{R_J, row({-1.5, 1})}}, j, cnt},
      {"J with Inf", {{R_J, row({2, inf})}}, j, cnt},
      {"J adds up to 4 > 3",
       {{R_J, row({3, 1})}},
       "Curve counts in J add up to more than length(NU).",
       "quadstats0:curveCount"},
      {"NU adds up to 14 > 12",
       {{R_NU, row({5, 4, 5})}},
       "Observation counts in NU add up to more than length(T).",
       "quadstats0:observationCount"},
      {"U short, SE 0", {{R_U, dbl(1, 3)}, {R_SE, row({0})}}, u_short, node},
      {"ORV empty, U short",
       {{R_ORV, dbl(0, 0)}, {R_M, dbl(1, 2)}, {R_U, dbl(1, 3)}},
       "Input ORV must not be empty (its length is the spline order).",
       "quadstats0:emptyOrder"},
      {"J too many, NU too many",
       {{R_J, row({3, 1})}, {R_NU, row({5, 4, 5})}},
       "Curve counts in J add up to more than length(NU).",
       "quadstats0:curveCount"},
  };
  const auto base = reduced_specs();
  for (const Case& c : cases) expect_rejected(quadstats0_mex::mexfunction, base, 10, c);
}

// A knot sequence rejected by the warping ends the call with the error-flag message; the
// outputs the gateway created are gone when the error is raised.
TEST(BothGateways, RejectedKnotSequenceRaisesTheErrorFlagMessage) {
  testing::internal::CaptureStdout();
  expect_rejected(quadstats_mex::mexfunction, full_specs(), 14,
                  {"RNG [1 0]",
                   {{F_RNG, row({1, 0})}},
                   "QUADSTATS is returning an error flag.",
                   "quadstats:errorFlag"});
  expect_rejected(quadstats_mex::mexfunction, full_specs(), 14,
                  {"THETA0 [1000 0]",
                   {{F_THETA0, row({1000, 0})}},
                   "QUADSTATS is returning an error flag.",
                   "quadstats:errorFlag"});
  expect_rejected(quadstats0_mex::mexfunction, reduced_specs(), 10,
                  {"RNG [1 0]",
                   {{R_RNG, row({1, 0})}},
                   "QUADSTATS0 is returning an error flag.",
                   "quadstats0:errorFlag"});
  expect_rejected(quadstats0_mex::mexfunction, reduced_specs(), 10,
                  {"THETA0 [-1000 0]",
                   {{R_THETA0, row({-1000, 0})}},
                   "QUADSTATS0 is returning an error flag.",
                   "quadstats0:errorFlag"});
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out,
            " Knots outside range in HWARPINV\n Knots outside range in HWARPINV\n"
            " Knots outside range in HWARPINV\n Knots outside range in HWARPINV\n");
}

}  // namespace
}  // namespace qs::gwtest

// Bad input of every kind, through every gateway: each call is rejected with an identifier and
// a message naming the input, or returns the result its values imply, never reading or writing
// outside an array (the sanitizer build), writing an input, or leaving an array behind.
// BadInput runs on every module; BadValues, which checks the likelihoods that bad values give,
// on the natural-scale ones.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"

namespace qs::fixture {
namespace {

using host::ArrayDesc;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Which modules a row of a table applies to.
enum class Models { both, full, reduced };

bool applies_to(const Module& m, Models models) {
  return models == Models::both || (models == Models::full) == m.full();
}

// A rejected call: the identifier and text, nothing left allocated by the gateway (it releases
// its outputs before raising), inputs untouched.
void expect_rejected(const Module& m, const Outcome& o, const std::string& what,
                     const std::string& text, const std::string& row) {
  const std::string where = std::string(m.name()) + ", " + row;
  EXPECT_TRUE(o.r.host_error) << where << ": not rejected";
  EXPECT_FALSE(o.r.foreign_exception) << where << ": " << o.r.text;
  EXPECT_EQ(o.r.id, m.id(what)) << where;
  EXPECT_EQ(o.r.text, text) << where;
  EXPECT_EQ(o.r.created, 0u) << where << ": arrays left for the host to free";
  EXPECT_EQ(o.r.inputs_modified, 0u) << where;
}

// An accepted call: every output assigned, nothing stray, inputs untouched.
void expect_returned(const Module& m, const Outcome& o, const std::string& row) {
  const std::string where = std::string(m.name()) + ", " + row;
  ASSERT_TRUE(o.r.ok) << where << ": [" << o.r.id << "] " << o.r.text;
  EXPECT_EQ(o.r.unassigned_outputs, 0) << where;
  EXPECT_EQ(o.r.stray, 0u) << where;
  EXPECT_EQ(o.r.inputs_modified, 0u) << where;
}

std::string element(const std::string& input, std::size_t index, double value) {
  return input + "(" + std::to_string(index + 1) + ") = " + std::to_string(value);
}

class BadInput : public testing::TestWithParam<const Module*> {};

TEST_P(BadInput, WrongArgumentCounts) {
  const Module& m = *GetParam();
  const Inputs in = base_inputs(m);
  const std::string nrhs_text = std::to_string(m.nrhs()) + " inputs required.";
  const std::string nlhs_text = std::to_string(m.nlhs()) + " outputs required.";
  const int n = m.nrhs(), k = m.nlhs();
  for (int nrhs : {0, 1, n - 1, n + 1, n + 2, n + 6}) {
    for (int nlhs : {k, 0, k - 1}) {  // the input count is tested first
      expect_rejected(m, call(m, in, nlhs, nrhs), "nrhs", nrhs_text,
                      "nrhs=" + std::to_string(nrhs) + " nlhs=" + std::to_string(nlhs));
    }
  }
  for (int nlhs : {0, 1, k - 1, k + 1, k + 4}) {
    expect_rejected(m, call(m, in, nlhs), "nlhs", nlhs_text, "nlhs=" + std::to_string(nlhs));
  }
}

// Every input as every kind of array that is not a real full double array.
TEST_P(BadInput, WrongClassComplexOrSparseInEveryInput) {
  const Module& m = *GetParam();
  struct Kind {
    const char* what;
    mxClassID cls;
    bool complex, sparse;
  } kinds[] = {
      {"single", mxSINGLE_CLASS, false, false},
      {"int32", mxINT32_CLASS, false, false},
      {"int8", mxINT8_CLASS, false, false},
      {"uint8", mxUINT8_CLASS, false, false},
      {"uint64", mxUINT64_CLASS, false, false},
      {"logical", mxLOGICAL_CLASS, false, false},
      {"char", mxCHAR_CLASS, false, false},
      {"cell", mxCELL_CLASS, false, false},
      {"struct", mxSTRUCT_CLASS, false, false},
      {"complex double", mxDOUBLE_CLASS, true, false},
      {"sparse double", mxDOUBLE_CLASS, false, true},
      {"sparse logical", mxLOGICAL_CLASS, false, true},
      {"complex sparse double", mxDOUBLE_CLASS, true, true},
      {"complex int32", mxINT32_CLASS, true, false},
  };
  const std::vector<ArrayDesc> base = base_descs(m);
  for (std::size_t slot = 0; slot < base.size(); ++slot) {
    const std::string name = m.desc->inputs[slot];
    for (const Kind& k : kinds) {
      ArrayDesc desc = base[slot];
      desc.cls = k.cls;
      desc.complex = k.complex;
      desc.sparse = k.sparse;
      desc.values.resize(host::numel_of(host::make_array(base[slot]).get()));
      desc.imag.assign(desc.values.size(), 1.0);
      expect_rejected(m, call(m, inputs_with(m, {{name, desc}})), "inputNotRealDouble",
                      "Input " + name + " must be a real double array.", name + " as " + k.what);
    }
  }
}

// The class test comes before any shape test, and the first bad input in argument order wins.
TEST_P(BadInput, ClassIsTestedBeforeShapeInArgumentOrder) {
  const Module& m = *GetParam();
  const auto of_class = [](mxClassID cls, mwSize rows, mwSize cols) {
    ArrayDesc d = dbl(rows, cols);
    d.cls = cls;
    return d;
  };
  struct Row {
    const char* what;
    std::vector<Mod> mods;
    const char* text;
  } rows[] = {
      {"int32 T 2x3 (class and shape of the same input)",
       {{"T", of_class(mxINT32_CLASS, 2, 3)}},
       "Input T must be a real double array."},
      {"single M 2x2",
       {{"M", of_class(mxSINGLE_CLASS, 2, 2)}},
       "Input M must be a real double array."},
      {"T 2x3 and J int32 (a shape failure loses to a class failure further right)",
       {{"T", dbl(2, 3)}, {"J", of_class(mxINT32_CLASS, 1, 2)}},
       "Input J must be a real double array."},
  };
  for (const Row& row : rows) {
    expect_rejected(m, call(m, inputs_with(m, row.mods)), "inputNotRealDouble", row.text, row.what);
  }
}

// One input of a wrong shape; the base data set has NT = 12, NK = 2, OR = 4, NM = 6.
TEST_P(BadInput, WrongShapes) {
  const Module& m = *GetParam();
  struct Row {
    const char* what;
    std::vector<Mod> mods;
    const char* id;
    const char* text;
  } rows[] = {
      {"T 2x6", {{"T", dbl(2, 6)}}, "inputNotVector", "Input T must be a vector."},
      {"T 2x1x6 (columns are the trailing dimensions)",
       {{"T", dims({2, 1, 6})}},
       "inputNotVector",
       "Input T must be a vector."},
      {"X 2x6", {{"X", dbl(2, 6)}}, "inputNotVector", "Input X must be a vector."},
      {"X of length 11", {{"X", dbl(11, 1)}}, "lengthMismatch", "Length(X) must equal length(T)."},
      {"X 1x11", {{"X", dbl(1, 11)}}, "lengthMismatch", "Length(X) must equal length(T)."},
      {"X 0x12 (a zero dimension: no value)",
       {{"X", dbl(0, 12)}},
       "lengthMismatch",
       "Length(X) must equal length(T)."},
      {"X 12x0", {{"X", dbl(12, 0)}}, "lengthMismatch", "Length(X) must equal length(T)."},
      {"RNG 2x2", {{"RNG", dbl(2, 2)}}, "inputNotVector", "Input RNG must be a vector."},
      {"RNG 1x3", {{"RNG", row({0, 5, 10})}}, "lengthMismatch", "Length(RNG) must be 2."},
      {"RNG 3x1", {{"RNG", dbl(3, 1)}}, "lengthMismatch", "Length(RNG) must be 2."},
      {"RNG 1x1", {{"RNG", row({0})}}, "lengthMismatch", "Length(RNG) must be 2."},
      {"RNG 0x2 (no values)", {{"RNG", dbl(0, 2)}}, "lengthMismatch", "Length(RNG) must be 2."},
      {"RNG 2x0 (no values)", {{"RNG", dbl(2, 0)}}, "lengthMismatch", "Length(RNG) must be 2."},
      {"NKV 2x2", {{"NKV", dbl(2, 2)}}, "inputNotVector", "Input NKV must be a vector."},
      {"NKV 0x2 (NK = 0, then M of 6 is inconsistent)",
       {{"NKV", dbl(0, 2)}},
       "inconsistent",
       "Inputs M, NK and OR inconsistent."},
      {"ORV 2x2", {{"ORV", dbl(2, 2)}}, "inputNotVector", "Input ORV must be a vector."},
      {"ORV 1x0 (then M of 6 is inconsistent with NK + OR = 2)",
       {{"ORV", dbl(1, 0)}},
       "inconsistent",
       "Inputs M, NK and OR inconsistent."},
      {"ORV 3x0", {{"ORV", dbl(3, 0)}}, "inconsistent", "Inputs M, NK and OR inconsistent."},
      {"THETA0 2x2", {{"THETA0", dbl(2, 2)}}, "inputNotVector", "Input THETA0 must be a vector."},
      {"M 2x3", {{"M", dbl(2, 3)}}, "inputNotVector", "Input M must be a vector."},
      {"M of length NK + OR - 1",
       {{"M", dbl(5, 1)}},
       "inconsistent",
       "Inputs M, NK and OR inconsistent."},
      {"M of length NK + OR + 1",
       {{"M", dbl(1, 7)}},
       "inconsistent",
       "Inputs M, NK and OR inconsistent."},
      {"M 6x0 (no values)",
       {{"M", dbl(6, 0)}},
       "inconsistent",
       "Inputs M, NK and OR inconsistent."},
      {"M of NK + OR - 1 with C and D alike",
       {{"M", dbl(5, 1)}, {"C", dbl(5, 1)}, {"D", dbl(5, 1)}},
       "inconsistent",
       "Inputs M, NK and OR inconsistent."},
      {"C with NM + 1 rows",
       {{"C", dbl(7, 1)}},
       "lengthMismatch",
       "#Rows(C) must equal length(M)."},
      {"D with NM - 1 rows",
       {{"D", dbl(5, 1)}},
       "lengthMismatch",
       "#Rows(D) must equal length(M)."},
      {"SE 1x2", {{"SE", row({1, 1})}}, "inputNotScalar", "Input SE must be a scalar."},
      {"SE 0x0", {{"SE", dbl(0, 0)}}, "inputNotScalar", "Input SE must be a scalar."},
      {"SE 1x0", {{"SE", dbl(1, 0)}}, "inputNotScalar", "Input SE must be a scalar."},
      {"SE 1x1x2", {{"SE", dims({1, 1, 2})}}, "inputNotScalar", "Input SE must be a scalar."},
      {"NU 2x2", {{"NU", dbl(2, 2)}}, "inputNotVector", "Input NU must be a vector."},
      {"J 2x2", {{"J", dbl(2, 2)}}, "inputNotVector", "Input J must be a vector."},
  };
  for (const Row& row : rows) {
    if (!applies(m, row.mods)) continue;
    expect_rejected(m, call(m, inputs_with(m, row.mods)), row.id, row.text, row.what);
  }
}

// Spline order 0 (empty ORV) with M, C and D consistent with it: there is no basis to evaluate.
TEST_P(BadInput, SplineOrderZero) {
  const Module& m = *GetParam();
  std::vector<Mod> mods = {{"ORV", dbl(1, 0)}, {"M", dbl(2, 1, {0.1, 0.2})}};
  if (m.full()) {
    mods.push_back({"C", dbl(2, 1, {0.1, 0.1})});
    mods.push_back({"D", dbl(2, 1, {0.1, 0.1})});
  }
  expect_rejected(m, call(m, inputs_with(m, mods)), "emptyOrder",
                  "Input ORV must not be empty (its length is the spline order).",
                  "ORV 1x0, NM = NK");
}

// Node matrices too small for the counts the core reads from them.
TEST_P(BadInput, TooFewNodeRowsOrColumns) {
  const Module& m = *GetParam();
  const char* u_rows = "#Rows(U) must be at least length(THETA0) + #Columns(C).";
  const char* v_rows = "#Rows(V) must be at least length(THETA0) + #Columns(D).";
  const char* v_cols = "#Columns(V) must be at least #Columns(U).";
  const char* u_size = "Input U must hold at least length(THETA0) x #Columns(U) values.";
  const char* v_size = "Input V must hold at least length(THETA0) x #Columns(U) values.";
  struct Row {
    Models models;
    const char* what;
    std::vector<Mod> mods;
    const char* id;
    const char* text;
  } rows[] = {
      {Models::full, "U with NTH + KC - 1 rows", {{"U", dbl(2, 2)}}, "nodeRows", u_rows},
      {Models::full, "U 0x2", {{"U", dbl(0, 2)}}, "nodeRows", u_rows},
      {Models::full, "U of 3 rows, C of 2 columns", {{"C", dbl(6, 2)}}, "nodeRows", u_rows},
      {Models::full, "V with NTH + KD - 1 rows", {{"V", dbl(2, 2)}}, "nodeRows", v_rows},
      {Models::full, "V with fewer columns than U", {{"V", dbl(3, 1)}}, "nodeColumns", v_cols},
      {Models::full, "V 3x0", {{"V", dbl(3, 0)}}, "nodeColumns", v_cols},
      {Models::reduced,
       "U 1x2 (2 of the NTH x NQ = 4 values)",
       {{"U", dbl(1, 2)}},
       "nodeSize",
       u_size},
      {Models::reduced, "U 0x2", {{"U", dbl(0, 2)}}, "nodeSize", u_size},
      {Models::reduced, "V 1x3 (3 of 4 values)", {{"V", dbl(1, 3)}}, "nodeSize", v_size},
      {Models::reduced, "V 2x1 (fewer columns than U)", {{"V", dbl(2, 1)}}, "nodeSize", v_size},
      {Models::reduced, "V 0x0", {{"V", dbl(0, 0)}}, "nodeSize", v_size},
  };
  for (const Row& row : rows) {
    if (!applies_to(m, row.models)) continue;
    expect_rejected(m, call(m, inputs_with(m, row.mods)), row.id, row.text, row.what);
  }
  if (m.full()) {
    // V with more columns than U is fine: the extra columns are never read.
    expect_returned(m, call(m, inputs_with(m, {{"V", dbl(3, 5, std::vector<double>(15, 0.05))}})),
                    "V with more columns than U");
  } else {
    // Any shape holding NTH x NQ values passes: V 1x4 is read as the 2x2 matrix.
    const Outcome as_row = call(m, inputs_with(m, {{"V", dbl(1, 4, {-0.1, 0.2, 0.1, -0.2})}}));
    expect_returned(m, as_row, "V 1x4");
    EXPECT_EQ(as_row.out(m.likelihood()), call(m, base_inputs(m)).out(m.likelihood()))
        << "V 1x4 read as the 2x2 matrix";
  }
}

// Counts given as doubles whose integer part is not a count from 0 to 2^31 - 1, and counts that
// add up to more curves or observations than there are.
TEST_P(BadInput, NegativeHugeAndNonFiniteCounts) {
  const Module& m = *GetParam();
  const char* nu = "Input NU must hold finite counts from 0 to 2147483647.";
  const char* j = "Input J must hold finite counts from 0 to 2147483647.";
  const char* curves = "Curve counts in J add up to more than length(NU).";
  const char* observations = "Observation counts in NU add up to more than length(T).";
  struct Row {
    const char* input;
    std::size_t index;
    double value;
    const char* id;
    const char* text;
  } rows[] = {
      {"NU", 0, -1.0, "badCount", nu},
      {"NU", 0, -1e300, "badCount", nu},
      {"NU", 3, 2147483648.0, "badCount", nu},
      {"NU", 1, 1e19, "badCount", nu},
      {"NU", 0, kNaN, "badCount", nu},
      {"NU", 0, kInf, "badCount", nu},
      {"NU", 0, -kInf, "badCount", nu},
      {"J", 0, -2.0, "badCount", j},
      {"J", 0, -1.5, "badCount", j},
      {"J", 1, 1e10, "badCount", j},
      {"J", 1, 2147483648.0, "badCount", j},
      {"J", 0, kNaN, "badCount", j},
      {"J", 1, kInf, "badCount", j},
      {"J", 1, -kInf, "badCount", j},
      {"NU", 0, 2147483647.0, "observationCount", observations},  // a count, but more than NT
      {"NU", 0, 4.0, "observationCount", observations},
      {"J", 0, 3.0, "curveCount", curves},
      {"J", 1, 2147483647.0, "curveCount", curves},
  };
  for (const Row& row : rows) {
    Inputs in = base_inputs(m);
    set_element(m, in, row.input, row.index, row.value);
    expect_rejected(m, call(m, in), row.id, row.text, element(row.input, row.index, row.value));
  }
}

// Values the density cannot use, and ranges with nothing inside.
TEST_P(BadInput, ZeroNoiseAndEmptyRanges) {
  const Module& m = *GetParam();
  for (double se : {0.0, -0.0}) {
    expect_rejected(m, call(m, inputs_with(m, {{"SE", row({se})}})), "zeroSE",
                    "Input SE must not be zero.", "SE = " + std::to_string(se));
  }
  // A square that underflows leaves the density as undefined as SE = 0.
  for (double se : {1e-170, -1e-170, 1e-300, 4.9e-324}) {
    expect_rejected(m, call(m, inputs_with(m, {{"SE", row({se})}})), "zeroSE",
                    "Input SE is too small: SE^2 underflows to zero.",
                    "SE = " + std::to_string(se));
  }
  // With no warping parameters nothing else rejects a range with lo >= hi (any empty THETA0).
  const ArrayDesc nodes = m.full() ? dbl(1, 2, {0.1, 0.1}) : dbl(0, 2);
  for (const ArrayDesc& theta0 : {dbl(0, 1), dbl(1, 0), dbl(0, 0)}) {
    for (const std::vector<double>& rng :
         {std::vector<double>{1, 1}, {2, 1}, {1, 0}, {kNaN, 1}, {0, kNaN}}) {
      const Inputs in =
          inputs_with(m, {{"THETA0", theta0}, {"U", nodes}, {"V", nodes}, {"RNG", row(rng)}});
      expect_rejected(m, call(m, in), "range",
                      "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.",
                      "THETA0 " + host::describe(host::make_array(theta0).get()) + ", RNG = [" +
                          std::to_string(rng[0]) + " " + std::to_string(rng[1]) + "]");
    }
  }
}

// Counts past 32 bits can only come with no data: an empty node matrix with 2^31 or more columns
// (with NTH = KC = 0 it holds all the values it must). A vector with a zero dimension has length 0.
TEST_P(BadInput, SizesPast32BitCounts) {
  const Module& m = *GetParam();
  const char* text = "Input sizes too large: #Columns(U)^2 must not exceed 2147483647.";
  for (mwSize nq :
       {mwSize{46341}, mwSize{1} << 31, mwSize{1} << 32, (mwSize{1} << 32) + 1, mwSize{1} << 62}) {
    std::vector<Mod> mods = {{"THETA0", dbl(0, 1)}, {"U", dbl(0, nq)}, {"V", dbl(0, nq)}};
    if (m.full()) {
      mods.push_back({"C", dbl(6, 0)});
      mods.push_back({"D", dbl(6, 0)});
    }
    expect_rejected(m, call(m, inputs_with(m, mods)), "tooLarge", text,
                    "U and V 0x" + std::to_string(nq));
  }
  // A 0 x 2^40 T is a vector of length 0, not 2^40.
  expect_rejected(m, call(m, inputs_with(m, {{"T", dbl(0, mwSize{1} << 40)}})), "lengthMismatch",
                  "Length(X) must equal length(T).", "T 0x2^40");
}

// The same array passed for several inputs (the host shares data between variables): the call
// is the same as with copies, and no input is written.
TEST_P(BadInput, AliasedInputsAreOnlyRead) {
  const Module& m = *GetParam();
  Inputs in = base_inputs(m);
  const auto slot = [&](const char* name) { return static_cast<std::size_t>(m.in(name)); };
  in[slot("X")] = host::make_row(host::values_of(in[slot("T")].get()));
  in[slot("NKV")] = host::make_row(host::values_of(in[slot("RNG")].get()));
  if (m.full()) in[slot("D")] = host::make_double(6, 1, host::values_of(in[slot("C")].get()));
  const Outcome copies = call(m, in);
  std::vector<const mxArray*> raw = host::raw(in);
  raw[slot("X")] = raw[slot("T")];
  raw[slot("NKV")] = raw[slot("RNG")];
  if (m.full()) raw[slot("D")] = raw[slot("C")];
  testing::internal::CaptureStdout();
  host::CallResult r = host::call_gateway(m.gateway, m.nlhs(), raw);
  testing::internal::GetCapturedStdout();
  ASSERT_TRUE(r.ok) << m.name() << ": [" << r.id << "] " << r.text;
  EXPECT_EQ(r.inputs_modified, 0u) << m.name();
  EXPECT_EQ(r.stray, 0u) << m.name();
  for (std::size_t i = 0; i < r.outputs.size(); ++i) {
    EXPECT_EQ(host::values_of(r.outputs[i].get()), host::values_of(copies.r.outputs[i].get()))
        << m.name() << " output " << m.desc->outputs[i];
  }
}

// The host cannot create the outputs: its own error leaves the gateway, and every array the call
// made is freed by the host (nothing is left alive afterwards).
TEST_P(BadInput, HostOutOfMemoryCreatingOutputs) {
  const Module& m = *GetParam();
  const Inputs in = base_inputs(m);
  const std::size_t live = host::live_array_count();
  for (std::size_t spare : {std::size_t{0}, std::size_t{8}, std::size_t{300}, std::size_t{600}}) {
    host::AllocationLimit limit(host::host_bytes_in_use() + spare);
    const Outcome o = call(m, in);
    EXPECT_TRUE(o.r.host_error) << spare << " spare bytes";
    EXPECT_EQ(o.r.id, "host:outOfMemory") << spare << " spare bytes";
    EXPECT_FALSE(o.r.foreign_exception);
    EXPECT_EQ(o.console, "") << "the core ran without its outputs";
  }
  EXPECT_EQ(host::live_array_count(), live);
}

INSTANTIATE_TEST_SUITE_P(Modules, BadInput, testing::ValuesIn(all_modules()), module_param_name);

class BadValues : public testing::TestWithParam<const Module*> {};

// Counts given as doubles are truncated toward zero.
TEST_P(BadValues, FractionalCountsAreTruncated) {
  const Module& m = *GetParam();
  const Outcome base = call(m, base_inputs(m));
  expect_returned(m, base, "base call");
  const std::vector<double> lik0 = base.out("LIK");
  const auto with = [&](const char* input, std::size_t index, double v) {
    Inputs in = base_inputs(m);
    set_element(m, in, input, index, v);
    Outcome o = call(m, in);
    expect_returned(m, o, element(input, index, v));
    return o;
  };
  EXPECT_EQ(with("NU", 3, 3.99).out("LIK"), lik0) << "NU(4) = 3.99 counts as 3";
  {
    // -0.99 counts as 0: the last curve has no observation, subject 2 loses three.
    const std::vector<double> lik = with("NU", 3, -0.99).out("LIK");
    EXPECT_EQ(lik[0], lik0[0]) << "subject 1 unchanged";
    EXPECT_NE(lik[1], lik0[1]) << "subject 2 lost its last curve's observations";
  }
  {
    // J(2) = 1.5 counts as 1: curve 4 is not reached and its rows of EV stay zero.
    const Outcome o = with("J", 1, 1.5);
    const std::vector<double> ev = o.out("EV");
    const std::size_t ncv = 4, rv = ev.size() / ncv;
    for (std::size_t r = 0; r < rv; ++r) EXPECT_EQ(ev[r * ncv + 3], 0.0) << "EV(4," << r + 1 << ")";
    EXPECT_EQ(o.out("LIK")[0], lik0[0]) << "subject 1 unchanged";
    EXPECT_NE(o.out("LIK")[1], lik0[1]) << "subject 2 lost a curve";
  }
  // J(1) = -0.5 counts as 0: a subject without curves has likelihood 1.
  EXPECT_NEAR(with("J", 0, -0.5).out("LIK")[0], 1.0, 1e-15);
}

// NaN and infinities in each input: rejected where they would make counts or the range
// meaningless, otherwise the result the arithmetic gives (no input value can make the modules
// read or write outside an array).
TEST_P(BadValues, NaNAndInfinityInEveryInput) {
  const Module& m = *GetParam();
  enum Expect {
    kSame,        // result identical to the base call (the values are never read)
    kLik1NaN,     // subject 1's likelihood NaN, subject 2's unchanged
    kLik1Zero,    // subject 1's likelihood 0, subject 2's unchanged
    kLik1Finite,  // subject 1's likelihood finite and positive, subject 2's unchanged
    kAllNaN,      // every likelihood NaN
    kAllZero,     // every likelihood 0, and the posterior sums 0 (the zero-likelihood guards)
    kErrorFlag,   // rejected knot sequence: the error-flag message after the warping's line
    kRngNaN,      // a range end NaN or -Inf: NaN knots pass the warping's comparisons and every
                  // likelihood is NaN (or the call is rejected naming RNG)
    kRngFlag,     // hi = Inf: the knots land on hi and the warping rejects them (or the call is
                  // rejected naming RNG)
  };
  struct Row {
    const char* input;
    std::size_t index;
    double value;
    Expect expect;
  } rows[] = {
      {"T", 0, kNaN, kLik1NaN},
      {"T", 0, kInf, kLik1Finite},
      {"T", 0, -kInf, kLik1Finite},
      {"X", 0, kNaN, kLik1NaN},
      {"X", 0, kInf, kLik1Zero},
      {"X", 0, -kInf, kLik1Zero},
      {"RNG", 0, kNaN, kRngNaN},
      {"RNG", 1, kNaN, kRngNaN},
      {"RNG", 0, -kInf, kRngNaN},
      {"RNG", 1, kInf, kRngFlag},
      {"NKV", 0, kNaN, kSame},
      {"NKV", 1, -kInf, kSame},
      {"ORV", 0, kNaN, kSame},
      {"ORV", 3, kInf, kSame},
      {"U", 0, kNaN, kAllNaN},
      {"U", 0, kInf, kErrorFlag},
      {"U", 1, -kInf, kErrorFlag},
      {"V", 0, kNaN, kAllNaN},
      {"V", 1, kInf, kErrorFlag},
      {"THETA0", 0, kNaN, kAllNaN},
      {"THETA0", 1, kInf, kErrorFlag},
      {"THETA0", 0, -kInf, kErrorFlag},
      // (Infinite coefficients: InfiniteSplineCoefficients below.)
      {"M", 0, kNaN, kAllNaN},
      {"C", 0, kNaN, kAllNaN},
      {"D", 0, kNaN, kAllNaN},
      {"SE", 0, kNaN, kAllNaN},
      {"SE", 0, kInf, kAllZero},
      {"SE", 0, -kInf, kAllZero},
  };
  const Outcome base = call(m, base_inputs(m));
  const std::vector<double> lik0 = base.out("LIK");
  for (const Row& row : rows) {
    if (!m.has_input(row.input)) continue;
    Inputs in = base_inputs(m);
    set_element(m, in, row.input, row.index, row.value);
    const Outcome o = call(m, in);
    const std::string what = element(row.input, row.index, row.value);
    if ((row.expect == kRngNaN || row.expect == kRngFlag) && o.r.host_error &&
        o.r.text.find("RNG") != std::string::npos) {
      expect_rejected(m, o, o.r.id.substr(o.r.id.find(':') + 1), o.r.text, what);
      continue;
    }
    if (row.expect == kErrorFlag || row.expect == kRngFlag) {
      expect_rejected(m, o, "errorFlag", std::string(m.desc->name) + " is returning an error flag.",
                      what);
      EXPECT_EQ(o.console, " Knots outside range in HWARPINV\n") << what;
      continue;
    }
    expect_returned(m, o, what);
    const std::vector<double> lik = o.out("LIK");
    ASSERT_EQ(lik.size(), 2u);
    switch (row.expect) {
      case kSame:
        for (const char* name : m.desc->outputs) {
          EXPECT_EQ(o.out(name), base.out(name)) << what << " " << name;
        }
        break;
      case kLik1NaN:
        EXPECT_TRUE(std::isnan(lik[0])) << what;
        EXPECT_EQ(lik[1], lik0[1]) << what;
        break;
      case kLik1Zero:
        EXPECT_EQ(lik[0], 0.0) << what;
        EXPECT_EQ(lik[1], lik0[1]) << what;
        break;
      case kLik1Finite:
        EXPECT_TRUE(std::isfinite(lik[0]) && lik[0] > 0) << what << ": " << lik[0];
        EXPECT_EQ(lik[1], lik0[1]) << what;
        break;
      case kAllNaN:
      case kRngNaN:
        EXPECT_TRUE(std::isnan(lik[0]) && std::isnan(lik[1])) << what;
        break;
      case kAllZero:
        EXPECT_EQ(lik, (std::vector<double>{0, 0})) << what;
        for (const char* name : {"SBB", "SBX", "SRSS", "SUU", "SVV", "EU", "EV"}) {
          for (double v : o.out(name)) EXPECT_EQ(v, 0.0) << what << ": " << name;
        }
        break;
      case kErrorFlag:
      case kRngFlag:
        break;
    }
  }
}

// An infinite spline coefficient: M(i), C(i, k) or D(i, k) infinite, or an infinite amplitude
// score (rows of U or V past NTH in the full model) that makes coefficients infinite.
bool infinite_coefficient(const Module& m, const std::string& name, std::size_t index,
                          double value) {
  if (!std::isinf(value)) return false;
  if (name == "M" || name == "C" || name == "D") return true;
  return m.full() && (name == "U" || name == "V") && index % 3 == 2;
}

// Same elements, now compared output by output with the straightforward passes called directly:
// a non-finite value gives the module exactly the NaN, infinity or zero pattern those give.
// `coefficients` selects the infinite-coefficient cases instead of all the others.
void compare_non_finite_with_straightforward_passes(const Module& m, bool coefficients) {
  for (const char* name : {"T", "X", "RNG", "U", "V", "THETA0", "M", "C", "D", "SE"}) {
    if (!m.has_input(name)) continue;
    const std::size_t count = host::numel_of(base_inputs(m)[m.in(name)].get());
    for (double value : {kNaN, kInf, -kInf}) {
      for (std::size_t index : {std::size_t{0}, count - 1}) {
        if (infinite_coefficient(m, name, index, value) != coefficients) continue;
        Inputs in = base_inputs(m);
        set_element(m, in, name, index, value);
        const std::string what = element(name, index, value);
        const Outcome o = call(m, in);
        const ReferenceResult ref = reference_call(m, in);
        EXPECT_EQ(o.r.ok, ref.flag == 0) << what << ": [" << o.r.id << "] " << o.r.text;
        EXPECT_EQ(o.console, ref.console) << what;
        if (!o.r.ok || ref.flag != 0) continue;
        for (std::size_t k = 0; k < ref.outputs.size(); ++k) {
          const char* output = m.desc->outputs[k];
          const std::vector<double> got = o.out(output);
          ASSERT_EQ(got.size(), ref.outputs[k].size()) << what << ": " << output;
          for (std::size_t i = 0; i < got.size(); ++i) {
            const double want = ref.outputs[k][i];
            const bool same = (std::isnan(got[i]) && std::isnan(want)) || got[i] == want ||
                              std::abs(got[i] - want) <= 1e-12 * std::max(std::abs(want), 1e-300);
            EXPECT_TRUE(same) << what << ": " << output << "(" << i + 1 << ") = " << got[i]
                              << ", the straightforward passes give " << want;
          }
        }
      }
    }
  }
}

TEST_P(BadValues, NonFiniteValuesGiveWhatTheStraightforwardPassesGive) {
  compare_non_finite_with_straightforward_passes(*GetParam(), false);
}

// Every fitted value is the full sum over the basis, so with one infinite coefficient a basis
// value 0 times infinity makes it NaN: the module must give the NaNs the straightforward passes
// give, not skip the zero basis values.
TEST_P(BadValues, InfiniteSplineCoefficientsGiveWhatTheStraightforwardPassesGive) {
  compare_non_finite_with_straightforward_passes(*GetParam(), true);
}

TEST_P(BadValues, InfiniteSplineCoefficients) {
  const Module& m = *GetParam();
  struct Row {
    const char* input;
    std::size_t index;
    bool full_only;
  } rows[] = {{"M", 0, false}, {"M", 5, false}, {"C", 0, true}, {"C", 5, true},
              {"D", 0, true},  {"D", 5, true},  {"U", 5, true}, {"V", 2, true}};
  for (const Row& row : rows) {
    if (row.full_only && !m.full()) continue;
    for (double value : {kInf, -kInf}) {
      Inputs in = base_inputs(m);
      set_element(m, in, row.input, row.index, value);
      const std::string what = element(row.input, row.index, value);
      const Outcome o = call(m, in);
      expect_returned(m, o, what);
      // Every curve has an observation where the infinite coefficient's basis function is 0.
      for (double lik : o.out("LIK")) EXPECT_TRUE(std::isnan(lik)) << what << ": LIK " << lik;
    }
  }
}

// With warping parameters a range with lo >= hi is rejected by the warping when the first curve
// is evaluated: its line, then the error-flag message.
TEST_P(BadValues, EmptyRangeWithWarpingRaisesTheErrorFlag) {
  const Module& m = *GetParam();
  for (const std::vector<double>& rng : {std::vector<double>{5, 5}, {10, 0}}) {
    const Outcome o = call(m, inputs_with(m, {{"RNG", row(rng)}}));
    expect_rejected(m, o, "errorFlag", std::string(m.desc->name) + " is returning an error flag.",
                    "RNG = [" + std::to_string(rng[0]) + " " + std::to_string(rng[1]) + "]");
    EXPECT_EQ(o.console, " Knots outside range in HWARPINV\n");
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, BadValues, testing::ValuesIn(natural_modules()),
                         module_param_name);

}  // namespace
}  // namespace qs::fixture

// Bad input of every kind, through both gateways: each call is rejected with an identifier and
// a message naming the input, or returns the result its values imply, never reading or writing
// outside an array (the sanitizer build), writing an input, or leaving an array behind.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "host_call.h"
#include "hostile_calls.h"

namespace qs::hostile {
namespace {

using host::ArrayDesc;
using host::make_array;
using host::make_double;
using host::make_row;
using host::make_scalar;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

const ModuleDef* const kModules[] = {&full_module(), &reduced_module()};

// A rejected call: the identifier and text, nothing left allocated by the gateway (it releases
// its outputs before raising), inputs untouched.
void expect_rejected(const ModuleDef& m, const Outcome& o, const std::string& id_suffix,
                     const std::string& text, const std::string& row) {
  const std::string where = std::string(m.name) + ", " + row;
  EXPECT_TRUE(o.r.host_error) << where << ": not rejected";
  EXPECT_FALSE(o.r.foreign_exception) << where << ": " << o.r.text;
  EXPECT_EQ(o.r.id, std::string(m.prefix) + ":" + id_suffix) << where;
  EXPECT_EQ(o.r.text, text) << where;
  EXPECT_EQ(o.r.created, 0u) << where << ": arrays left for the host to free";
  EXPECT_EQ(o.r.inputs_modified, 0u) << where;
}

// An accepted call: every output assigned, nothing stray, inputs untouched.
void expect_returned(const ModuleDef& m, const Outcome& o, const std::string& row) {
  const std::string where = std::string(m.name) + ", " + row;
  ASSERT_TRUE(o.r.ok) << where << ": [" << o.r.id << "] " << o.r.text;
  EXPECT_EQ(o.r.unassigned_outputs, 0) << where;
  EXPECT_EQ(o.r.stray, 0u) << where;
  EXPECT_EQ(o.r.inputs_modified, 0u) << where;
}

TEST(BadInput, WrongArgumentCounts) {
  for (const ModuleDef* m : kModules) {
    const Inputs in = base_inputs(*m);
    const std::string nrhs_text = std::to_string(m->nrhs) + " inputs required.";
    const std::string nlhs_text = std::to_string(m->nlhs) + " outputs required.";
    for (int nrhs : {0, 1, m->nrhs - 1, m->nrhs + 1, m->nrhs + 6}) {
      for (int nlhs : {m->nlhs, 0}) {  // the input count is tested first
        expect_rejected(*m, call(*m, in, nlhs, nrhs), "nrhs", nrhs_text,
                        "nrhs=" + std::to_string(nrhs) + " nlhs=" + std::to_string(nlhs));
      }
    }
    for (int nlhs : {0, 1, m->nlhs - 1, m->nlhs + 1}) {
      expect_rejected(*m, call(*m, in, nlhs), "nlhs", nlhs_text, "nlhs=" + std::to_string(nlhs));
    }
  }
}

// Every input as every kind of array that is not a real full double array.
TEST(BadInput, WrongClassComplexOrSparseInEveryInput) {
  struct Kind {
    const char* what;
    mxClassID cls;
    bool complex, sparse;
  } kinds[] = {
      {"single", mxSINGLE_CLASS, false, false},   {"int32", mxINT32_CLASS, false, false},
      {"int8", mxINT8_CLASS, false, false},       {"uint64", mxUINT64_CLASS, false, false},
      {"logical", mxLOGICAL_CLASS, false, false}, {"char", mxCHAR_CLASS, false, false},
      {"cell", mxCELL_CLASS, false, false},       {"struct", mxSTRUCT_CLASS, false, false},
      {"complex double", mxDOUBLE_CLASS, true, false},
      {"sparse double", mxDOUBLE_CLASS, false, true},
      {"sparse logical", mxLOGICAL_CLASS, false, true},
      {"complex sparse double", mxDOUBLE_CLASS, true, true},
      {"complex int32", mxINT32_CLASS, true, false},
  };
  for (const ModuleDef* m : kModules) {
    for (std::size_t slot = 0; slot < m->inputs.size(); ++slot) {
      for (const Kind& k : kinds) {
        Inputs in = base_inputs(*m);
        ArrayDesc desc;
        desc.cls = k.cls;
        desc.complex = k.complex;
        desc.sparse = k.sparse;
        desc.dims = host::dims_of(in[slot].get());
        desc.values = host::values_of(in[slot].get());
        desc.imag.assign(desc.values.size(), 1.0);
        in[slot] = make_array(desc);
        const std::string name = m->inputs[slot];
        expect_rejected(*m, call(*m, in), "inputNotRealDouble",
                        "Input " + name + " must be a real double array.", name + " as " + k.what);
      }
    }
  }
}

// The class test comes before any shape test, and the first bad input in argument order wins.
TEST(BadInput, ClassIsTestedBeforeShapeInArgumentOrder) {
  for (const ModuleDef* m : kModules) {
    Inputs in = base_inputs(*m);
    in[m->in("T")] = make_double(2, 3);  // a shape failure...
    ArrayDesc j;
    j.cls = mxINT32_CLASS;
    j.dims = {1, 2};
    in[m->in("J")] = make_array(j);  // ...loses to a class failure further right
    expect_rejected(*m, call(*m, in), "inputNotRealDouble", "Input J must be a real double array.",
                    "T 2x3 and J int32");
  }
}

struct ShapeRow {
  const char* what;
  const char* input;
  std::function<host::ArrayPtr()> make;
  const char* id;
  const char* text;
  bool full_only;
};

TEST(BadInput, WrongShapes) {
  const ShapeRow rows[] = {
      {"T 2x6", "T", [] { return make_double(2, 6); }, "inputNotVector", "Input T must be a vector.", false},
      {"T 2x1x6 (columns are the trailing dimensions)", "T",
       [] { ArrayDesc s; s.dims = {2, 1, 6}; return make_array(s); }, "inputNotVector",
       "Input T must be a vector.", false},
      {"X 2x6", "X", [] { return make_double(2, 6); }, "inputNotVector", "Input X must be a vector.", false},
      {"X of length 11", "X", [] { return make_double(11, 1); }, "lengthMismatch",
       "Length(X) must equal length(T).", false},
      {"X 0x12 (a zero dimension: no value)", "X", [] { return make_double(0, 12); }, "lengthMismatch",
       "Length(X) must equal length(T).", false},
      {"RNG 2x2", "RNG", [] { return make_double(2, 2); }, "inputNotVector", "Input RNG must be a vector.", false},
      {"RNG 1x3", "RNG", [] { return make_row({0, 5, 10}); }, "lengthMismatch", "Length(RNG) must be 2.", false},
      {"RNG 1x1", "RNG", [] { return make_scalar(0); }, "lengthMismatch", "Length(RNG) must be 2.", false},
      {"RNG 0x2 (no values)", "RNG", [] { return make_double(0, 2); }, "lengthMismatch",
       "Length(RNG) must be 2.", false},
      {"RNG 2x0 (no values)", "RNG", [] { return make_double(2, 0); }, "lengthMismatch",
       "Length(RNG) must be 2.", false},
      {"NKV 2x2", "NKV", [] { return make_double(2, 2); }, "inputNotVector", "Input NKV must be a vector.", false},
      {"ORV 2x2", "ORV", [] { return make_double(2, 2); }, "inputNotVector", "Input ORV must be a vector.", false},
      {"ORV 1x0 (then M of 6 is inconsistent with NK + OR = 2)", "ORV", [] { return make_double(1, 0); },
       "inconsistent", "Inputs M, NK and OR inconsistent.", false},
      {"THETA0 2x2", "THETA0", [] { return make_double(2, 2); }, "inputNotVector",
       "Input THETA0 must be a vector.", false},
      {"M 2x3", "M", [] { return make_double(2, 3); }, "inputNotVector", "Input M must be a vector.", false},
      {"M of length NK + OR - 1", "M", [] { return make_double(5, 1); }, "inconsistent",
       "Inputs M, NK and OR inconsistent.", false},
      {"M 6x0 (no values)", "M", [] { return make_double(6, 0); }, "inconsistent",
       "Inputs M, NK and OR inconsistent.", false},
      {"C with NM + 1 rows", "C", [] { return make_double(7, 1); }, "lengthMismatch",
       "#Rows(C) must equal length(M).", true},
      {"D with NM - 1 rows", "D", [] { return make_double(5, 1); }, "lengthMismatch",
       "#Rows(D) must equal length(M).", true},
      {"SE 1x2", "SE", [] { return make_row({1, 1}); }, "inputNotScalar", "Input SE must be a scalar.", false},
      {"SE 0x0", "SE", [] { return make_double(0, 0); }, "inputNotScalar", "Input SE must be a scalar.", false},
      {"SE 1x1x2", "SE", [] { ArrayDesc s; s.dims = {1, 1, 2}; return make_array(s); }, "inputNotScalar",
       "Input SE must be a scalar.", false},
      {"NU 2x2", "NU", [] { return make_double(2, 2); }, "inputNotVector", "Input NU must be a vector.", false},
      {"J 2x2", "J", [] { return make_double(2, 2); }, "inputNotVector", "Input J must be a vector.", false},
  };
  for (const ModuleDef* m : kModules) {
    for (const ShapeRow& row : rows) {
      if (row.full_only && !m->full) continue;
      Inputs in = base_inputs(*m);
      in[m->in(row.input)] = row.make();
      expect_rejected(*m, call(*m, in), row.id, row.text, row.what);
    }
  }
}

// Spline order 0 (empty ORV) with M, C and D consistent with it: there is no basis to evaluate.
TEST(BadInput, SplineOrderZero) {
  for (const ModuleDef* m : kModules) {
    Inputs in = base_inputs(*m);
    in[m->in("ORV")] = make_double(1, 0);
    in[m->in("M")] = make_double(2, 1, {0.1, 0.2});
    if (m->full) {
      in[m->in("C")] = make_double(2, 1, {0.1, 0.1});
      in[m->in("D")] = make_double(2, 1, {0.1, 0.1});
    }
    expect_rejected(*m, call(*m, in), "emptyOrder",
                    "Input ORV must not be empty (its length is the spline order).", "ORV 1x0, NM = NK");
  }
}

// Node matrices too small for the counts the core reads from them.
TEST(BadInput, TooFewNodeRowsOrColumns) {
  const ModuleDef& f = full_module();
  struct Row {
    const char* what;
    const char* input;
    mwSize rows, cols;
    const char* id;
    const char* text;
  } full_rows[] = {
      {"U with NTH + KC - 1 rows", "U", 2, 2, "nodeRows", "#Rows(U) must be at least length(THETA0) + #Columns(C)."},
      {"U 0x2", "U", 0, 2, "nodeRows", "#Rows(U) must be at least length(THETA0) + #Columns(C)."},
      {"V with NTH + KD - 1 rows", "V", 2, 2, "nodeRows", "#Rows(V) must be at least length(THETA0) + #Columns(D)."},
      {"V with fewer columns than U", "V", 3, 1, "nodeColumns", "#Columns(V) must be at least #Columns(U)."},
      {"V 3x0", "V", 3, 0, "nodeColumns", "#Columns(V) must be at least #Columns(U)."},
  };
  for (const Row& row : full_rows) {
    Inputs in = base_inputs(f);
    in[f.in(row.input)] = make_double(row.rows, row.cols);
    expect_rejected(f, call(f, in), row.id, row.text, row.what);
  }
  // V with more columns than U is fine: the extra columns are never read.
  {
    Inputs in = base_inputs(f);
    in[f.in("V")] = make_double(3, 5, std::vector<double>(15, 0.05));
    expect_returned(f, call(f, in), "V with more columns than U");
  }

  const ModuleDef& r = reduced_module();
  const char* u_text = "Input U must hold at least length(THETA0) x #Columns(U) values.";
  const char* v_text = "Input V must hold at least length(THETA0) x #Columns(U) values.";
  Row reduced_rows[] = {
      {"U 1x2 (2 of the NTH x NQ = 4 values)", "U", 1, 2, "nodeSize", u_text},
      {"U 0x2", "U", 0, 2, "nodeSize", u_text},
      {"V 1x3 (3 of 4 values)", "V", 1, 3, "nodeSize", v_text},
      {"V 0x0", "V", 0, 0, "nodeSize", v_text},
  };
  for (const Row& row : reduced_rows) {
    Inputs in = base_inputs(r);
    in[r.in(row.input)] = make_double(row.rows, row.cols);
    expect_rejected(r, call(r, in), row.id, row.text, row.what);
  }
  // Any shape holding NTH x NQ values passes: V 1x4 is read as 2x2.
  Inputs in = base_inputs(r);
  in[r.in("V")] = make_double(1, 4, {-0.1, 0.2, 0.1, -0.2});
  const Outcome as_row = call(r, in);
  expect_returned(r, as_row, "V 1x4");
  const Outcome as_matrix = call(r, base_inputs(r));
  EXPECT_EQ(as_row.out(r, "LIK"), as_matrix.out(r, "LIK")) << "V 1x4 read as the 2x2 matrix";
}

// Counts given as doubles: truncated toward zero; anything whose integer part is not a count
// from 0 to 2^31 - 1 is rejected.
TEST(BadInput, NegativeFractionalAndHugeCounts) {
  struct Row {
    const char* what;
    const char* input;
    std::size_t index;
    double value;
    const char* id;  // nullptr: accepted
    const char* text;
  } rows[] = {
      {"NU(1) = -1", "NU", 0, -1.0, "badCount", "Input NU must hold finite counts from 0 to 2147483647."},
      {"NU(1) = -1e300", "NU", 0, -1e300, "badCount", "Input NU must hold finite counts from 0 to 2147483647."},
      {"NU(4) = 2^31", "NU", 3, 2147483648.0, "badCount", "Input NU must hold finite counts from 0 to 2147483647."},
      {"NU(2) = 1e19", "NU", 1, 1e19, "badCount", "Input NU must hold finite counts from 0 to 2147483647."},
      {"NU(1) = NaN", "NU", 0, kNaN, "badCount", "Input NU must hold finite counts from 0 to 2147483647."},
      {"NU(1) = Inf", "NU", 0, kInf, "badCount", "Input NU must hold finite counts from 0 to 2147483647."},
      {"NU(1) = -Inf", "NU", 0, -kInf, "badCount", "Input NU must hold finite counts from 0 to 2147483647."},
      {"J(1) = -2", "J", 0, -2.0, "badCount", "Input J must hold finite counts from 0 to 2147483647."},
      {"J(2) = 1e10", "J", 1, 1e10, "badCount", "Input J must hold finite counts from 0 to 2147483647."},
      {"J(1) = NaN", "J", 0, kNaN, "badCount", "Input J must hold finite counts from 0 to 2147483647."},
      {"J(2) = -Inf", "J", 1, -kInf, "badCount", "Input J must hold finite counts from 0 to 2147483647."},
      {"NU(1) = 2^31 - 1 (a count, but more than NT)", "NU", 0, 2147483647.0, "observationCount",
       "Observation counts in NU add up to more than length(T)."},
      {"NU(1) = 4 (more observations than T holds)", "NU", 0, 4.0, "observationCount",
       "Observation counts in NU add up to more than length(T)."},
      {"J(1) = 3 (more curves than NU holds)", "J", 0, 3.0, "curveCount",
       "Curve counts in J add up to more than length(NU)."},
      {"J(2) = 2147483647", "J", 1, 2147483647.0, "curveCount",
       "Curve counts in J add up to more than length(NU)."},
      {"NU(4) = 3.99 (truncated to 3)", "NU", 3, 3.99, nullptr, nullptr},
      {"NU(4) = -0.99 (truncated to 0: fewer observations than T holds)", "NU", 3, -0.99, nullptr, nullptr},
      {"J(2) = 1.5 (truncated to 1: a curve no subject reaches)", "J", 1, 1.5, nullptr, nullptr},
      {"J(1) = -0.5 (truncated to 0: a subject without curves)", "J", 0, -0.5, nullptr, nullptr},
  };
  for (const ModuleDef* m : kModules) {
    const Outcome base = call(*m, base_inputs(*m));
    expect_returned(*m, base, "base call");
    for (const Row& row : rows) {
      Inputs in = base_inputs(*m);
      set_element(in, m->in(row.input), row.index, row.value);
      const Outcome o = call(*m, in);
      if (row.id != nullptr) {
        expect_rejected(*m, o, row.id, row.text, row.what);
        continue;
      }
      expect_returned(*m, o, row.what);
      const std::vector<double> lik = o.out(*m, "LIK"), lik0 = base.out(*m, "LIK");
      const std::string what = row.what;
      if (what.rfind("NU(4) = 3.99", 0) == 0) {
        EXPECT_EQ(lik, lik0) << row.what << ": 3.99 counts as 3";
      } else if (what.rfind("J(1) = -0.5", 0) == 0) {
        EXPECT_NEAR(lik[0], 1.0, 1e-15) << row.what << ": a subject without curves has LIK 1";
      } else if (what.rfind("J(2) = 1.5", 0) == 0) {
        // Curve 4 is not reached: its rows of EV stay zero.
        const std::vector<double> ev = o.out(*m, "EV");
        const std::size_t ncv = 4, rv = ev.size() / ncv;
        for (std::size_t r = 0; r < rv; ++r) EXPECT_EQ(ev[r * ncv + 3], 0.0) << row.what << " EV(4," << r + 1 << ")";
        EXPECT_EQ(lik[0], lik0[0]) << row.what << ": subject 1 unchanged";
      } else {
        EXPECT_EQ(lik[0], lik0[0]) << row.what << ": subject 1 unchanged";
        EXPECT_NE(lik[1], lik0[1]) << row.what << ": subject 2 lost an observation";
      }
    }
  }
}

// NaN and infinities in each input: rejected where they would make counts or the range
// meaningless, otherwise the result the arithmetic gives (no input value can make the modules
// read or write outside an array).
TEST(BadInput, NaNAndInfinityInEveryInput) {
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
    bool full_only;
  } rows[] = {
      {"T", 0, kNaN, kLik1NaN, false},       {"T", 0, kInf, kLik1Finite, false},
      {"T", 0, -kInf, kLik1Finite, false},   {"X", 0, kNaN, kLik1NaN, false},
      {"X", 0, kInf, kLik1Zero, false},      {"X", 0, -kInf, kLik1Zero, false},
      {"RNG", 0, kNaN, kRngNaN, false},      {"RNG", 1, kNaN, kRngNaN, false},
      {"RNG", 0, -kInf, kRngNaN, false},     {"RNG", 1, kInf, kRngFlag, false},
      {"NKV", 0, kNaN, kSame, false},        {"NKV", 1, -kInf, kSame, false},
      {"ORV", 0, kNaN, kSame, false},        {"ORV", 3, kInf, kSame, false},
      {"U", 0, kNaN, kAllNaN, false},        {"U", 0, kInf, kErrorFlag, false},
      {"U", 1, -kInf, kErrorFlag, false},    {"V", 0, kNaN, kAllNaN, false},
      {"V", 1, kInf, kErrorFlag, false},     {"THETA0", 0, kNaN, kAllNaN, false},
      {"THETA0", 1, kInf, kErrorFlag, false}, {"THETA0", 0, -kInf, kErrorFlag, false},
      // (Infinite coefficients: InfiniteSplineCoefficients below.)
      {"M", 0, kNaN, kAllNaN, false},        {"C", 0, kNaN, kAllNaN, true},
      {"D", 0, kNaN, kAllNaN, true},         {"SE", 0, kNaN, kAllNaN, false},
      {"SE", 0, kInf, kAllZero, false},      {"SE", 0, -kInf, kAllZero, false},
  };
  for (const ModuleDef* m : kModules) {
    const Outcome base = call(*m, base_inputs(*m));
    const std::vector<double> lik0 = base.out(*m, "LIK");
    for (const Row& row : rows) {
      if (row.full_only && !m->full) continue;
      Inputs in = base_inputs(*m);
      set_element(in, m->in(row.input), row.index, row.value);
      const Outcome o = call(*m, in);
      const std::string what = std::string(row.input) + "(" + std::to_string(row.index + 1) + ") = " +
                               std::to_string(row.value);
      if ((row.expect == kRngNaN || row.expect == kRngFlag) && o.r.host_error &&
          o.r.text.find("RNG") != std::string::npos) {
        expect_rejected(*m, o, o.r.id.substr(o.r.id.find(':') + 1), o.r.text, what);
        continue;
      }
      if (row.expect == kErrorFlag || row.expect == kRngFlag) {
        expect_rejected(*m, o, "errorFlag", std::string(m->upper) + " is returning an error flag.", what);
        EXPECT_EQ(o.console, " Knots outside range in HWARPINV\n") << m->name << ", " << what;
        continue;
      }
      expect_returned(*m, o, what);
      const std::vector<double> lik = o.out(*m, "LIK");
      ASSERT_EQ(lik.size(), 2u);
      switch (row.expect) {
        case kSame:
          for (const std::string& name : m->outputs) EXPECT_EQ(o.out(*m, name), base.out(*m, name)) << what << " " << name;
          break;
        case kLik1NaN:
          EXPECT_TRUE(std::isnan(lik[0])) << m->name << ", " << what;
          EXPECT_EQ(lik[1], lik0[1]) << m->name << ", " << what;
          break;
        case kLik1Zero:
          EXPECT_EQ(lik[0], 0.0) << m->name << ", " << what;
          EXPECT_EQ(lik[1], lik0[1]) << m->name << ", " << what;
          break;
        case kLik1Finite:
          EXPECT_TRUE(std::isfinite(lik[0]) && lik[0] > 0) << m->name << ", " << what << ": " << lik[0];
          EXPECT_EQ(lik[1], lik0[1]) << m->name << ", " << what;
          break;
        case kAllNaN:
        case kRngNaN:
          EXPECT_TRUE(std::isnan(lik[0]) && std::isnan(lik[1])) << m->name << ", " << what;
          break;
        case kAllZero:
          EXPECT_EQ(lik, (std::vector<double>{0, 0})) << m->name << ", " << what;
          for (const char* name : {"SBB", "SBX", "SRSS", "SUU", "SVV", "EU", "EV"}) {
            for (double v : o.out(*m, name)) EXPECT_EQ(v, 0.0) << m->name << ", " << what << ": " << name;
          }
          break;
        case kErrorFlag:
        case kRngFlag:
          break;
      }
    }
  }
}

// An infinite spline coefficient: M(i), C(i, k) or D(i, k) infinite, or an infinite amplitude
// score (rows of U or V past NTH in the full model) that makes coefficients infinite.
bool infinite_coefficient(const ModuleDef& m, const std::string& name, std::size_t index, double value) {
  if (!std::isinf(value)) return false;
  if (name == "M" || name == "C" || name == "D") return true;
  return m.full && (name == "U" || name == "V") && index % 3 == 2;
}

// Same elements, now compared output by output with the straightforward passes called directly:
// a non-finite value gives the module exactly the NaN, infinity or zero pattern those give.
// `coefficients` selects the infinite-coefficient cases instead of all the others.
void compare_non_finite_with_straightforward_passes(bool coefficients) {
  const char* inputs[] = {"T", "X", "RNG", "U", "V", "THETA0", "M", "C", "D", "SE"};
  for (const ModuleDef* m : kModules) {
    for (const char* name : inputs) {
      if (!m->full && (std::string(name) == "C" || std::string(name) == "D")) continue;
      for (double value : {kNaN, kInf, -kInf}) {
        const std::size_t count = host::numel_of(base_inputs(*m)[m->in(name)].get());
        for (std::size_t index : {std::size_t{0}, count - 1}) {
          if (infinite_coefficient(*m, name, index, value) != coefficients) continue;
          Inputs in = base_inputs(*m);
          set_element(in, m->in(name), index, value);
          const std::string what = std::string(name) + "(" + std::to_string(index + 1) + ") = " + std::to_string(value);
          const Outcome o = call(*m, in);
          const ReferenceResult ref = reference_call(*m, in);
          EXPECT_EQ(o.r.ok, ref.flag == 0) << m->name << ", " << what << ": [" << o.r.id << "] " << o.r.text;
          EXPECT_EQ(o.console, ref.console) << m->name << ", " << what;
          if (!o.r.ok || ref.flag != 0) continue;
          for (std::size_t k = 0; k < m->outputs.size(); ++k) {
            const std::vector<double> got = host::values_of(o.r.outputs[k].get());
            ASSERT_EQ(got.size(), ref.outputs[k].size()) << m->name << ", " << what << ": " << m->outputs[k];
            for (std::size_t i = 0; i < got.size(); ++i) {
              const double want = ref.outputs[k][i];
              const bool same = (std::isnan(got[i]) && std::isnan(want)) || got[i] == want ||
                                std::abs(got[i] - want) <= 1e-12 * std::max(std::abs(want), 1e-300);
              EXPECT_TRUE(same) << m->name << ", " << what << ": " << m->outputs[k] << "(" << i + 1
                                << ") = " << got[i] << ", the straightforward passes give " << want;
            }
          }
        }
      }
    }
  }
}

TEST(BadInput, NonFiniteValuesGiveWhatTheStraightforwardPassesGive) {
  compare_non_finite_with_straightforward_passes(false);
}

// Every fitted value is the full sum over the basis, so with one infinite coefficient a basis
// value 0 times infinity makes it NaN: the module must give the NaNs the straightforward passes
// give, not skip the zero basis values.
TEST(BadInput, InfiniteSplineCoefficientsGiveWhatTheStraightforwardPassesGive) {
  compare_non_finite_with_straightforward_passes(true);
}

TEST(BadInput, InfiniteSplineCoefficients) {
  struct Row {
    const char* input;
    std::size_t index;
    bool full_only;
  } rows[] = {{"M", 0, false}, {"M", 5, false}, {"C", 0, true}, {"C", 5, true},
              {"D", 0, true},  {"D", 5, true},  {"U", 5, true}, {"V", 2, true}};
  for (const ModuleDef* m : kModules) {
    for (const Row& row : rows) {
      if (row.full_only && !m->full) continue;
      for (double value : {kInf, -kInf}) {
        Inputs in = base_inputs(*m);
        set_element(in, m->in(row.input), row.index, value);
        const std::string what = std::string(row.input) + "(" + std::to_string(row.index + 1) + ") = " +
                                 std::to_string(value);
        const Outcome o = call(*m, in);
        expect_returned(*m, o, what);
        // Every curve has an observation where the infinite coefficient's basis function is 0.
        for (double lik : o.out(*m, "LIK")) EXPECT_TRUE(std::isnan(lik)) << m->name << ", " << what << ": LIK " << lik;
      }
    }
  }
}

// Values the density cannot use, and ranges with nothing inside.
TEST(BadInput, ZeroNoiseAndEmptyRanges) {
  for (const ModuleDef* m : kModules) {
    for (double se : {0.0, -0.0}) {
      Inputs in = base_inputs(*m);
      in[m->in("SE")] = make_scalar(se);
      expect_rejected(*m, call(*m, in), "zeroSE", "Input SE must not be zero.", "SE = " + std::to_string(se));
    }
    // A square that underflows leaves the density as undefined as SE = 0.
    for (double se : {1e-170, -1e-170, 1e-300, 4.9e-324}) {
      Inputs in = base_inputs(*m);
      in[m->in("SE")] = make_scalar(se);
      expect_rejected(*m, call(*m, in), "zeroSE", "Input SE is too small: SE^2 underflows to zero.",
                      "SE = " + std::to_string(se));
    }
    // With no warping parameters nothing else rejects a range with lo >= hi.
    for (const std::vector<double>& rng : {std::vector<double>{1, 1}, {2, 1}, {kNaN, 1}, {0, kNaN}}) {
      Inputs in = base_inputs(*m);
      in[m->in("THETA0")] = make_double(0, 1);
      in[m->in("U")] = make_double(m->full ? 1 : 0, 2, std::vector<double>(m->full ? 2 : 0, 0.1));
      in[m->in("V")] = make_double(m->full ? 1 : 0, 2, std::vector<double>(m->full ? 2 : 0, 0.1));
      in[m->in("RNG")] = make_row(rng);
      expect_rejected(*m, call(*m, in), "range", "Input RNG must have RNG(1) < RNG(2) when THETA0 is empty.",
                      "NTH = 0, RNG = [" + std::to_string(rng[0]) + " " + std::to_string(rng[1]) + "]");
    }
    // With warping parameters the warping rejects the knots when the first curve is evaluated.
    for (const std::vector<double>& rng : {std::vector<double>{5, 5}, {10, 0}}) {
      Inputs in = base_inputs(*m);
      in[m->in("RNG")] = make_row(rng);
      const Outcome o = call(*m, in);
      expect_rejected(*m, o, "errorFlag", std::string(m->upper) + " is returning an error flag.",
                      "RNG = [" + std::to_string(rng[0]) + " " + std::to_string(rng[1]) + "]");
      EXPECT_EQ(o.console, " Knots outside range in HWARPINV\n") << m->name;
    }
  }
}

// Counts past 32 bits can only come with no data: an empty node matrix with 2^31 or more columns
// (with NTH = KC = 0 it holds all the values it must). A vector with a zero dimension has length 0.
TEST(BadInput, SizesPast32BitCounts) {
  struct Row {
    mwSize nq;
    const char* text;
  } rows[] = {
      {46341, "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
      {mwSize{1} << 31, "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
      {mwSize{1} << 32, "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
      {(mwSize{1} << 32) + 1, "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
      {mwSize{1} << 62, "Input sizes too large: #Columns(U)^2 must not exceed 2147483647."},
  };
  for (const ModuleDef* m : kModules) {
    for (const Row& row : rows) {
      Inputs in = base_inputs(*m);
      in[m->in("THETA0")] = make_double(0, 1);
      in[m->in("U")] = make_double(0, row.nq);
      in[m->in("V")] = make_double(0, row.nq);
      if (m->full) {
        in[m->in("C")] = make_double(6, 0);
        in[m->in("D")] = make_double(6, 0);
      }
      expect_rejected(*m, call(*m, in), "tooLarge", row.text, "U and V 0x" + std::to_string(row.nq));
    }
    // A 0 x 2^40 T is a vector of length 0, not 2^40.
    Inputs in = base_inputs(*m);
    in[m->in("T")] = make_double(0, mwSize{1} << 40);
    expect_rejected(*m, call(*m, in), "lengthMismatch", "Length(X) must equal length(T).", "T 0x2^40");
  }
}

// The same array passed for several inputs (the host shares data between variables): the call
// is the same as with copies, and no input is written.
TEST(BadInput, AliasedInputsAreOnlyRead) {
  for (const ModuleDef* m : kModules) {
    Inputs in = base_inputs(*m);
    in[m->in("X")] = host::make_row(host::values_of(in[m->in("T")].get()));
    in[m->in("NKV")] = host::make_row(host::values_of(in[m->in("RNG")].get()));
    if (m->full) in[m->in("D")] = host::make_double(6, 1, host::values_of(in[m->in("C")].get()));
    const Outcome copies = call(*m, in);
    std::vector<const mxArray*> raw = host::raw(in);
    raw[m->in("X")] = raw[m->in("T")];
    raw[m->in("NKV")] = raw[m->in("RNG")];
    if (m->full) raw[m->in("D")] = raw[m->in("C")];
    testing::internal::CaptureStdout();
    host::CallResult r = host::call_gateway(m->gateway, m->nlhs, raw);
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(r.ok) << m->name << ": [" << r.id << "] " << r.text;
    EXPECT_EQ(r.inputs_modified, 0u) << m->name;
    EXPECT_EQ(r.stray, 0u) << m->name;
    for (std::size_t i = 0; i < r.outputs.size(); ++i) {
      EXPECT_EQ(host::values_of(r.outputs[i].get()), host::values_of(copies.r.outputs[i].get()))
          << m->name << " output " << m->outputs[i];
    }
  }
}

// The host cannot create the outputs: its own error leaves the gateway, and every array the call
// made is freed by the host (nothing is left alive afterwards).
TEST(BadInput, HostOutOfMemoryCreatingOutputs) {
  for (const ModuleDef* m : kModules) {
    const Inputs in = base_inputs(*m);
    const std::size_t live = host::live_array_count();
    for (std::size_t spare : {std::size_t{0}, std::size_t{8}, std::size_t{300}, std::size_t{600}}) {
      host::AllocationLimit limit(host::host_bytes_in_use() + spare);
      const Outcome o = call(*m, in);
      EXPECT_TRUE(o.r.host_error) << m->name << ", " << spare << " spare bytes";
      EXPECT_EQ(o.r.id, "host:outOfMemory") << m->name << ", " << spare << " spare bytes";
      EXPECT_FALSE(o.r.foreign_exception) << m->name;
      EXPECT_EQ(o.console, "") << m->name << ": the core ran without its outputs";
    }
    EXPECT_EQ(host::live_array_count(), live) << m->name;
  }
}

}  // namespace
}  // namespace qs::hostile

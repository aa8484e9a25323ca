// The host stand-in itself: what each host call gives, and what call_gateway reports about a
// gateway (errors, leaks, unassigned outputs, written inputs).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "host_arrays.h"
#include "host_call.h"
#include "host_error.h"
#include "mex.h"

namespace qs::host {
namespace {

// Builds arrays from an ArrayDesc or the mxCreate calls and reads them back through the mx
// accessors, then runs small toy gateways through call_gateway and compares each report with a
// table row. An ArrayPtr owns its array, while the live-array and byte counts are shared by the
// whole process. Tests that check those counts take a baseline first and must release their own
// arrays before comparing.
TEST(HostArrays, ShapesAndClassesAsAHostReportsThem) {
  struct Case {
    std::vector<mwSize> dims;
    // n is the product of every dimension after the first, so {2, 3, 4} reports 3 * 4 = 12 columns
    // while ndim stays 3.
    mwSize m, n, ndim;
  } cases[] = {
      {{3, 4}, 3, 4, 2},       {{2, 3, 4}, 2, 12, 3}, {{2, 3, 1}, 2, 3, 2},  // trailing 1 dropped
      {{2, 3, 0}, 2, 0, 3},    {{0, 5}, 0, 5, 2},     {{7}, 7, 1, 2},        // one dimension padded
      {{2, 1, 1, 1}, 2, 1, 2}, {{1, 1, 3}, 1, 3, 3},
  };
  for (const Case& c : cases) {
    ArrayDesc desc;
    desc.dims = c.dims;
    ArrayPtr a = make_array(desc);
    EXPECT_EQ(mxGetM(a.get()), c.m) << describe(a.get());
    EXPECT_EQ(mxGetN(a.get()), c.n) << describe(a.get());
    EXPECT_EQ(mxGetNumberOfDimensions(a.get()), c.ndim) << describe(a.get());
    // Compares two truth values: the data pointer must be null exactly when the array has no
    // elements, as for {2, 3, 0} with 2 * 0 = 0.
    EXPECT_EQ(mxGetPr(a.get()) == nullptr, c.m * c.n == 0) << describe(a.get());
  }
}

TEST(HostArrays, ValuesConvertToTheClassAndPrSeesTheRawBytes) {
  ArrayDesc desc;
  desc.cls = mxINT32_CLASS;
  desc.dims = {1, 4};
  desc.values = {1.6, -2.5, 1e12, std::nan("")};
  ArrayPtr a = make_array(desc);
  EXPECT_FALSE(mxIsDouble(a.get()));
  std::int32_t got[4];
  // mxGetPr returns a double pointer whatever the class, so the int32 values are copied out as
  // bytes instead of being read as doubles.
  std::memcpy(got, mxGetPr(a.get()), sizeof got);  // the data block holds exactly 16 bytes
  EXPECT_EQ(got[0], 2);
  EXPECT_EQ(got[1], -2);  // nearest, ties to even
  EXPECT_EQ(got[2], std::numeric_limits<std::int32_t>::max());
  EXPECT_EQ(got[3], 0);

  ArrayDesc s2;
  s2.cls = mxSINGLE_CLASS;
  s2.dims = {1, 2};
  // 1e300 is beyond the float range and becomes infinity; 0.5 is exact in binary, so it can be
  // compared with equality.
  s2.values = {1e300, 0.5};
  ArrayPtr b = make_array(s2);
  float f[2];
  std::memcpy(f, mxGetPr(b.get()), sizeof f);
  EXPECT_TRUE(std::isinf(f[0]));
  EXPECT_EQ(f[1], 0.5f);
}

TEST(HostArrays, SparseStoresOnlyTheNonzerosAndComplexOnlyTheRealPartInPr) {
  ArrayDesc desc;
  desc.dims = {3, 3};
  desc.sparse = true;
  // Column-major order puts 5 at (3,1) and 7 at (1,3). The sparse data block packs them together,
  // so 7 is at index 1, not 6.
  desc.values = {0, 0, 5, 0, 0, 0, 7, 0, 0};
  ArrayPtr a = make_array(desc);
  EXPECT_TRUE(mxIsSparse(a.get()));
  EXPECT_TRUE(mxIsDouble(a.get()));
  EXPECT_EQ(mxGetPr(a.get())[0], 5.0);
  EXPECT_EQ(mxGetPr(a.get())[1], 7.0);

  ArrayDesc c;
  c.dims = {1, 2};
  c.complex = true;
  c.values = {1, 2};
  c.imag = {3, 4};
  ArrayPtr z = make_array(c);
  EXPECT_TRUE(mxIsComplex(z.get()));
  EXPECT_EQ(values_of(z.get()), (std::vector<double>{1, 2}));
}

TEST(HostArrays, CreationCallsAndClassNames) {
  ArrayPtr m(mxCreateDoubleMatrix(2, 3, mxREAL));
  EXPECT_EQ(values_of(m.get()), std::vector<double>(6, 0.0));
  const mwSize dims[3] = {2, 2, 0};
  ArrayPtr e(mxCreateNumericArray(3, dims, mxClassIDFromClassName("double"), mxREAL));
  EXPECT_EQ(dims_of(e.get()), (std::vector<mwSize>{2, 2, 0}));
  EXPECT_EQ(mxGetPr(e.get()), nullptr);
  EXPECT_EQ(mxClassIDFromClassName("double"), mxDOUBLE_CLASS);
  EXPECT_EQ(mxClassIDFromClassName("int32"), mxINT32_CLASS);
  EXPECT_EQ(mxClassIDFromClassName("Double"), mxUNKNOWN_CLASS);
  EXPECT_EQ(mxClassIDFromClassName(""), mxUNKNOWN_CLASS);
}

TEST(HostArrays, TooLargeAndOverLimitAreHostErrorsAndLeaveNothingBehind) {
  const std::size_t live = live_array_count();
  const std::size_t bytes = host_bytes_in_use();
  const mwSize huge = std::numeric_limits<mwSize>::max() / 2;
  EXPECT_THROW(mxCreateDoubleMatrix(huge, 3, mxREAL), MexError);
  // The element count fits in 64 bits but the byte count does not: 2^62 * 8 = 2^65 wraps to 0, so
  // an unchecked product would look like a tiny request.
  EXPECT_THROW(mxCreateDoubleMatrix(std::size_t{1} << 62, 1, mxREAL), MexError);
  {
    // Leaves room for exactly the 10 x 10 matrix, 100 * 8 = 800 bytes. That matrix must stay alive
    // so that even one more double goes over the limit.
    AllocationLimit limit(bytes + 800);
    ArrayPtr ok(mxCreateDoubleMatrix(10, 10, mxREAL));
    EXPECT_THROW(mxCreateDoubleMatrix(1, 1, mxREAL), MexError);
  }
  ArrayPtr after(mxCreateDoubleMatrix(1, 1, mxREAL));  // limit restored
  // Released before the counts are compared, since it would otherwise add one live array and its
  // bytes to the baseline.
  after.reset();
  EXPECT_EQ(live_array_count(), live);
  EXPECT_EQ(host_bytes_in_use(), bytes);
  // A huge empty array needs no memory.
  ArrayPtr wide(mxCreateDoubleMatrix(0, std::size_t{1} << 40, mxREAL));
  EXPECT_EQ(mxGetN(wide.get()), std::size_t{1} << 40);
}

TEST(HostErrors, CarryIdentifierAndFormattedText) {
  try {
    mexErrMsgIdAndTxt("mod:what", "Input %s bad (%d).", "T", 3);
    FAIL() << "returned";
  } catch (const MexError& e) {
    EXPECT_EQ(e.id, "mod:what");
    EXPECT_EQ(e.text, "Input T bad (3).");
  }
  try {
    mexErrMsgTxt("plain text");
    FAIL() << "returned";
  } catch (const MexError& e) {
    EXPECT_EQ(e.id, "");
    EXPECT_EQ(e.text, "plain text");
  }
}

// Toy gateways, each with one behaviour the call report must show.
void gw_ok(int nlhs, mxArray* plhs[], int, const mxArray*[]) {
  for (int i = 0; i < nlhs; ++i) plhs[i] = mxCreateDoubleMatrix(1, 1, mxREAL);
}
void gw_error_after_outputs(int nlhs, mxArray* plhs[], int, const mxArray*[]) {
  for (int i = 0; i < nlhs; ++i) plhs[i] = mxCreateDoubleMatrix(4, 4, mxREAL);
  // Raised after the outputs are assigned, so call_gateway has to free them itself: the table
  // expects no strays and the live count must return to its baseline.
  mexErrMsgIdAndTxt("toy:fail", "Toy failure.");
}
void gw_stray(int nlhs, mxArray* plhs[], int, const mxArray*[]) {
  (void)mxCreateDoubleMatrix(2, 2, mxREAL);
  for (int i = 0; i < nlhs; ++i) plhs[i] = mxCreateDoubleMatrix(1, 1, mxREAL);
}
void gw_skip_last(int nlhs, mxArray* plhs[], int, const mxArray*[]) {
  // With three outputs requested this fills plhs[0] and plhs[1] and leaves plhs[2] unset; with
  // none requested the loop does not run.
  for (int i = 0; i + 1 < nlhs; ++i) plhs[i] = mxCreateDoubleMatrix(1, 1, mxREAL);
}
void gw_writes_input(int, mxArray*[], int nrhs, const mxArray* prhs[]) {
  if (nrhs > 0) mxGetPr(prhs[0])[0] = 42.0;
}
void gw_throws_foreign(int, mxArray*[], int, const mxArray*[]) { throw std::runtime_error("boom"); }
void gw_returns_input(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  // The output aliases an array the caller still owns, so it must be reported as foreign and not
  // freed with the call's results.
  if (nlhs > 0 && nrhs > 0) plhs[0] = const_cast<mxArray*>(prhs[0]);
}

TEST(CallGateway, ReportsWhatTheGatewayDid) {
  ArrayPtr in = make_row({1, 2, 3});
  const std::vector<const mxArray*> inputs{in.get()};
  // Taken after the input is created, so the input is part of the baseline.
  const std::size_t live = live_array_count();
  struct Case {
    const char* name;
    Gateway gw;
    bool ok, host_error, foreign;
    int unassigned, foreign_outputs;
    std::size_t stray, modified;
  } cases[] = {
      {"ok", gw_ok, true, false, false, 0, 0, 0, 0},
      {"error after outputs", gw_error_after_outputs, false, true, false, 0, 0, 0, 0},
      {"stray array", gw_stray, true, false, false, 0, 0, 1, 0},
      {"last output unassigned", gw_skip_last, true, false, false, 1, 0, 0, 0},
      {"writes its input", gw_writes_input, true, false, false, 3, 0, 0, 1},
      {"foreign exception", gw_throws_foreign, false, false, true, 0, 0, 0, 0},
      {"returns its input", gw_returns_input, true, false, false, 2, 1, 0, 0},
  };
  for (const Case& c : cases) {
    // Every row requests three outputs, so a gateway that returns without assigning any reports 3
    // unassigned; the two failing rows expect 0.
    CallResult r = call_gateway(c.gw, 3, inputs);
    EXPECT_EQ(r.ok, c.ok) << c.name;
    EXPECT_EQ(r.host_error, c.host_error) << c.name;
    EXPECT_EQ(r.foreign_exception, c.foreign) << c.name;
    EXPECT_EQ(r.unassigned_outputs, c.unassigned) << c.name;
    EXPECT_EQ(r.foreign_outputs, c.foreign_outputs) << c.name;
    EXPECT_EQ(r.stray, c.stray) << c.name;
    EXPECT_EQ(r.inputs_modified, c.modified) << c.name;
    if (c.host_error) {
      EXPECT_EQ(r.id, "toy:fail");
      EXPECT_EQ(r.text, "Toy failure.");
    }
    // The result owns the returned arrays, so they are dropped before counting; otherwise the
    // three outputs of gw_ok would look like leaks.
    r.outputs.clear();
    EXPECT_EQ(live_array_count(), live) << c.name << ": arrays of the call left alive";
  }
}

}  // namespace
}  // namespace qs::host

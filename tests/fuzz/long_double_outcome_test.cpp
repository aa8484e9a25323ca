// The long double oracle as the fuzz checks use it, on calls of the log-scale modules whose
// natural-scale likelihood is Inf or 0: one linear-spline curve of many observations with a
// tiny SE (densities far above one), a large misfit (far below one), and data of size 1e8 whose
// residuals are 1e-11 of it, where the exponents lose digits in double and the rounding bound
// must absorb that. The oracle applies, the real modules pass every check, and a LOGLIK or a
// posterior mean moved away from the oracle's is a finding of the long double comparison.

#include "long_double_outcome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "call_decoder.h"
#include "fuzz_check.h"
#include "host_arrays.h"
#include "host_call.h"
#include "mex/quadstats0_log_mex.h"
#include "mex/quadstats_log_mex.h"

namespace qs::fuzz {
namespace {

using host::ArrayDesc;

ArrayDesc mat(mwSize rows, mwSize cols, std::vector<double> values) {
  return ArrayDesc{.dims = {rows, cols}, .values = std::move(values), .imag = {}};
}
ArrayDesc row(std::vector<double> v) { return mat(1, v.size(), v); }

struct Case {
  const char* name;
  double level;  // added to the data and to both spline coefficients
  double noise;  // largest residual about the unwarped fit
  double SE;
  int n;  // observations (at most 239: one dimension code)
};

const Case kCases[] = {
    {"LIK overflows", 0.0, 0.0005, 0.001, 200},
    {"LIK underflows", 0.0, 5.0, 1.0, 200},
    {"data of size 1e8", 1e8, 0.0005, 0.001, 200},
};

// One subject with one curve on (0, 10): the linear spline (NK = 0, OR = 2) from level + 1.5
// to level + 2.5 at n evenly spaced times plus a deterministic residual pattern, NQ = 2
// warping offsets per node matrix (the full model with KC = KD = 0).
std::vector<ArrayDesc> inputs_of(const Case& c, bool full) {
  std::vector<double> T, X;
  for (int j = 0; j < c.n; ++j) {
    const double t = 10.0 * j / (c.n - 1);
    T.push_back(t);
    X.push_back(c.level + 1.5 + t / 10 + c.noise * (j % 2 ? 1 : -1) * ((j % 7) / 6.0));
  }
  const double n = static_cast<double>(c.n);
  std::vector<ArrayDesc> in = {row(T),
                               row(X),
                               row({0, 10}),
                               mat(1, 0, {}),
                               row({0, 0}),
                               mat(1, 2, {0.01, -0.02}),
                               mat(1, 2, {0.015, -0.01}),
                               row({0}),
                               mat(2, 1, {c.level + 1.5, c.level + 2.5})};
  if (full) {
    in.push_back(mat(2, 0, {}));
    in.push_back(mat(2, 0, {}));
  }
  in.push_back(mat(1, 1, {c.SE}));
  in.push_back(row({n}));
  in.push_back(row({1}));
  return in;
}

const Module& log_module(bool full) {
  return full ? fixture::kQuadstatsLog : fixture::kQuadstats0Log;
}
const Module& natural_module(bool full) {
  return full ? fixture::kQuadstats : fixture::kQuadstats0;
}

// The log-scale module with output Slot element 0 moved: Mode 0 adds 1e-4 max(1, |value|),
// Mode 1 halves it (a posterior mean stays between the nodes, which lie on both sides of zero).
template <bool Full, int Slot, int Mode>
void moved(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  (Full ? qs::quadstats_log_mex::mexfunction : qs::quadstats0_log_mex::mexfunction)(nlhs, plhs,
                                                                                    nrhs, prhs);
  double& v = mxGetPr(plhs[Slot])[0];
  v = Mode == 0 ? v + 1e-4 * std::max(1.0, std::abs(v)) : 0.5 * v;
}

std::string checked(const Module& m, host::Gateway gateway, const DecodedCall& call) {
  const Module with{m.desc, gateway};
  testing::internal::CaptureStdout();
  const std::string problem = check_call(with, call);
  testing::internal::GetCapturedStdout();
  return problem;
}

TEST(LongDoubleOutcome, JudgesTheLogScaleModulesBeyondTheNaturalRange) {
  for (const Case& c : kCases) {
    for (bool full : {false, true}) {
      const Module& m = log_module(full);
      SCOPED_TRACE(std::string(c.name) + ", " + m.name());
      const std::vector<std::uint8_t> bytes = encode_call(m.nlhs(), inputs_of(c, full));
      DecodedCall call;
      ASSERT_TRUE(decode_call(bytes.data(), bytes.size(), call));

      // beyond the natural range: LIK is Inf, 0 or NaN (Inf times 0)
      testing::internal::CaptureStdout();
      host::CallResult natural =
          host::call_gateway(natural_module(full).gateway, m.nlhs(), call.inputs);
      testing::internal::GetCapturedStdout();
      ASSERT_TRUE(natural.ok) << natural.text;
      const double lik = host::values_of(natural.outputs[full ? 9 : 5].get())[0];
      EXPECT_FALSE(lik > 0 && std::isfinite(lik)) << lik;

      const std::optional<LongDoubleOutcome> ld = long_double_outcome(m, call);
      ASSERT_TRUE(ld.has_value());
      ASSERT_TRUE(ld->oracle.in_range);
      ASSERT_EQ(ld->oracle.call.flag, 0);
      const double loglik = ld->oracle.call.outputs[full ? 9 : 5][0];
      EXPECT_GT(std::abs(loglik), 745);
      // the rounding bound leaves the comparison meaningful (it is needed at size 1e8: there a
      // module's LOGLIK may differ from the oracle's by more than 1e-9 of it)
      ASSERT_EQ(ld->loglik_rounding.size(), 1u);
      EXPECT_LT(ld->loglik_rounding[0], 1e-4 * std::abs(loglik));

      EXPECT_EQ(checked(m, m.gateway, call), "");
      const host::Gateway wrong[] = {full ? &moved<true, 9, 0> : &moved<false, 5, 0>,    // LOGLIK
                                     full ? &moved<true, 10, 1> : &moved<false, 6, 1>,   // EU(1, 1)
                                     full ? &moved<true, 11, 1> : &moved<false, 7, 1>};  // EV(1, 1)
      for (host::Gateway g : wrong) {
        const std::string problem = checked(m, g, call);
        EXPECT_NE(problem.find("the long double oracle gives"), std::string::npos) << problem;
      }
    }
  }
}

}  // namespace
}  // namespace qs::fuzz

// The oracle of the fuzz checks where the straightforward passes underflow: node rows of about
// 1e-299 whose weighted moments are ordinary numbers. On every tiny case below the
// straightforward passes called as they stand return EV or EU of 0, or off by far more than
// rounding (f / NQ times the node value underflows), while the moment is the node value itself
// or a closed form of it. Each case checks that the oracle holds the closed form (or marks the
// element as not judged where it has none), that the real modules (the specified one and its
// log-scale form) pass the fuzz checks, and that a module returning 0 there, or the value off by
// half, is still a finding.

#include "reference_outcome.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "call_decoder.h"
#include "fuzz_check.h"
#include "host_arrays.h"
#include "mex/quadstats0_log_mex.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_log_mex.h"
#include "mex/quadstats_mex.h"

namespace qs::fuzz {
namespace {

using host::ArrayDesc;

ArrayDesc mat(mwSize rows, mwSize cols, std::vector<double> values) {
  return ArrayDesc{.dims = {rows, cols}, .values = std::move(values), .imag = {}};
}
ArrayDesc row(std::vector<double> v) { return mat(1, v.size(), v); }
ArrayDesc scalar(double v) { return mat(1, 1, {v}); }

const Module& kFull = fixture::kQuadstats;
const Module& kReduced = fixture::kQuadstats0;

// The module (the specified one or its log-scale form) with output `Slot` element `Element`
// multiplied by FactorTimes2 / 2 (0 is what the straightforward passes give on these cases).
template <bool Full, bool Log, int Slot, int Element, int FactorTimes2>
void corrupted(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]) {
  const host::Gateway gateway =
      Full ? (Log ? qs::quadstats_log_mex::mexfunction : qs::quadstats_mex::mexfunction)
           : (Log ? qs::quadstats0_log_mex::mexfunction : qs::quadstats0_mex::mexfunction);
  gateway(nlhs, plhs, nrhs, prhs);
  mxGetPr(plhs[Slot])[Element] *= FactorTimes2 / 2.0;
}

// Both modules of a model with one element zeroed, or off by half: [0] the specified module,
// [1] its log-scale form.
struct Corruptions {
  host::Gateway zeroed[2] = {nullptr, nullptr};
  host::Gateway off_by_half[2] = {nullptr, nullptr};
};
template <bool Full, int Slot, int Element>
Corruptions corruptions() {
  return {{&corrupted<Full, false, Slot, Element, 0>, &corrupted<Full, true, Slot, Element, 0>},
          {&corrupted<Full, false, Slot, Element, 3>, &corrupted<Full, true, Slot, Element, 3>}};
}

// One curve of NO observations at t = 0.5 with value x on [0, 1], a constant spline (OR = 1,
// NK = 0) of value 0, one warping parameter THETA0 = 0, SE = 1: each node pair's likelihood is
// exp(-NO x^2 / 2) / 6.283185308^(NO / 2), about 1.6e-25 for x = 10.6, NO = 1.
std::vector<ArrayDesc> reduced_call(std::vector<double> U, std::vector<double> V, double x) {
  return {row({0.5}), row({x}), row({0, 1}), mat(1, 0, {}), row({0}), row(U),
          row(V),     row({0}), row({0}),    scalar(1.0),   row({1}), row({1})};
}
// The same data in the full model: U is RU x NQ, V is RV x NQ, with KC = 0 and KD = #rows(D).
std::vector<ArrayDesc> full_call(ArrayDesc U, ArrayDesc V, ArrayDesc D, double x) {
  return {row({0.5}),   row({x}),     row({0, 1}), mat(1, 0, {}), row({0}),
          std::move(U), std::move(V), row({0}),    row({0}),      mat(1, 0, {}),
          std::move(D), scalar(1.0),  row({1}),    row({1})};
}

struct Case {
  const char* name;
  const Module* module;
  std::vector<ArrayDesc> inputs;
  int scaled_rows, closed_form_rows;      // as the oracle reports them
  std::size_t slot, element;              // an element of a tiny row's moments
  double want;                            // its value; NaN: not judged
  Corruptions wrong;                      // the modules with that element 0, or 1.5 times its value
  std::size_t other_slot, other_element;  // an element of an ordinary row, always judged
  const char* regression;                 // the committed fuzz input of this call, if any
};

std::vector<Case> cases() {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  return {
      // NQ = 1: the weight is 1 and EV = V. Scaling V to about 2^-81 keeps the knots (the
      // warping parameter is absorbed in exp), so the scaled passes are the oracle.
      {"reduced, NQ 1, tiny warping offset", &kReduced, reduced_call({0}, {1e-299}, 10.6), 1, 0, 7,
       0, 1e-299, corruptions<false, 7, 0>(), 7, 0,
       "fuzz_quadstats0_mex/moment_of_tiny_warping_offset"},
      // Two curve nodes with the same knots have the same weight 1/2: EV = (1 + 3) e-299 / 2.
      {"reduced, NQ 2, tiny warping offsets", &kReduced,
       reduced_call({0, 0}, {1e-299, 3e-299}, 10.6), 1, 0, 7, 0, 2e-299, corruptions<false, 7, 0>(),
       7, 0, nullptr},
      // The subject moments likewise: EU = (2 + 4) e-295 / 2.
      {"reduced, NQ 2, tiny subject offsets", &kReduced,
       reduced_call({2e-295, 4e-295}, {0, 0}, 10.6), 1, 0, 6, 0, 3e-295, corruptions<false, 6, 0>(),
       6, 0, "fuzz_quadstats0_mex/moment_of_tiny_subject_offsets"},
      // A tiny amplitude score moves the fit (D vD), so it cannot be scaled: with NQ = 1 the
      // closed form EV(1, 2) = vD; EV(1, 1) = 0 is an ordinary element.
      {"full, NQ 1, tiny amplitude score", &kFull,
       full_call(mat(1, 1, {0}), mat(2, 1, {0, 1e-299}), mat(1, 1, {1}), 10.6), 0, 1, 11, 1, 1e-299,
       corruptions<true, 11, 1>(), 11, 0, "fuzz_quadstats_mex/moment_of_tiny_amplitude_score"},
      // A row the likelihood does not read (RU = 2 > NTH + KC) is always scaled: EU(1, 2) = u.
      {"full, NQ 1, tiny unused subject row", &kFull,
       full_call(mat(2, 1, {0, 1e-295}), mat(1, 1, {0}), mat(1, 0, {}), 10.6), 1, 0, 10, 1, 1e-295,
       corruptions<true, 10, 1>(), 10, 0, nullptr},
      // With NQ = 2 a tiny amplitude score has no oracle: its moments are not judged, the
      // others are.
      {"full, NQ 2, tiny amplitude scores", &kFull,
       full_call(mat(1, 2, {0, 0}), mat(2, 2, {0, 1e-299, 0, -1e-299}), mat(1, 1, {1}), 10.6), 0, 0,
       11, 1, kNaN, Corruptions{}, 11, 0, nullptr},
      // Ordinary magnitudes: nothing scaled, everything judged (EV = (0.3 + 0.05) / 2).
      {"reduced, NQ 2, ordinary offsets", &kReduced, reduced_call({0, 0}, {0.3, 0.05}, 1.0), 0, 0,
       7, 0, 0.175, corruptions<false, 7, 0>(), 7, 0, nullptr},
  };
}

DecodedCall call_of(const Case& c) {
  const std::vector<std::uint8_t> bytes = encode_call(c.module->nlhs(), c.inputs);
  DecodedCall call;
  EXPECT_TRUE(decode_call(bytes.data(), bytes.size(), call)) << c.name;
  return call;
}

std::string checked(const Module& m, host::Gateway gateway, const DecodedCall& call) {
  const Module with{m.desc, gateway};
  testing::internal::CaptureStdout();
  const std::string problem = check_call(with, call);
  testing::internal::GetCapturedStdout();
  return problem;
}

// Each case through the specified module and its log-scale form (the same oracle: the
// straightforward passes of the model).
TEST(TinyNodeRows, TheOracleHoldsTheMomentAndAWrongModuleIsStillAFinding) {
  for (const Case& c : cases()) {
    SCOPED_TRACE(c.name);
    const DecodedCall call = call_of(c);
    ASSERT_EQ(call.inputs.size(), static_cast<std::size_t>(c.module->nrhs()));
    testing::internal::CaptureStdout();
    const ReferenceOutcome ref = reference_outcome(*c.module, call);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(ref.flag, 0);
    EXPECT_EQ(ref.scaled_rows, c.scaled_rows);
    EXPECT_EQ(ref.closed_form_rows, c.closed_form_rows);
    EXPECT_FALSE(ref.unjudged[c.other_slot][c.other_element]);
    const bool judged = !std::isnan(c.want);
    EXPECT_EQ(ref.unjudged[c.slot][c.element], !judged);
    if (judged) {
      EXPECT_NEAR(ref.outputs[c.slot][c.element], c.want, 1e-12 * std::abs(c.want));
    }

    const Module* both[2] = {c.module,
                             c.module->full() ? &fixture::kQuadstatsLog : &fixture::kQuadstats0Log};
    for (int scale = 0; scale < 2; ++scale) {
      SCOPED_TRACE(both[scale]->name());
      EXPECT_EQ(checked(*both[scale], both[scale]->gateway, call), "");
      if (!judged) continue;
      EXPECT_NE(checked(*both[scale], c.wrong.zeroed[scale], call), "") << "a zero moment passed";
      EXPECT_NE(checked(*both[scale], c.wrong.off_by_half[scale], call), "")
          << "a moment off by half passed";
    }
  }
}

// The committed regressions are these calls, so the replay test runs exactly them.
TEST(TinyNodeRows, RegressionFilesHoldTheTableCalls) {
  const std::filesystem::path root = QS_SOURCE_DIR;
  for (const Case& c : cases()) {
    if (!c.regression) continue;
    std::ifstream in(root / "fuzz/regressions" / c.regression, std::ios::binary);
    ASSERT_TRUE(in) << c.regression;
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    EXPECT_EQ(bytes, encode_call(c.module->nlhs(), c.inputs)) << c.regression;
  }
}

}  // namespace
}  // namespace qs::fuzz

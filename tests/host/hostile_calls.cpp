// Valid calls of both modules and ways to spoil one input (see hostile_calls.h).

#include "hostile_calls.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <stdexcept>

#include "core/reference/quadstats0_reference.h"
#include "core/reference/quadstats_reference.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_mex.h"

namespace qs::hostile {

// Turns an input name into its zero-based argument slot. The slot depends on the module: "SE" is
// 11 in the full module but 9 in the reduced one, which has no C and D before it. An unknown name
// throws, so it can never become an index past the end.
int ModuleDef::in(const std::string& input_name) const {
  const auto it = std::find(inputs.begin(), inputs.end(), input_name);
  if (it == inputs.end()) throw std::invalid_argument(std::string(name) + " has no input " + input_name);
  return static_cast<int>(it - inputs.begin());
}

int ModuleDef::out(const std::string& output_name) const {
  const auto it = std::find(outputs.begin(), outputs.end(), output_name);
  if (it == outputs.end()) throw std::invalid_argument(std::string(name) + " has no output " + output_name);
  return static_cast<int>(it - outputs.begin());
}

const ModuleDef& full_module() {
  // The two numbers are nrhs and then nlhs, following the field order of ModuleDef. The input
  // names must stay in the order in which base_inputs pushes the arrays, and the output names in
  // the order of `sizes` in reference_call.
  static const ModuleDef m{
      "quadstats_mex", "quadstats", "QUADSTATS", &qs::quadstats_mex::mexfunction, 14, 14, true,
      {"T", "X", "RNG", "NKV", "ORV", "U", "V", "THETA0", "M", "C", "D", "SE", "NU", "J"},
      {"SUU", "SVV", "SBB", "SBX", "SRSS", "SBBC", "SBRC", "SBBD", "SBRD", "LIK", "EU", "EV",
       "EUU", "EVV"}};
  return m;
}

const ModuleDef& reduced_module() {
  static const ModuleDef m{
      "quadstats0_mex", "quadstats0", "QUADSTATS0", &qs::quadstats0_mex::mexfunction, 12, 10, false,
      {"T", "X", "RNG", "NKV", "ORV", "U", "V", "THETA0", "M", "SE", "NU", "J"},
      {"SUU", "SVV", "SBB", "SBX", "SRSS", "LIK", "EU", "EV", "EUU", "EVV"}};
  return m;
}

Inputs base_inputs(const ModuleDef& m) {
  using host::make_col;
  using host::make_double;
  using host::make_row;
  using host::make_scalar;
  // Both lists are column-major 3 x 2 matrices, so the first node of u is (0.1, -0.1, 0.2) and the
  // second is (-0.2, 0.1, -0.1).
  const std::vector<double> u = {0.1, -0.1, 0.2, -0.2, 0.1, -0.1};
  const std::vector<double> v = {-0.1, 0.2, 0.1, 0.1, -0.2, 0.3};
  Inputs in;
  // Three times per curve: 1 5 9, then 2 6 8, 1 4 9 and 3 5 7. All lie inside RNG.
  in.push_back(make_row({1, 5, 9, 2, 6, 8, 1, 4, 9, 3, 5, 7}));
  in.push_back(make_col({0.1, 0.5, 0.2, 0.3, 0.4, 0.1, 0.2, 0.6, 0.3, 0.1, 0.2, 0.5}));
  in.push_back(make_row({0, 10}));
  in.push_back(make_row({0, 0}));
  in.push_back(make_row({0, 0, 0, 0}));
  if (m.full) {
    in.push_back(make_double(3, 2, u));
    in.push_back(make_double(3, 2, v));
  } else {
    // Indices 2 and 5 are the third row of the full matrices. Leaving them out keeps the first two
    // rows of both nodes.
    in.push_back(make_double(2, 2, {u[0], u[1], u[3], u[4]}));
    in.push_back(make_double(2, 2, {v[0], v[1], v[3], v[4]}));
  }
  in.push_back(make_col({0, 0}));
  in.push_back(make_col({0.1, 0.2, 0.3, 0.2, 0.1, 0.0}));
  // C and D belong between M and SE, with one row for each of the 6 entries of M and one column
  // each.
  if (m.full) {
    in.push_back(make_double(6, 1, {0.1, 0.1, 0.1, 0.1, 0.1, 0.1}));
    in.push_back(make_double(6, 1, {0.2, 0.1, 0.0, 0.1, 0.2, 0.1}));
  }
  in.push_back(make_scalar(0.5));
  // The counts must agree with each other: NU sums to the 12 observations, and J sums to the 4
  // entries of NU.
  in.push_back(make_row({3, 3, 3, 3}));
  in.push_back(make_row({2, 2}));
  return in;
}

// Rebuilds the array and puts the new one in the slot instead of writing into the old one. An
// index past the last element throws from at() before the slot is changed.
void set_element(Inputs& in, int slot, std::size_t index, double v) {
  const std::vector<mwSize> dims = host::dims_of(in[static_cast<std::size_t>(slot)].get());
  std::vector<double> values = host::values_of(in[static_cast<std::size_t>(slot)].get());
  values.at(index) = v;
  host::ArrayDesc desc;
  desc.dims = dims;
  desc.values = values;
  in[static_cast<std::size_t>(slot)] = host::make_array(desc);
}

std::vector<double> Outcome::out(const ModuleDef& m, const std::string& name) const {
  const auto& slot = r.outputs.at(static_cast<std::size_t>(m.out(name)));
  // A slot without an array and an array without elements both give an empty vector, so callers
  // that must tell them apart have to look at r.outputs.
  return slot ? host::values_of(slot.get()) : std::vector<double>{};
}

Outcome call(const ModuleDef& m, const Inputs& in, int nlhs, int nrhs) {
  std::vector<const mxArray*> raw = host::raw(in);
  if (nrhs >= 0) {
    // With the 14 inputs of the full module, nrhs = 13 drops J and nrhs = 15 passes J twice.
    // Without any input to repeat, the padding is null.
    raw.resize(static_cast<std::size_t>(nrhs), raw.empty() ? nullptr : raw.back());
  }
  testing::internal::CaptureStdout();
  Outcome o;
  // Only a negative nlhs selects the module's own count; 0 is passed on as a request for no
  // outputs.
  o.r = host::call_gateway(m.gateway, nlhs < 0 ? m.nlhs : nlhs, raw);
  o.console = testing::internal::GetCapturedStdout();
  return o;
}

ReferenceResult reference_call(const ModuleDef& m, const Inputs& in) {
  auto arr = [&](const char* name) { return in[static_cast<std::size_t>(m.in(name))].get(); };
  // Length of a vector in either orientation: 12 for both 1 x 12 and 12 x 1. An empty shape such
  // as 0 x 1 must give 0, which the larger dimension alone would not.
  auto len = [&](const char* name) {
    const mxArray* a = arr(name);
    const std::size_t r = mxGetM(a), c = mxGetN(a);
    return static_cast<int>(r == 0 || c == 0 ? 0 : std::max(r, c));
  };
  auto pr = [&](const char* name) { return static_cast<const double*>(mxGetPr(arr(name))); };
  const int NT = len("T"), NK = len("NKV"), OR = len("ORV"), NTH = len("THETA0"), NM = len("M");
  const int NQ = static_cast<int>(mxGetN(arr("U"))), NCV = len("NU"), NS = len("J");
  const int RU = m.full ? static_cast<int>(mxGetM(arr("U"))) : NTH;
  const int RV = m.full ? static_cast<int>(mxGetM(arr("V"))) : NTH;
  // The reduced module has no C or D, and looking them up there would throw, so the lookup is made
  // for the full model only.
  const int KC = m.full ? static_cast<int>(mxGetN(arr("C"))) : 0;
  const int KD = m.full ? static_cast<int>(mxGetN(arr("D"))) : 0;
  const std::size_t ru = RU, rv = RV, nm = NM, kc = KC, kd = KD, ns = NS, ncv = NCV;
  std::vector<std::size_t> sizes;
  if (m.full) {
    // One element count per output, in the order of m.outputs. The base data set gives 9, 9, 36,
    // 6, 1, 36, 6, 36, 6, 2, 6, 12, 18, 36.
    sizes = {ru * ru, rv * rv, nm * nm, nm, 1, nm * nm * kc, nm * kc, nm * nm * kd, nm * kd, ns,
             ns * ru, ncv * rv, ru * ru * ns, rv * rv * ncv};
  } else {
    sizes = {ru * ru, ru * ru, nm * nm, nm, 1, ns, ns * ru, ncv * ru, ru * ru * ns, ru * ru * ncv};
  }
  ReferenceResult res;
  // An element that the pass never writes stays NaN and so compares unequal to any expected value.
  for (std::size_t n : sizes) res.outputs.emplace_back(n, std::numeric_limits<double>::quiet_NaN());
  auto o = [&](std::size_t i) { return res.outputs[i].data(); };
  const double SE = pr("SE")[0];
  testing::internal::CaptureStdout();
  if (m.full) {
    qs::quadstats_reference(pr("T"), pr("X"), pr("RNG"), NK, OR, pr("U"), pr("V"), pr("THETA0"),
                            pr("M"), pr("C"), pr("D"), SE, pr("NU"), pr("J"), NS, NCV, NT, NQ,
                            NQ * NQ, KC, KD, NTH, NM, RU, RV, o(0), o(1), o(2), o(3), o(4), o(5),
                            o(6), o(7), o(8), o(9), o(10), o(11), o(12), o(13), res.flag);
  } else {
    qs::quadstats0_reference(pr("T"), pr("X"), pr("RNG"), NK, OR, pr("U"), pr("V"), pr("THETA0"),
                             pr("M"), SE, pr("NU"), pr("J"), NS, NCV, NT, NQ, NQ * NQ, NTH, NM,
                             o(0), o(1), o(2), o(3), o(4), o(5), o(6), o(7), o(8), o(9), res.flag);
  }
  res.console = testing::internal::GetCapturedStdout();
  return res;
}

}  // namespace qs::hostile

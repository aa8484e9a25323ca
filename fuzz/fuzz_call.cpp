// Decoding fuzz bytes into a gateway call, the work budget, and the checks of a call's outcome.

#include "fuzz_call.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "core/reference/quadstats0_reference.h"
#include "core/reference/quadstats_reference.h"
#include "host_error.h"

namespace qs::fuzz {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// Values that break numerics: signed zeros, NaN and infinities, denormals, the largest doubles,
// the magnitudes at which exp overflows or underflows, counts just below 0 or on integer and
// 32-bit boundaries.
const double kSpecialValues[] = {
    0.0,        -0.0,        1.0,          -1.0,         2.0,          0.5,
    std::nan(""), kInf,      -kInf,        5e-324,       -5e-324,      2.2250738585072014e-308,
    kMax,       -kMax,       700.0,        -700.0,       710.0,        1e3,
    -1e3,       1e308,       -1e308,       1e-300,       -1e-300,      -0.5,
    0.9999999999999999, 1.0000000000000002, 2147483647.0, 2147483648.0, -2147483648.0,
    -2147483649.0, 4294967296.0, 1e10,     1e19,         1e300,        3.9,          2.1,
    -0.9999,    100.0,       1e-8,         1e8,          0.25,         0.75,
    3.141592653589793, 745.0, -745.0,      1e-320,       1.5e154,      -1.5e154,
    4294967295.0, 9007199254740992.0, 0.1, 0.9,          10.0,         -10.0,
    1e-3,       30.0,        -30.0,        4.0,          5.0,          6.0,
    -std::nan(""), 1e-154,   2.5,          7.0,
};
constexpr std::size_t kNumSpecial = sizeof(kSpecialValues) / sizeof(kSpecialValues[0]);
static_assert(kNumSpecial == 64, "one table entry per code below 0x40");

const std::size_t kLargeDims[16] = {
    64,          100,         255,         500,         1000,        4096,
    46340,       46341,       65536,       2147483647u, 2147483648u, 4294967296ull,
    4294967297ull, 1ull << 40, 1ull << 53, 1ull << 62,
};

struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  bool next(std::uint8_t& b) {
    if (left == 0) return false;
    b = *p++;
    --left;
    return true;
  }
  std::uint8_t byte_or(std::uint8_t fallback) {
    std::uint8_t b;
    return next(b) ? b : fallback;
  }
};

double decode_value(Reader& r) {
  std::uint8_t b;
  if (!r.next(b)) return 0.0;
  if (b < 0x40) return kSpecialValues[b];
  if (b < 0x80) return static_cast<double>(b - 0x40);
  if (b < 0xC0) return -2.0 + (b - 0x80) / 8.0;
  if (b < kRawValue) return (b - 0xC0) / 62.0;
  unsigned char raw[8] = {};
  for (unsigned char& c : raw) c = r.byte_or(0);
  double v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}

std::size_t decode_dim(std::uint8_t b) { return b < 0xF0 ? b : kLargeDims[b - 0xF0]; }

std::size_t saturating_numel(const std::vector<std::size_t>& dims) {
  if (std::find(dims.begin(), dims.end(), std::size_t{0}) != dims.end()) return 0;
  std::size_t n = 1;
  for (std::size_t d : dims) {
    if (n > std::numeric_limits<std::size_t>::max() / d) return std::numeric_limits<std::size_t>::max();
    n *= d;
  }
  return n;
}

int ndims_of_shape(int shape) { return shape <= 4 ? 2 : shape == 5 ? 3 : shape == 6 ? 1 : 4; }

mxClassID class_of_kind(int kind) {
  switch (kind) {
    case 4: return mxSINGLE_CLASS;
    case 5: return mxINT32_CLASS;
    case 6: return mxLOGICAL_CLASS;
    case 7: return mxCHAR_CLASS;
    default: return mxDOUBLE_CLASS;
  }
}

bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;  // NaNs are written raw, keeping their sign
  return std::memcmp(&a, &b, sizeof a) == 0;
}

void encode_value(std::vector<std::uint8_t>& out, double v) {
  for (std::size_t i = 0; i < kNumSpecial; ++i) {
    if (same_bits(kSpecialValues[i], v)) {
      out.push_back(static_cast<std::uint8_t>(i));
      return;
    }
  }
  if (v >= 0 && v < 64 && v == std::floor(v) && !std::signbit(v)) {
    out.push_back(static_cast<std::uint8_t>(0x40 + static_cast<int>(v)));
    return;
  }
  out.push_back(kRawValue);
  unsigned char raw[8];
  std::memcpy(raw, &v, sizeof v);
  out.insert(out.end(), raw, raw + 8);
}

void encode_dim(std::vector<std::uint8_t>& out, std::size_t d) {
  if (d < 0xF0) {
    out.push_back(static_cast<std::uint8_t>(d));
    return;
  }
  for (int i = 0; i < 16; ++i) {
    if (kLargeDims[i] == d) {
      out.push_back(static_cast<std::uint8_t>(0xF0 + i));
      return;
    }
  }
  throw std::invalid_argument("encode_dim: no code for dimension " + std::to_string(d));
}

// Length of a vector input as the gateway takes it: 0 with a zero dimension, else the larger one.
double vec_length(const mxArray* a) {
  const double m = static_cast<double>(mxGetM(a)), n = static_cast<double>(mxGetN(a));
  return (m == 0 || n == 0) ? 0.0 : std::max(m, n);
}

std::vector<mwSize> normalised(std::vector<mwSize> d) {
  while (d.size() > 2 && d.back() == 1) d.pop_back();
  return d;
}

std::string dims_text(const std::vector<mwSize>& d) {
  std::string s;
  for (std::size_t i = 0; i < d.size(); ++i) {
    if (i) s.push_back('x');
    s.append(std::to_string(d[i]));
  }
  return s;
}

// Output shapes of an accepted call, from the input shapes.
std::vector<std::vector<mwSize>> expected_output_dims(const Module& m, const DecodedCall& c) {
  auto len = [&](int slot) { return static_cast<mwSize>(vec_length(c.inputs[slot])); };
  const mwSize NM = len(8), NTH = len(7);
  if (m.full) {
    const mwSize RU = mxGetM(c.inputs[5]), RV = mxGetM(c.inputs[6]);
    const mwSize KC = mxGetN(c.inputs[9]), KD = mxGetN(c.inputs[10]);
    const mwSize NCV = len(12), NS = len(13);
    return {{RU, RU},     {RV, RV},     {NM, NM},      {NM, 1},      {1, 1},
            {NM, NM, KC}, {NM, KC},     {NM, NM, KD},  {NM, KD},     {NS, 1},
            {NS, RU},     {NCV, RV},    {RU, RU, NS},  {RV, RV, NCV}};
  }
  const mwSize NCV = len(10), NS = len(11);
  return {{NTH, NTH}, {NTH, NTH}, {NM, NM}, {NM, 1}, {1, 1}, {NS, 1},
          {NS, NTH},  {NCV, NTH}, {NTH, NTH, NS}, {NTH, NTH, NCV}};
}

// Every value finite and moderate, and a noise level with a normal square: where the module and
// the straightforward passes must agree to rounding (outside it, 0 times infinity and underflow
// at the edge of the double range may legitimately come out differently).
bool comparable(const Module& m, const DecodedCall& c) {
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    for (double v : host::values_of(c.inputs[i])) {
      if (!std::isfinite(v) || std::abs(v) > 1e100) return false;
    }
  }
  const double se = std::abs(mxGetPr(c.inputs[m.full ? 11 : 9])[0]);
  return se >= 1e-50 && se <= 1e50;
}

// The same call straight into the straightforward passes, with the counts the gateway derives.
struct Reference {
  int flag = -1;
  std::vector<std::vector<double>> outputs;
};

Reference run_reference(const Module& m, const DecodedCall& c) {
  auto len = [&](int slot) { return static_cast<int>(vec_length(c.inputs[slot])); };
  auto pr = [&](int slot) { return static_cast<const double*>(mxGetPr(c.inputs[slot])); };
  const auto dims = expected_output_dims(m, c);
  Reference ref;
  for (const auto& d : dims) {
    std::size_t n = 1;
    for (mwSize k : d) n *= k;
    ref.outputs.emplace_back(n, std::numeric_limits<double>::quiet_NaN());
  }
  auto o = [&](std::size_t i) { return ref.outputs[i].data(); };
  const int NT = len(0), NK = len(3), OR = len(4), NQ = static_cast<int>(mxGetN(c.inputs[5]));
  const int NTH = len(7), NM = len(8);
  if (m.full) {
    const int RU = static_cast<int>(mxGetM(c.inputs[5])), RV = static_cast<int>(mxGetM(c.inputs[6]));
    const int KC = static_cast<int>(mxGetN(c.inputs[9])), KD = static_cast<int>(mxGetN(c.inputs[10]));
    qs::quadstats_reference(pr(0), pr(1), pr(2), NK, OR, pr(5), pr(6), pr(7), pr(8), pr(9), pr(10),
                            pr(11)[0], pr(12), pr(13), len(13), len(12), NT, NQ, NQ * NQ, KC, KD,
                            NTH, NM, RU, RV, o(0), o(1), o(2), o(3), o(4), o(5), o(6), o(7), o(8),
                            o(9), o(10), o(11), o(12), o(13), ref.flag);
  } else {
    qs::quadstats0_reference(pr(0), pr(1), pr(2), NK, OR, pr(5), pr(6), pr(7), pr(8), pr(9)[0],
                             pr(10), pr(11), len(11), len(10), NT, NQ, NQ * NQ, NTH, NM, o(0), o(1),
                             o(2), o(3), o(4), o(5), o(6), o(7), o(8), o(9), ref.flag);
  }
  return ref;
}

// "" when the module's outcome is the straightforward passes' outcome: the same flag always, and
// within comparable inputs the same outputs up to rounding (relative to each output's largest
// magnitude), the same NaNs included. Likelihoods at the edge of underflow are not compared.
std::string compare_with_reference(const Module& m, const DecodedCall& c, const host::CallResult& r) {
  const bool flagged = r.host_error && r.id.size() > 10 && r.id.compare(r.id.size() - 10, 10, ":errorFlag") == 0;
  if (!r.ok && !flagged) return "";
  const Reference ref = run_reference(m, c);
  if (flagged != (ref.flag == 1)) {
    return std::string("the module ") + (flagged ? "raised the error flag" : "returned") +
           ", the straightforward passes give flag " + std::to_string(ref.flag);
  }
  if (flagged || !comparable(m, c)) return "";
  for (double lik : ref.outputs[m.full ? 9 : 5]) {
    if (!std::isfinite(lik) || (lik > 0 && lik < 1e-250)) return "";
  }
  // Each output is a weighted sum of per-node-pair terms; the module and the straightforward
  // passes may round (or drop weights below 2^-60 of the largest) differently, so outputs agree
  // relative to the magnitude of the terms summed, bounded here from the inputs' magnitudes
  // (basis values lie in [0, 1]), not relative to the output's own value, which is tiny when
  // only tiny weights meet nonzero terms.
  auto max_abs = [](const std::vector<double>& v) {
    double mx = 0;
    for (double x : v) mx = std::max(mx, std::abs(x));
    return mx;
  };
  auto in_max = [&](int slot) { return max_abs(host::values_of(c.inputs[static_cast<std::size_t>(slot)])); };
  const double u = in_max(5), v = in_max(6), x = in_max(1), mc = in_max(8);
  const double nt = vec_length(c.inputs[0]), nm = vec_length(c.inputs[8]);
  const double ncv = vec_length(c.inputs[m.full ? 12 : 10]), ns = vec_length(c.inputs[m.full ? 13 : 11]);
  double amp = 0;  // largest |C u| + |D v| per coefficient
  if (m.full) {
    amp = in_max(9) * u * static_cast<double>(mxGetN(c.inputs[9])) +
          in_max(10) * v * static_cast<double>(mxGetN(c.inputs[10]));
  }
  const double fit = nm * (mc + amp), resid = x + fit;
  std::vector<double> natural(ref.outputs.size(), 0.0);
  const std::size_t first_e = m.full ? 10 : 6;
  natural[0] = ns * u * u;          // SUU
  natural[1] = ncv * v * v;         // SVV
  natural[2] = nt;                  // SBB
  natural[3] = nt * resid;          // SBX (a module may form B'x from the fit and the residuals)
  natural[4] = nt * resid * resid;  // SRSS
  if (m.full) {
    natural[5] = nt * u * u;        // SBBC
    natural[6] = nt * u * resid;    // SBRC
    natural[7] = nt * v * v;        // SBBD
    natural[8] = nt * v * resid;    // SBRD
  }
  natural[first_e] = u;             // EU
  natural[first_e + 1] = v;         // EV
  natural[first_e + 2] = u * u;     // EUU
  natural[first_e + 3] = v * v;     // EVV
  for (std::size_t k = 0; k < ref.outputs.size(); ++k) {
    const std::vector<double> got = host::values_of(r.outputs[k].get());
    const std::vector<double>& want = ref.outputs[k];
    double scale = natural[k];
    for (double w : want) {
      if (std::isfinite(w)) scale = std::max(scale, std::abs(w));
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      const bool both_nan = std::isnan(got[i]) && std::isnan(want[i]);
      if (both_nan || got[i] == want[i]) continue;
      if (std::isnan(got[i]) || std::isnan(want[i]) || !(std::abs(got[i] - want[i]) <= 1e-8 * scale + 1e-300)) {
        char buf[160];
        std::snprintf(buf, sizeof buf, "output %zu element %zu is %.17g, the straightforward passes give %.17g",
                      k + 1, i + 1, got[i], want[i]);
        return buf;
      }
    }
  }
  return "";
}

}  // namespace

bool decode_call(const std::uint8_t* data, std::size_t size, DecodedCall& call) {
  Reader r{data, size};
  call.nlhs = r.byte_or(0) % 20;
  const int nrhs = r.byte_or(0) % 20;
  try {
    for (int i = 0; i < nrhs; ++i) {
      const std::uint8_t cb = r.byte_or(0);
      if (cb == kAlias && !call.inputs.empty()) {
        call.inputs.push_back(call.inputs.back());
        continue;
      }
      host::ArrayDesc desc;
      const int kind = cb & 7;
      desc.cls = class_of_kind(kind);
      desc.complex = (cb & 0x08) != 0;
      const int nd = ndims_of_shape(cb >> 5);
      desc.sparse = (cb & 0x10) != 0 && nd == 2 &&
                    (desc.cls == mxDOUBLE_CLASS || desc.cls == mxLOGICAL_CLASS);
      desc.dims.assign(static_cast<std::size_t>(nd), 1);
      for (std::size_t& d : desc.dims) d = decode_dim(r.byte_or(1));
      if (saturating_numel(desc.dims) > kMaxElements) desc.dims.back() = 0;
      const std::size_t numel = saturating_numel(desc.dims);
      desc.values.resize(numel);
      for (double& v : desc.values) v = decode_value(r);
      if (desc.complex) desc.imag.assign(numel, 1.0);
      call.owned.push_back(host::make_array(desc));
      call.inputs.push_back(call.owned.back().get());
    }
  } catch (const host::MexError&) {
    return false;
  }
  return true;
}

bool within_budget(const Module& m, const DecodedCall& c) {
  if (static_cast<int>(c.inputs.size()) != m.nrhs || c.nlhs != m.nlhs) return true;
  auto len = [&](int slot) { return vec_length(c.inputs[slot]); };
  const double NT = len(0), NQ = static_cast<double>(mxGetN(c.inputs[5]));
  const double NTH = len(7), NM = len(8);
  double RU = NTH, RV = NTH, KC = 0, KD = 0, NCV, NS;
  if (m.full) {
    RU = static_cast<double>(mxGetM(c.inputs[5]));
    RV = static_cast<double>(mxGetM(c.inputs[6]));
    KC = static_cast<double>(mxGetN(c.inputs[9]));
    KD = static_cast<double>(mxGetN(c.inputs[10]));
    NCV = len(12);
    NS = len(13);
  } else {
    NCV = len(10);
    NS = len(11);
  }
  const double NQ2 = NQ * NQ;
  const double per_curve = 520.0 * (NTH + 2) + NM * NM * (KC + KD + 2) + RV * RV + NTH;
  const double per_obs = NM * NM + NM * (KC + KD + 2) + 1000.0;
  // A core may tabulate the warping of every node pair once, curves or not.
  const double work = 3.0 * NQ2 * (NCV * per_curve + NT * per_obs) + NQ2 * (520.0 + NTH) * (NTH + 2) +
                      NQ * (NS + 1) * (RU * RU + 2) + NQ * NCV;
  const double scratch = 2.0 * NQ2 * NTH + NT * NM + NM * NM * (KC + KD + 3) + RU * RU * NS +
                         RV * RV * NCV + NS * RU + NCV * RV;
  return work <= 5e6 && scratch <= 1e6;
}

std::string check_call(const Module& m, const DecodedCall& call) {
  const std::size_t live_before = host::live_array_count();
  host::CallResult r = host::call_gateway(m.gateway, call.nlhs, call.inputs);
  std::string problem;
  auto fail = [&](const std::string& what) {
    if (problem.empty()) problem = what;
  };
  // (check order: escaping exceptions, written inputs, the error or the outputs, then the
  // comparison with the straightforward passes, then leaks)
  if (r.foreign_exception) fail("an exception other than the host error escaped: " + r.text);
  if (r.inputs_modified) fail("an input was written");
  if (r.host_error) {
    if (r.id.empty() || r.text.empty()) fail("error without identifier or text: [" + r.id + "] " + r.text);
  } else if (r.ok) {
    if (r.unassigned_outputs) fail("output slot left empty");
    if (r.foreign_outputs) fail("output slot holds an array not created by the call");
    if (r.stray) fail(std::to_string(r.stray) + " array(s) created and left behind");
    if (call.nlhs != m.nlhs || static_cast<int>(call.inputs.size()) != m.nrhs) {
      fail("call with wrong argument counts accepted");
    } else if (problem.empty()) {
      const auto want = expected_output_dims(m, call);
      for (std::size_t i = 0; i < r.outputs.size(); ++i) {
        const mxArray* out = r.outputs[i].get();
        if (!mxIsDouble(out) || mxIsComplex(out) || mxIsSparse(out)) {
          fail("output " + std::to_string(i + 1) + " is " + host::describe(out));
        } else if (host::dims_of(out) != normalised(want[i])) {
          fail("output " + std::to_string(i + 1) + " is " + host::describe(out) + ", not " +
               dims_text(normalised(want[i])));
        }
      }
      if (problem.empty()) {
        for (double v : host::values_of(r.outputs[m.full ? 9 : 5].get())) {
          if (v < 0) fail("negative likelihood " + std::to_string(v));
        }
      }
    }
  }
  if (problem.empty() && call.nlhs == m.nlhs && static_cast<int>(call.inputs.size()) == m.nrhs) {
    fail(compare_with_reference(m, call, r));
  }
  r.outputs.clear();
  if (host::live_array_count() != live_before) fail("host arrays leaked by the call");
  return problem;
}

void run_and_check(const Module& m, const DecodedCall& call) {
  const std::string problem = check_call(m, call);
  if (problem.empty()) return;
  std::fprintf(stderr, "\n*** %s: %s\n*** call: nlhs=%d %s\n", m.name, problem.c_str(), call.nlhs,
               describe_call(call).c_str());
  std::fflush(stderr);
  std::abort();
}

std::vector<std::uint8_t> encode_call(int nlhs, const std::vector<InputSpec>& inputs) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(nlhs));
  out.push_back(static_cast<std::uint8_t>(inputs.size()));
  for (const InputSpec& in : inputs) {
    std::uint8_t cb = in.class_byte & 0x1F;
    switch (in.dims.size()) {
      case 2: break;
      case 3: cb |= 5 << 5; break;
      case 1: cb |= 6 << 5; break;
      case 4: cb |= 7 << 5; break;
      default: throw std::invalid_argument("encode_call: 1 to 4 dimensions");
    }
    out.push_back(cb);
    for (std::size_t d : in.dims) encode_dim(out, d);
    if (saturating_numel(in.dims) != in.values.size()) {
      throw std::invalid_argument("encode_call: value count does not match the dimensions");
    }
    for (double v : in.values) encode_value(out, v);
  }
  return out;
}

std::string describe_call(const DecodedCall& call) {
  std::string s = "nrhs=" + std::to_string(call.inputs.size());
  for (std::size_t i = 0; i < call.inputs.size(); ++i) {
    s += "\n***   in " + std::to_string(i + 1) + ": " + host::describe(call.inputs[i]);
    if (mxIsDouble(call.inputs[i]) && !mxIsSparse(call.inputs[i])) {
      const std::vector<double> v = host::values_of(call.inputs[i]);
      s += " [";
      for (std::size_t k = 0; k < v.size() && k < 12; ++k) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? " " : "", v[k]);
        s += buf;
      }
      s += v.size() > 12 ? " ...]" : "]";
    }
  }
  return s;
}

}  // namespace qs::fuzz

// The work budget of a fuzzed call and the checks of its outcome.

#include "fuzz_check.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "long_double_outcome.h"
#include "reference_outcome.h"

namespace qs::fuzz {
namespace {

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

// Every value finite and moderate, and a noise level with a normal square: where the module and
// the straightforward passes must agree to rounding (outside it, 0 times infinity and underflow
// at the edge of the double range may legitimately come out differently).
bool comparable(const Module& m, const DecodedCall& c) {
  for (std::size_t i = 0; i < c.inputs.size(); ++i) {
    for (double v : host::values_of(c.inputs[i])) {
      if (!std::isfinite(v) || std::abs(v) > 1e100) return false;
    }
  }
  const double se = std::abs(mxGetPr(c.inputs[m.full() ? 11 : 9])[0]);
  return se >= 1e-50 && se <= 1e50;
}

// Each output is a weighted sum of per-node-pair terms; a module and its oracle may round (or
// drop weights below 2^-60 of the largest) differently, so outputs agree relative to the
// magnitude of the terms summed, bounded here from the inputs' magnitudes (basis values lie in
// [0, 1]), not relative to the output's own value, which is tiny when only tiny weights meet
// nonzero terms. One bound per output, in the module's order (0 for the likelihood).
std::vector<double> term_scales(const Module& m, const DecodedCall& c, std::size_t outputs) {
  auto max_abs = [](const std::vector<double>& v) {
    double mx = 0;
    for (double x : v) mx = std::max(mx, std::abs(x));
    return mx;
  };
  auto in_max = [&](int slot) {
    return max_abs(host::values_of(c.inputs[static_cast<std::size_t>(slot)]));
  };
  const double u = in_max(5), v = in_max(6), x = in_max(1), mc = in_max(8);
  const double nt = vec_length(c.inputs[0]), nm = vec_length(c.inputs[8]);
  const double ncv = vec_length(c.inputs[m.full() ? 12 : 10]),
               ns = vec_length(c.inputs[m.full() ? 13 : 11]);
  double amp = 0;  // largest |C u| + |D v| per coefficient
  if (m.full()) {
    amp = in_max(9) * u * static_cast<double>(mxGetN(c.inputs[9])) +
          in_max(10) * v * static_cast<double>(mxGetN(c.inputs[10]));
  }
  const double fit = nm * (mc + amp), resid = x + fit;
  std::vector<double> natural(outputs, 0.0);
  const std::size_t first_e = m.full() ? 10 : 6;
  natural[0] = ns * u * u;          // SUU
  natural[1] = ncv * v * v;         // SVV
  natural[2] = nt;                  // SBB
  natural[3] = nt * resid;          // SBX (a module may form B'x from the fit and the residuals)
  natural[4] = nt * resid * resid;  // SRSS
  if (m.full()) {
    natural[5] = nt * u * u;      // SBBC
    natural[6] = nt * u * resid;  // SBRC
    natural[7] = nt * v * v;      // SBBD
    natural[8] = nt * v * resid;  // SBRD
  }
  natural[first_e] = u;          // EU
  natural[first_e + 1] = v;      // EV
  natural[first_e + 2] = u * u;  // EUU
  natural[first_e + 3] = v * v;  // EVV
  return natural;
}

// "" when the module's outcome is the straightforward passes' outcome: the same flag always, and
// within comparable inputs the same outputs up to rounding (relative to each output's largest
// magnitude), the same NaNs included. Likelihoods at the edge of underflow are not compared; the
// moments of tiny node rows are judged as reference_outcome says.
std::string compare_with_reference(const Module& m, const DecodedCall& c,
                                   const host::CallResult& r) {
  const std::string flag_id = m.log_scale() ? ":knotsRejected" : ":errorFlag";
  const bool flagged = r.host_error && r.id.size() > flag_id.size() &&
                       r.id.compare(r.id.size() - flag_id.size(), flag_id.size(), flag_id) == 0;
  if (!r.ok && !flagged) return "";
  const ReferenceOutcome ref = reference_outcome(m, c);
  if (flagged != (ref.flag == 1)) {
    return std::string("the module ") + (flagged ? "raised the error flag" : "returned") +
           ", the straightforward passes give flag " + std::to_string(ref.flag);
  }
  if (flagged || !comparable(m, c)) return "";
  const std::size_t lik_slot = m.full() ? 9 : 5;
  if (m.log_scale()) {
    // LOGLIK = log(LIK) wherever the straightforward passes' LIK is a moderate positive number;
    // where it is 0 the subject's likelihood may only have underflowed, so the other outputs are
    // compared only when every such subject is truly zero (LOGLIK = -Inf) in the module too.
    const std::vector<double>& lik = ref.outputs[lik_slot];
    const std::vector<double> loglik = host::values_of(r.outputs[lik_slot].get());
    for (std::size_t s = 0; s < lik.size(); ++s) {
      if (!std::isfinite(lik[s]) || !(lik[s] >= 1e-250)) continue;
      const double want = std::log(lik[s]);
      if (!(std::abs(loglik[s] - want) <= 1e-8 * std::max(1.0, std::abs(want)))) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "LOGLIK(%zu) is %.17g, the log of the straightforward passes' LIK is %.17g",
                      s + 1, loglik[s], want);
        return buf;
      }
    }
    for (std::size_t s = 0; s < lik.size(); ++s) {
      if (lik[s] == 0 && loglik[s] != -std::numeric_limits<double>::infinity()) return "";
    }
  }
  for (double lik : ref.outputs[lik_slot]) {
    if (!std::isfinite(lik) || (lik > 0 && lik < 1e-250)) return "";
  }
  const std::vector<double> natural = term_scales(m, c, ref.outputs.size());
  for (std::size_t k = 0; k < ref.outputs.size(); ++k) {
    if (m.log_scale() && k == lik_slot) continue;  // LOGLIK: compared above
    const std::vector<double> got = host::values_of(r.outputs[k].get());
    const std::vector<double>& want = ref.outputs[k];
    double scale = natural[k];
    for (double w : want) {
      if (std::isfinite(w)) scale = std::max(scale, std::abs(w));
    }
    for (std::size_t i = 0; i < want.size(); ++i) {
      if (ref.unjudged[k][i]) continue;
      const bool both_nan = std::isnan(got[i]) && std::isnan(want[i]);
      if (both_nan || got[i] == want[i]) continue;
      if (std::isnan(got[i]) || std::isnan(want[i]) ||
          !(std::abs(got[i] - want[i]) <= 1e-8 * scale + 1e-300)) {
        char buf[160];
        std::snprintf(buf, sizeof buf,
                      "output %zu element %zu is %.17g, the straightforward passes give %.17g",
                      k + 1, i + 1, got[i], want[i]);
        return buf;
      }
    }
  }
  return "";
}

// "" when every posterior mean of a log-scale module is a weighted mean of its nodes: for a
// subject with finite LOGLIK, EU(s, r) lies between the smallest and the largest U(r, a), and
// EV(c, r) between those of V(r, b) for each of its curves (the weights lie in [0, 1] and add
// up to one, up to rounding); a subject with LOGLIK = -Inf and its curves have zero rows, as do
// the curves no subject reaches. Checked on calls with finite node values.
std::string posterior_means_outside_nodes(const Module& m, const DecodedCall& c,
                                          const host::CallResult& r) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  const std::size_t NQ = mxGetN(c.inputs[5]);
  const std::size_t NTH = static_cast<std::size_t>(vec_length(c.inputs[7]));
  const std::vector<double> U = host::values_of(c.inputs[5]), V = host::values_of(c.inputs[6]);
  for (const std::vector<double>* nodes : {&U, &V}) {
    for (double x : *nodes) {
      if (!std::isfinite(x)) return "";
    }
  }
  if (NQ == 0) return "";
  const std::size_t ldu = m.full() ? mxGetM(c.inputs[5]) : NTH;
  const std::size_t ldv = m.full() ? mxGetM(c.inputs[6]) : NTH;
  const std::size_t first = m.full() ? 10 : 6;  // EU, then EV
  const std::vector<double> loglik = host::values_of(r.outputs[m.full() ? 9 : 5].get());
  const std::vector<double> EU = host::values_of(r.outputs[first].get());
  const std::vector<double> EV = host::values_of(r.outputs[first + 1].get());
  const std::vector<double> J = host::values_of(c.inputs[m.full() ? 13 : 11]);
  const std::size_t NS = loglik.size();
  const std::size_t NCV = static_cast<std::size_t>(vec_length(c.inputs[m.full() ? 12 : 10]));
  // LOGLIK of each subject, and of each curve's subject (-Inf for a curve no subject reaches)
  std::vector<double> curve_loglik(NCV, -kInf);
  for (std::size_t s = 0, q = 0; s < NS; ++s) {
    for (double k = 0; k < std::trunc(J[s]) && q < NCV; ++k) curve_loglik[q++] = loglik[s];
  }
  auto check = [&](const char* what, const std::vector<double>& E, const std::vector<double>& ll,
                   const std::vector<double>& nodes, std::size_t ld) -> std::string {
    const std::size_t units = ll.size();
    for (std::size_t row = 0; row < ld; ++row) {
      double lo = kInf, hi = -kInf, big = 0;
      for (std::size_t a = 0; a < NQ; ++a) {
        lo = std::min(lo, nodes[a * ld + row]);
        hi = std::max(hi, nodes[a * ld + row]);
        big = std::max(big, std::abs(nodes[a * ld + row]));
      }
      const double slack = 1e-12 * big + 1e-300;
      for (std::size_t u = 0; u < units; ++u) {
        const double e = E[row * units + u];
        if (std::isnan(ll[u]) || ll[u] == kInf) continue;
        const bool ok = ll[u] == -kInf ? e == 0 : e >= lo - slack && e <= hi + slack;
        if (!ok) {
          char buf[200];
          std::snprintf(buf, sizeof buf,
                        "%s(%zu, %zu) is %.17g, outside the nodes' [%.17g, %.17g] (LOGLIK %.17g)",
                        what, u + 1, row + 1, e, lo, hi, ll[u]);
          return buf;
        }
      }
    }
    return "";
  };
  std::string problem = check("EU", EU, loglik, U, ldu);
  if (problem.empty()) problem = check("EV", EV, curve_loglik, V, ldv);
  return problem;
}

// "" when a log-scale module's outputs are the long double oracle's wherever it applies (every
// term it forms an ordinary long double number: log-likelihoods far beyond the double range
// included): LOGLIK within 1e-9 max(1, |LOGLIK|) plus the rounding its inputs allow in double,
// every other output within 1e-8 (plus the weights' share of that rounding) of the magnitude of
// its terms.
std::string compare_with_long_double(const Module& m, const DecodedCall& c,
                                     const host::CallResult& r) {
  if (!r.ok || !comparable(m, c)) return "";
  const std::optional<LongDoubleOutcome> ld = long_double_outcome(m, c);
  if (!ld || ld->oracle.call.flag != 0 || !ld->oracle.in_range) return "";
  const std::vector<std::vector<double>>& want = ld->oracle.call.outputs;
  const std::size_t lik_slot = m.full() ? 9 : 5;
  char buf[200];
  const std::vector<double> loglik = host::values_of(r.outputs[lik_slot].get());
  double rounding = 0;  // the largest error of a log-density: the weights' relative error
  for (std::size_t s = 0; s < loglik.size(); ++s) {
    const double w = want[lik_slot][s],
                 tol = 1e-9 * std::max(1.0, std::abs(w)) + ld->loglik_rounding[s];
    rounding = std::max(rounding, ld->loglik_rounding[s]);
    if (!(std::abs(loglik[s] - w) <= tol)) {
      std::snprintf(buf, sizeof buf, "LOGLIK(%zu) is %.17g, the long double oracle gives %.17g",
                    s + 1, loglik[s], w);
      return buf;
    }
  }
  const std::vector<double> natural = term_scales(m, c, want.size());
  for (std::size_t k = 0; k < want.size(); ++k) {
    if (k == lik_slot) continue;
    const std::vector<double> got = host::values_of(r.outputs[k].get());
    double scale = natural[k];
    for (double w : want[k]) scale = std::max(scale, std::abs(w));
    const double tol = (1e-8 + 2 * rounding) * scale + 1e-300;
    for (std::size_t i = 0; i < want[k].size(); ++i) {
      if (!(std::abs(got[i] - want[k][i]) <= tol)) {
        std::snprintf(buf, sizeof buf,
                      "output %zu element %zu is %.17g, the long double oracle "
                      "gives %.17g",
                      k + 1, i + 1, got[i], want[k][i]);
        return buf;
      }
    }
  }
  return "";
}

}  // namespace

bool within_budget(const Module& m, const DecodedCall& c) {
  if (static_cast<int>(c.inputs.size()) != m.nrhs() || c.nlhs != m.nlhs()) return true;
  auto len = [&](int slot) { return vec_length(c.inputs[slot]); };
  const double NT = len(0), NQ = static_cast<double>(mxGetN(c.inputs[5]));
  const double NTH = len(7), NM = len(8);
  double RU = NTH, RV = NTH, KC = 0, KD = 0, NCV, NS;
  if (m.full()) {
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
  const double work = 3.0 * NQ2 * (NCV * per_curve + NT * per_obs) +
                      NQ2 * (520.0 + NTH) * (NTH + 2) + NQ * (NS + 1) * (RU * RU + 2) + NQ * NCV;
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
    if (r.id.empty() || r.text.empty())
      fail("error without identifier or text: [" + r.id + "] " + r.text);
  } else if (r.ok) {
    if (r.unassigned_outputs) fail("output slot left empty");
    if (r.foreign_outputs) fail("output slot holds an array not created by the call");
    if (r.stray) fail(std::to_string(r.stray) + " array(s) created and left behind");
    if (call.nlhs != m.nlhs() || static_cast<int>(call.inputs.size()) != m.nrhs()) {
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
      if (problem.empty() && !m.log_scale()) {
        for (double v : host::values_of(r.outputs[m.full() ? 9 : 5].get())) {
          if (v < 0) fail("negative likelihood " + std::to_string(v));
        }
      }
      if (problem.empty() && m.log_scale()) fail(posterior_means_outside_nodes(m, call, r));
    }
  }
  if (problem.empty() && call.nlhs == m.nlhs() &&
      static_cast<int>(call.inputs.size()) == m.nrhs()) {
    fail(compare_with_reference(m, call, r));
    if (m.log_scale()) fail(compare_with_long_double(m, call, r));
  }
  r.outputs.clear();
  if (host::live_array_count() != live_before) fail("host arrays leaked by the call");
  return problem;
}

void run_and_check(const Module& m, const DecodedCall& call) {
  const std::string problem = check_call(m, call);
  if (problem.empty()) return;
  std::fprintf(stderr, "\n*** %s: %s\n*** call: nlhs=%d %s\n", m.name(), problem.c_str(), call.nlhs,
               describe_call(call).c_str());
  std::fflush(stderr);
  std::abort();
}

}  // namespace qs::fuzz

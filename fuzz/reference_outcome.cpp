// The straightforward passes as the oracle of a fuzzed call, with tiny node rows scaled up where
// that is exact and the NQ = 1 closed forms where it is not.

#include "reference_outcome.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

#include "core/reference/quadstats0_reference.h"
#include "core/reference/quadstats_reference.h"
#include "fuzz_check.h"
#include "splines/jupp2.h"

namespace qs::fuzz {
namespace {

// A row is tiny when its largest magnitude is below 2^kTinyExponent; it is scaled so that its
// largest magnitude lies in [2^(e-1), 2^e) for the first e of kTargets that keeps the likelihood
// terms unchanged.
constexpr int kTinyExponent = -64;
constexpr int kTargets[] = {-1, -40, -80};

// Sizes of an accepted call, as the gateway derives them.
struct Sizes {
  bool full;
  std::size_t NQ, NTH, NM, KC, KD, NS, NCV;
};

Sizes sizes_of(const Module& m, const DecodedCall& c) {
  auto len = [&](int slot) { return static_cast<std::size_t>(vec_length(c.inputs[slot])); };
  Sizes z{.full = m.full(),
          .NQ = mxGetN(c.inputs[5]),
          .NTH = len(7),
          .NM = len(8),
          .KC = 0,
          .KD = 0,
          .NS = len(m.full() ? 13 : 11),
          .NCV = len(m.full() ? 12 : 10)};
  if (m.full()) {
    z.KC = mxGetN(c.inputs[9]);
    z.KD = mxGetN(c.inputs[10]);
  }
  return z;
}

// A node matrix as the cores read it: element (i, a) = data[a ld + i], i < rows, a < NQ (the
// full model's RU x NQ and RV x NQ; the reduced model's first NTH NQ values of either input).
struct NodeMatrix {
  std::vector<double> data;
  std::size_t ld = 0, rows = 0;
};

NodeMatrix node_matrix(const mxArray* a, bool full, std::size_t nth) {
  NodeMatrix n{.data = host::values_of(a)};
  n.ld = n.rows = full ? mxGetM(a) : nth;
  return n;
}

double row_max(const NodeMatrix& n, std::size_t r, std::size_t nq) {
  double mx = 0;
  for (std::size_t a = 0; a < nq; ++a) mx = std::max(mx, std::abs(n.data[a * n.ld + r]));
  return mx;
}

void scale_row(NodeMatrix& n, std::size_t r, std::size_t nq, int k) {
  for (std::size_t a = 0; a < nq; ++a) n.data[a * n.ld + r] = std::ldexp(n.data[a * n.ld + r], k);
}

bool tiny(double row_max) { return row_max > 0 && row_max < std::ldexp(1.0, kTinyExponent); }

// What the likelihood of every node pair depends on, formed as the straightforward passes form
// it: the knots jupp2((U(i, a) + THETA0(i)) + V(i, b)) of pair p = a NQ + b (NQ^2 x NTH), then
// C uC of every subject node and D vD of every curve node (NM x NQ each, sums over k in order).
std::vector<double> likelihood_terms(const Sizes& z, const DecodedCall& c, const NodeMatrix& U,
                                     const NodeMatrix& V) {
  const double* RNG = mxGetPr(c.inputs[2]);
  const double* THETA0 = mxGetPr(c.inputs[7]);
  const std::size_t nq2 = z.NQ * z.NQ;
  std::vector<double> thp(nq2 * z.NTH), out(nq2 * z.NTH + 2 * z.NQ * z.NM, 0.0);
  for (std::size_t a = 0; a < z.NQ; ++a)
    for (std::size_t b = 0; b < z.NQ; ++b)
      for (std::size_t i = 0; i < z.NTH; ++i)
        thp[i * nq2 + a * z.NQ + b] = (U.data[a * U.ld + i] + THETA0[i]) + V.data[b * V.ld + i];
  int flag = 0;
  jupp2(thp.data(), RNG[0], RNG[1], "inverse", out.data(), flag, static_cast<int>(nq2),
        static_cast<int>(z.NTH));
  if (!z.full) return out;
  const double* C = mxGetPr(c.inputs[9]);
  const double* D = mxGetPr(c.inputs[10]);
  double* cu = out.data() + nq2 * z.NTH;
  double* dv = cu + z.NQ * z.NM;
  for (std::size_t a = 0; a < z.NQ; ++a)
    for (std::size_t i = 0; i < z.NM; ++i) {
      double su = 0.0, sv = 0.0;
      for (std::size_t k = 0; k < z.KC; ++k) su += C[k * z.NM + i] * U.data[a * U.ld + z.NTH + k];
      for (std::size_t k = 0; k < z.KD; ++k) sv += D[k * z.NM + i] * V.data[a * V.ld + z.NTH + k];
      cu[a * z.NM + i] = su;
      dv[a * z.NM + i] = sv;
    }
  return out;
}

bool same_bits(const std::vector<double>& x, const std::vector<double>& y) {
  return x.size() == y.size() && std::memcmp(x.data(), y.data(), x.size() * sizeof(double)) == 0;
}

// Scales the tiny rows of U (which = 0) or V (which = 1) that can be scaled exactly; exps gets
// each row's exponent (0: unchanged). A row the likelihood does not read (full model, past the
// amplitude scores) is always scaled.
void scale_tiny_rows(const Sizes& z, const DecodedCall& c, NodeMatrix* nodes, int which,
                     std::vector<int>& exps, std::vector<double>& base) {
  NodeMatrix& n = nodes[which];
  const std::size_t read = z.NTH + (z.full ? (which == 0 ? z.KC : z.KD) : 0);
  for (std::size_t r = 0; r < n.rows; ++r) {
    const double mx = row_max(n, r, z.NQ);
    if (!tiny(mx)) continue;
    const int L = std::ilogb(mx);
    for (int e : kTargets) {
      const int k = e - 1 - L;
      if (k <= 0) continue;
      if (r >= read) {
        scale_row(n, r, z.NQ, k);
        exps[r] = k;
        break;
      }
      if (base.empty()) base = likelihood_terms(z, c, nodes[0], nodes[1]);
      NodeMatrix saved = n;
      scale_row(n, r, z.NQ, k);
      if (same_bits(likelihood_terms(z, c, nodes[0], nodes[1]), base)) {
        exps[r] = k;
        break;
      }
      n = std::move(saved);
    }
  }
}

ReferenceOutcome run_reference(const Module& m, const DecodedCall& c, const double* U,
                               const double* V) {
  auto len = [&](int slot) { return static_cast<int>(vec_length(c.inputs[slot])); };
  auto pr = [&](int slot) { return static_cast<const double*>(mxGetPr(c.inputs[slot])); };
  ReferenceOutcome ref;
  for (const auto& d : expected_output_dims(m, c)) {
    std::size_t n = 1;
    for (mwSize k : d) n *= k;
    ref.outputs.emplace_back(n, std::numeric_limits<double>::quiet_NaN());
    ref.unjudged.emplace_back(n, 0);
  }
  auto o = [&](std::size_t i) { return ref.outputs[i].data(); };
  const int NT = len(0), NK = len(3), OR = len(4), NQ = static_cast<int>(mxGetN(c.inputs[5]));
  const int NTH = len(7), NM = len(8);
  if (m.full()) {
    const int RU = static_cast<int>(mxGetM(c.inputs[5])),
              RV = static_cast<int>(mxGetM(c.inputs[6]));
    const int KC = static_cast<int>(mxGetN(c.inputs[9])),
              KD = static_cast<int>(mxGetN(c.inputs[10]));
    qs::quadstats_reference(pr(0), pr(1), pr(2), NK, OR, U, V, pr(7), pr(8), pr(9), pr(10),
                            pr(11)[0], pr(12), pr(13), len(13), len(12), NT, NQ, NQ * NQ, KC, KD,
                            NTH, NM, RU, RV, o(0), o(1), o(2), o(3), o(4), o(5), o(6), o(7), o(8),
                            o(9), o(10), o(11), o(12), o(13), ref.flag);
  } else {
    qs::quadstats0_reference(pr(0), pr(1), pr(2), NK, OR, U, V, pr(7), pr(8), pr(9)[0], pr(10),
                             pr(11), len(11), len(10), NT, NQ, NQ * NQ, NTH, NM, o(0), o(1), o(2),
                             o(3), o(4), o(5), o(6), o(7), o(8), o(9), ref.flag);
  }
  return ref;
}

// Positions of the node moments in the module's outputs.
struct MomentSlots {
  std::size_t SUU, EU, EUU, SVV, EV, EVV, SBB, LIK;
  std::size_t SBBC, SBRC, SBBD, SBRD;  // full model only
};

MomentSlots slots_of(bool full) {
  if (full) return {0, 10, 12, 1, 11, 13, 2, 9, 5, 6, 7, 8};
  return {0, 6, 8, 1, 7, 9, 2, 5, 0, 0, 0, 0};
}

// Every element of the node moments of one node matrix (rows x rows sums, rows-long first
// moments per unit, rows x rows second moments per unit; units are subjects for U, curves for
// V) that involves row r: visit(slot, index, t, unit, order) with t the other row of a second
// moment, unit -1 for the sum, and order 1 or 2.
template <class Visit>
void for_row_elements(std::size_t r, std::size_t rows, std::size_t units, std::size_t s_sum,
                      std::size_t s_first, std::size_t s_second, Visit visit) {
  for (std::size_t t = 0; t < rows; ++t) {
    visit(s_sum, t * rows + r, t, -1L, 2);
    visit(s_sum, r * rows + t, t, -1L, 2);
    for (std::size_t u = 0; u < units; ++u) {
      visit(s_second, (u * rows + t) * rows + r, t, static_cast<long>(u), 2);
      visit(s_second, (u * rows + r) * rows + t, t, static_cast<long>(u), 2);
    }
  }
  for (std::size_t u = 0; u < units; ++u) visit(s_first, r * units + u, r, static_cast<long>(u), 1);
}

// Which subjects have LIK > 0 and which curves belong to them (the curves of subject s follow
// those of the subjects before it, fix(J(s)) of them).
void live_units(const Module& m, const DecodedCall& c, const Sizes& z,
                const std::vector<double>& lik, std::vector<char>& subjects,
                std::vector<char>& curves) {
  subjects.assign(z.NS, 0);
  curves.assign(z.NCV, 0);
  const std::vector<double> J = host::values_of(c.inputs[m.full() ? 13 : 11]);
  std::size_t q = 0;
  for (std::size_t s = 0; s < z.NS; ++s) {
    subjects[s] = lik[s] > 0;
    const double js = std::trunc(J[s]);
    for (std::size_t k = 0; js > 0 && k < static_cast<std::size_t>(js) && q < z.NCV; ++k, ++q) {
      curves[q] = subjects[s];
    }
  }
}

}  // namespace

double vec_length(const mxArray* a) {
  const double m = static_cast<double>(mxGetM(a)), n = static_cast<double>(mxGetN(a));
  return (m == 0 || n == 0) ? 0.0 : std::max(m, n);
}

std::vector<std::vector<mwSize>> expected_output_dims(const Module& m, const DecodedCall& c) {
  auto len = [&](int slot) { return static_cast<mwSize>(vec_length(c.inputs[slot])); };
  const mwSize NM = len(8), NTH = len(7);
  if (m.full()) {
    const mwSize RU = mxGetM(c.inputs[5]), RV = mxGetM(c.inputs[6]);
    const mwSize KC = mxGetN(c.inputs[9]), KD = mxGetN(c.inputs[10]);
    const mwSize NCV = len(12), NS = len(13);
    return {{RU, RU},     {RV, RV}, {NM, NM}, {NM, 1},  {1, 1},    {NM, NM, KC}, {NM, KC},
            {NM, NM, KD}, {NM, KD}, {NS, 1},  {NS, RU}, {NCV, RV}, {RU, RU, NS}, {RV, RV, NCV}};
  }
  const mwSize NCV = len(10), NS = len(11);
  return {{NTH, NTH}, {NTH, NTH}, {NM, NM},   {NM, 1},        {1, 1},
          {NS, 1},    {NS, NTH},  {NCV, NTH}, {NTH, NTH, NS}, {NTH, NTH, NCV}};
}

ReferenceOutcome reference_outcome(const Module& m, const DecodedCall& c) {
  const Sizes z = sizes_of(m, c);
  NodeMatrix nodes[2] = {node_matrix(c.inputs[5], m.full(), z.NTH),
                         node_matrix(c.inputs[6], m.full(), z.NTH)};
  const NodeMatrix original[2] = {nodes[0], nodes[1]};
  std::vector<int> exps[2] = {std::vector<int>(nodes[0].rows, 0),
                              std::vector<int>(nodes[1].rows, 0)};
  std::vector<double> base;
  for (int which : {0, 1}) scale_tiny_rows(z, c, nodes, which, exps[which], base);

  ReferenceOutcome ref = run_reference(m, c, nodes[0].data.data(), nodes[1].data.data());
  if (ref.flag != 0) return ref;
  const MomentSlots s = slots_of(m.full());

  // The scaled rows back to the call's own scale: exact, except where the result is subnormal.
  for (int which : {0, 1}) {
    const std::vector<int>& k = exps[which];
    if (std::all_of(k.begin(), k.end(), [](int e) { return e == 0; })) continue;
    const std::size_t rows = nodes[which].rows, units = which == 0 ? z.NS : z.NCV;
    const std::size_t s_sum = which == 0 ? s.SUU : s.SVV, s_first = which == 0 ? s.EU : s.EV;
    const std::size_t s_second = which == 0 ? s.EUU : s.EVV;
    auto back = [&](std::size_t slot, std::size_t i, int e) {
      ref.outputs[slot][i] = std::ldexp(ref.outputs[slot][i], -e);
    };
    for (std::size_t t = 0; t < rows; ++t)
      for (std::size_t r = 0; r < rows; ++r) {
        back(s_sum, t * rows + r, k[r] + k[t]);
        for (std::size_t u = 0; u < units; ++u)
          back(s_second, (u * rows + t) * rows + r, k[r] + k[t]);
      }
    for (std::size_t r = 0; r < rows; ++r) {
      ref.scaled_rows += k[r] != 0;
      for (std::size_t u = 0; u < units; ++u) back(s_first, r * units + u, k[r]);
      if (m.full() && r >= z.NTH && r < z.NTH + (which == 0 ? z.KC : z.KD)) {
        const std::size_t j = r - z.NTH, nm2 = z.NM * z.NM;
        for (std::size_t i = 0; i < nm2; ++i)
          back(which == 0 ? s.SBBC : s.SBBD, j * nm2 + i, 2 * k[r]);
        for (std::size_t i = 0; i < z.NM; ++i)
          back(which == 0 ? s.SBRC : s.SBRD, j * z.NM + i, k[r]);
      }
    }
  }

  // Tiny rows that could not be scaled: the closed forms with NQ = 1, else not judged.
  std::vector<char> live[2];
  if (z.NQ == 1) live_units(m, c, z, ref.outputs[s.LIK], live[0], live[1]);
  for (int which : {0, 1}) {
    const NodeMatrix& n = original[which];
    const std::size_t rows = n.rows, units = which == 0 ? z.NS : z.NCV;
    const std::size_t amplitude_end = z.NTH + (m.full() ? (which == 0 ? z.KC : z.KD) : 0);
    const double live_count =
        static_cast<double>(std::count(live[which].begin(), live[which].end(), 1));
    for (std::size_t r = 0; r < rows; ++r) {
      if (exps[which][r] != 0 || !tiny(row_max(n, r, z.NQ))) continue;
      ref.closed_form_rows += z.NQ == 1;
      for_row_elements(
          r, rows, units, which == 0 ? s.SUU : s.SVV, which == 0 ? s.EU : s.EV,
          which == 0 ? s.EUU : s.EVV,
          [&](std::size_t slot, std::size_t i, std::size_t t, long unit, int order) {
            if (z.NQ != 1) {
              ref.unjudged[slot][i] = 1;
              return;
            }
            const double value = order == 1 ? n.data[r] : n.data[r] * n.data[t];
            ref.outputs[slot][i] = unit < 0 ? live_count * value : live[which][unit] ? value : 0.0;
          });
      if (m.full() && r >= z.NTH && r < amplitude_end) {
        const std::size_t j = r - z.NTH, nm2 = z.NM * z.NM;
        const std::size_t bb = which == 0 ? s.SBBC : s.SBBD, br = which == 0 ? s.SBRC : s.SBRD;
        for (std::size_t i = 0; i < nm2; ++i) {
          if (z.NQ == 1) {
            ref.outputs[bb][j * nm2 + i] = (n.data[r] * n.data[r]) * ref.outputs[s.SBB][i];
          } else {
            ref.unjudged[bb][j * nm2 + i] = 1;
          }
        }
        for (std::size_t i = 0; i < z.NM; ++i) ref.unjudged[br][j * z.NM + i] = 1;
      }
    }
  }
  return ref;
}

}  // namespace qs::fuzz

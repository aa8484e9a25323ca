#include "core/subject_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/density.h"
#include "core/log_weights.h"
#include "core/pair_gather.h"

namespace qs {

void ChunkSums::size(int NQ, bool per_curve_node) {
  const std::size_t n = std::size_t(NQ) * kSlots * kSumsPerSlot;
  u.assign(n, 0.0);
  v.assign(per_curve_node ? n : 0, 0.0);
  srss = 0.0;
  nonfinite = false;
}

double ChunkSums::bytes(int NQ, bool per_curve_node) {
  return (per_curve_node ? 2.0 : 1.0) * double(NQ) * kSlots * kSumsPerSlot * sizeof(double);
}

void ChunkSums::fold(ChunkSums& other) {
  for (std::size_t i = 0; i < u.size(); ++i) {
    u[i] += other.u[i];
    other.u[i] = 0.0;
  }
  for (std::size_t i = 0; i < v.size(); ++i) {
    v[i] += other.v[i];
    other.v[i] = 0.0;
  }
}

void SubjectScratch::size(const PairInputs& in, int max_curves, std::size_t max_obs) {
  const int NQ = in.U.cols;
  const std::size_t nq = std::size_t(NQ), jc = std::size_t(max_curves);
  bucket.assign(max_obs, 0);
  pair.size(in);
  weight.assign(jc * nq * nq, 0.0);
  ss.assign(jc * nq * nq, 0.0);
  curve_lik.assign(jc * nq, 0.0);
  counted.assign(jc * nq, 0);
  curve_counted.assign(jc, 0);
  kept.assign(jc * nq * nq, 0);
  node_lik.assign(nq, 0.0);
  node_weight.assign(nq, 0.0);
  curve_node_weight.assign(nq, 0.0);
  cut.size(NQ, in.KC, in.KD);
  curve_start.assign(jc + 1, 0);
  lane_ss.assign(std::max<std::size_t>(jc, 1) * kGroupLanes, 0.0);
  pending.assign(std::size_t(group_count(NQ * NQ)), 0);
}

double SubjectScratch::bytes(const PairInputs& in, int max_curves, std::size_t max_obs) {
  const double nq = in.U.cols, jc = max_curves, nth = in.NTH, nm = in.NM;
  const double doubles =
      2 * jc * nq * nq + jc * nq + 5 * nq + double(in.KC + in.KD) + 2 * nth + 2 * (nth + 2) + nm;
  const double lanes = std::max(jc, 1.0) * kGroupLanes;
  return (doubles + lanes) * sizeof(double) + (jc * nq + jc + jc * nq * nq) +
         double(max_obs) * sizeof(std::uint16_t) + (jc + 1) * sizeof(std::uint32_t) +
         double(group_count(in.U.cols * in.U.cols)) * sizeof(int);
}

namespace {

// Runs of subjects start their likelihood pass at group (s_begin kPairStagger) mod ngroup,
// so that threads starting together build different groups' tables; a prime spreads them.
constexpr std::uint64_t kPairStagger = 97;

// Starts loading group q's layout (bucket headers, bases and rows) into this core's caches
// when the group is ready, so that the loading overlaps the likelihood pass over the group
// visited before it: a group's tables come from other cores' caches or from memory, and the
// kernel's own reads of them are scattered, each waiting for its line.
void prefetch_group(const GroupTables& groups, int q) {
  if (!groups.laid_out ||
      groups.state[std::size_t(q)].load(std::memory_order_acquire) != kOnceReady)
    return;
  const GroupLayout& g = groups.group(q);
  if (g.vector_lanes == 0) return;
  constexpr std::size_t kLine = 64;
  const auto lines = [](const void* p, std::size_t bytes) {
    const char* c = static_cast<const char*>(p);
    for (std::size_t i = 0; i < bytes; i += kLine) __builtin_prefetch(c + i, 0, 3);
  };
  lines(g.bucket, kGroupBuckets * sizeof(GroupBucket));
  lines(g.base, kGroupBuckets * kGroupLanes * sizeof(std::uint16_t));
  lines(g.rows, g.nrows * kGroupLanes * sizeof(double));
}

// One subject's share of its run's arrays: curves k = 0..J-1, weight, ss and kept
// J x NQ x NQ, curve_lik and counted J x NQ, curve_counted J.
struct SubjectBlock {
  int s = 0;
  int J = 0;
  std::size_t o0 = 0;
  const CurveSpan* curves = nullptr;
  double* weight = nullptr;
  const double* ss = nullptr;
  double* curve_lik = nullptr;
  unsigned char* counted = nullptr;
  unsigned char* curve_counted = nullptr;
  unsigned char* kept = nullptr;
};

// Likelihood pass over the run's curves (curves[0..J-1], observations from o0), a group of
// node pairs at a time so that each group's tables are read once: ss(k, a, b) = sum_j (x_j -
// fit_ab(g_j))^2 over curve k's observations in order, g_j the registered slot of observation
// j under (a, b), and weight(k, a, b) = f = curve_density(ss) (log f = log_curve_density(ss)
// on the log scale). A group that another thread is building is taken up again after the others;
// only when every group left is being built elsewhere does the thread wait.
void likelihood_pass(const PassData& d, int s_begin, int J, std::size_t o0, const CurveSpan* curves,
                     SubjectScratch& scratch) {
  if (J == 0) return;
  const int NQ = d.U.cols, npair = NQ * NQ;
  const std::size_t nq = std::size_t(NQ);
  GroupTables& groups = *d.groups;
  double* F = scratch.weight.data();
  double* SS = scratch.ss.data();
  const bool log_scale = d.scale == Scale::log;
  double* lane_ss = scratch.lane_ss.data();
  std::uint32_t* start = scratch.curve_start.data();
  for (int k = 0; k < J; ++k) start[k] = static_cast<std::uint32_t>(curves[k].o - o0);
  start[J] = static_cast<std::uint32_t>(curves[J - 1].o + std::size_t(curves[J - 1].n) - o0);
  const RunObservations run{
      .t = d.T + o0, .x = d.X + o0, .bucket = scratch.bucket.data(), .start = start, .ncurves = J};
  const int q_first = int((std::uint64_t(s_begin) * kPairStagger) % std::uint64_t(groups.ngroup));
  visit_built_groups(
      *d.pair_inputs, *d.pairs, groups, scratch.pair, q_first, scratch.pending.data(), [&](int q) {
        prefetch_group(groups, q + 1 < groups.ngroup ? q + 1 : 0);
        group_sums(*d.kernel, *d.pairs, groups, q, run, lane_ss);
        const int p0 = q * kGroupLanes, lanes = std::min(kGroupLanes, npair - p0);
        for (int l = 0; l < lanes; ++l) {
          const int a = (p0 + l) / NQ, b = (p0 + l) % NQ;
          for (int k = 0; k < J; ++k) {
            const double ss = lane_ss[std::size_t(k) * kGroupLanes + std::size_t(l)];
            const std::size_t e = (std::size_t(k) * nq + std::size_t(a)) * nq + std::size_t(b);
            SS[e] = ss;
            F[e] = log_scale ? log_curve_density(ss, d.SE2, curves[k].normaliser)
                             : curve_density(ss, d.SE2, curves[k].normaliser);
          }
        }
      });
}

// What the weights of a subject hand to the later phases, besides its block's weight,
// counted and curve_counted: counted = false when LIK(s) <= 0 (the subject adds nothing);
// else w_sa = node_weight(a) scale.
struct SubjectWeights {
  bool counted = false;
  double scale = 0.0;
};

// Likelihoods and weights of subject s from f(k, a, b) in its block: LC(k, a) =
// sum_b f / NQ, Pi(a) = prod_k LC(k, a), LIK(s) = sum_a Pi(a) / NQ; then, unless LIK <= 0
// (NaN counts), w_cab = (Pi(a) / (NQ LIK)) ((f / NQ) / LC(k, a)) in place of f for every
// (a, c) whose LC(k, a) is not <= 0, node_weight(a) = Pi(a) / NQ and scale = 1 / LIK.
SubjectWeights subject_weights(const PassData& d, const SubjectBlock& blk,
                               SubjectScratch& scratch) {
  const int NQ = d.U.cols;
  const std::size_t nq = std::size_t(NQ);
  const double dNQ = static_cast<double>(NQ);
  double* curve_lik = blk.curve_lik;
  double* node_lik = scratch.node_lik.data();
  for (int k = 0; k < blk.J; ++k)
    for (int a = 0; a < NQ; ++a) {
      const double* f = blk.weight + (std::size_t(k) * nq + std::size_t(a)) * nq;
      double sum = 0.0;
      for (int b = 0; b < NQ; ++b) sum = f[b] / dNQ + sum;
      curve_lik[std::size_t(k) * nq + std::size_t(a)] = sum;
    }
  double lik = 0.0;
  for (int a = 0; a < NQ; ++a) {
    double prod = 1.0;
    for (int k = 0; k < blk.J; ++k) prod *= curve_lik[std::size_t(k) * nq + std::size_t(a)];
    node_lik[a] = prod;
    lik = prod / dNQ + lik;
  }
  d.LIK[blk.s] = lik;
  if (lik <= 0.0) return {};

  for (int k = 0; k < blk.J; ++k) {
    bool curve_counted = false;
    for (int a = 0; a < NQ; ++a) {
      const double curve_lik_ka = curve_lik[std::size_t(k) * nq + std::size_t(a)];
      const bool counted = !(curve_lik_ka <= 0.0);
      blk.counted[std::size_t(k) * nq + std::size_t(a)] = counted ? 1 : 0;
      if (!counted) continue;
      curve_counted = true;
      const double subject_weight = node_lik[a] / (dNQ * lik);
      double* w = blk.weight + (std::size_t(k) * nq + std::size_t(a)) * nq;
      for (int b = 0; b < NQ; ++b) w[b] = subject_weight * ((w[b] / dNQ) / curve_lik_ka);
    }
    blk.curve_counted[k] = curve_counted ? 1 : 0;
  }
  for (int a = 0; a < NQ; ++a) scratch.node_weight[std::size_t(a)] = node_lik[a] / dNQ;
  return {.counted = true, .scale = 1.0 / lik};
}

// The same on the log scale, from log f(k, a, b) in its block (log_weights): LOGLIK(s) in
// LIK, w_cab in place of log f where log LC(k, a) is not -inf, node_weight(a) = w_sa and
// scale = 1; the subject adds nothing when LOGLIK = -inf.
SubjectWeights log_subject_weights(const PassData& d, const SubjectBlock& blk,
                                   SubjectScratch& scratch) {
  const double loglik = log_weights(blk.weight, blk.J, d.U.cols, d.log_nq, blk.curve_lik,
                                    blk.counted, blk.curve_counted, scratch.node_weight.data());
  d.LIK[blk.s] = loglik;
  if (loglik == -std::numeric_limits<double>::infinity()) return {};
  return {.counted = true, .scale = 1.0};
}

// The cut of curve k of a subject: every counted (a, c) and every b the cut keeps is marked
// kept for the gathering, and w_cab ss_cab added to srss.
void keep_curve(const PassData& d, const SubjectBlock& blk, int k, const CurveCut& cut,
                ChunkSums& sums) {
  const int NQ = d.U.cols;
  const std::size_t nq = std::size_t(NQ);
  const double* W = blk.weight + std::size_t(k) * nq * nq;
  const double* SS = blk.ss + std::size_t(k) * nq * nq;
  const unsigned char* counted = blk.counted + std::size_t(k) * nq;
  unsigned char* kept = blk.kept + std::size_t(k) * nq * nq;
  for (int a = 0; a < NQ; ++a) {
    if (!counted[a]) continue;
    for (int b = 0; b < NQ; ++b) {
      const double w = W[std::size_t(a) * nq + std::size_t(b)];
      const double ss = SS[std::size_t(a) * nq + std::size_t(b)];
      if (!std::isfinite(w)) {
        sums.nonfinite = true;
      } else if (std::isfinite(ss) && cut.negligible(a, b, w, ss, *d.score_sizes)) {
        continue;
      }
      sums.srss += w * ss;
      kept[std::size_t(a) * nq + std::size_t(b)] = 1;
    }
  }
}

// Curve moments of curve c from its weights W(a, b) over the counted a:
// EV(c, r) = sum_b Wb(b) V(r, b), EVV(r, q, c) = sum_b Wb(b) V(r, b) V(q, b),
// Wb(b) = sum_a w_cab.
void curve_moments(const PassData& d, int c, const double* W, const unsigned char* counted,
                   double* Wb) {
  const int NQ = d.U.cols;
  const std::size_t nq = std::size_t(NQ);
  std::fill(Wb, Wb + nq, 0.0);
  for (int a = 0; a < NQ; ++a) {
    if (!counted[a]) continue;
    for (int b = 0; b < NQ; ++b) Wb[b] += W[std::size_t(a) * nq + std::size_t(b)];
  }
  const std::size_t ncv = std::size_t(d.NCV), rv = std::size_t(d.V.rows);
  double* evv = d.EVV + std::size_t(c) * rv * rv;
  for (int b = 0; b < NQ; ++b) {
    const double* vb = d.V.node(b);
    const double wb = Wb[b];
    for (std::size_t r = 0; r < rv; ++r) d.EV[r * ncv + std::size_t(c)] += wb * vb[r];
    for (std::size_t q = 0; q < rv; ++q)
      for (std::size_t r = 0; r < rv; ++r) evv[q * rv + r] += (vb[r] * vb[q]) * wb;
  }
}

// Subject moments: EU(s, r) += w_sa U(r, a), EUU(:, :, s) += (u_a u_a') w_sa with the weight
// w_sa = node_weight(a) scale (scale = 1 / LIK) formed first: node_weight(a) times a tiny node
// value would underflow.
void subject_moments(const PassData& d, int s, const double* node_weight, double scale) {
  const int NQ = d.U.cols;
  const std::size_t ns = std::size_t(d.NS), ru = std::size_t(d.U.rows);
  if (ru == 0) return;  // EU and EUU are empty (and may be null)
  double* euu = d.EUU + std::size_t(s) * ru * ru;
  const std::size_t su = std::size_t(s);  // EU(s, r) = EU[r ns + s]; EU is null when U has no rows
  for (int a = 0; a < NQ; ++a) {
    const double* ua = d.U.node(a);
    const double w_sa = node_weight[a] * scale;
    for (std::size_t r = 0; r < ru; ++r) d.EU[r * ns + su] = w_sa * ua[r] + d.EU[r * ns + su];
    for (std::size_t q = 0; q < ru; ++q)
      for (std::size_t r = 0; r < ru; ++r)
        euu[q * ru + r] = (ua[r] * ua[q]) * w_sa + euu[q * ru + r];
  }
}

}  // namespace

void run_likelihoods(const PassData& d, int s_begin, int s_end, SubjectScratch& scratch) {
  if (s_begin >= s_end) return;
  // The subjects' curves c0..c0+J-1 and observations o0..o0+nobs-1 are contiguous.
  const SubjectSpan& first = d.subjects[s_begin];
  const SubjectSpan& last = d.subjects[s_end - 1];
  const int J = last.c0 + last.ncurves - first.c0;
  const std::size_t o0 = first.o0, nobs = last.o0 + last.nobs - first.o0;
  const std::size_t npair = std::size_t(d.U.cols) * std::size_t(d.U.cols);
  for (std::size_t j = 0; j < nobs; ++j)
    scratch.bucket[j] = static_cast<std::uint16_t>(group_bucket_of(*d.pairs, d.T[o0 + j]));
  std::fill(scratch.kept.begin(), scratch.kept.begin() + std::ptrdiff_t(std::size_t(J) * npair), 0);
  likelihood_pass(d, s_begin, J, o0, d.curves + first.c0, scratch);
}

void run_sums(const PassData& d, int run_begin, int s_begin, int s_end, SubjectScratch& scratch,
              ChunkSums& sums) {
  if (s_begin >= s_end) return;
  const SubjectSpan& run_first = d.subjects[run_begin];
  const int c0 = run_first.c0;
  const std::size_t o0 = run_first.o0;
  const std::size_t nq = std::size_t(d.U.cols), npair = nq * nq;
  const CurveSpan* curves = d.curves + c0;
  for (int s = s_begin; s < s_end; ++s) {
    const SubjectSpan& sub = d.subjects[s];
    const std::size_t k0 = std::size_t(sub.c0 - c0);
    const SubjectBlock blk{.s = s,
                           .J = sub.ncurves,
                           .o0 = sub.o0,
                           .curves = curves + k0,
                           .weight = scratch.weight.data() + k0 * npair,
                           .ss = scratch.ss.data() + k0 * npair,
                           .curve_lik = scratch.curve_lik.data() + k0 * nq,
                           .counted = scratch.counted.data() + k0 * nq,
                           .curve_counted = scratch.curve_counted.data() + k0,
                           .kept = scratch.kept.data() + k0 * npair};
    const SubjectWeights weights = d.scale == Scale::log ? log_subject_weights(d, blk, scratch)
                                                         : subject_weights(d, blk, scratch);
    if (!weights.counted) continue;
    for (int k = 0; k < blk.J; ++k) {
      if (!blk.curve_counted[k]) continue;
      const double* W = blk.weight + std::size_t(k) * npair;
      const unsigned char* counted = blk.counted + std::size_t(k) * nq;
      const CurveCut cut = curve_cut(W, blk.ss + std::size_t(k) * npair, counted, d.U.cols,
                                     *d.score_sizes, scratch.cut);
      keep_curve(d, blk, k, cut, sums);
      curve_moments(d, sub.c0 + k, W, counted, scratch.curve_node_weight.data());
    }
    subject_moments(d, s, scratch.node_weight.data(), weights.scale);
  }
  const SubjectSpan& first = d.subjects[s_begin];
  const SubjectSpan& last = d.subjects[s_end - 1];
  gather_kept_curves(d, first.c0 - c0, last.c0 + last.ncurves - c0, o0, curves, scratch, sums);
}

}  // namespace qs

#include "core/subject_pass.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qs {

void ChunkSums::size(int NQ, bool per_b) {
  const std::size_t n = std::size_t(NQ) * kSlots;
  ga.assign(n, 0.0);
  ha.assign(n, 0.0);
  gb.assign(per_b ? n : 0, 0.0);
  hb.assign(per_b ? n : 0, 0.0);
  srss = 0.0;
  nonfinite = false;
}

void ChunkSums::clear() {
  std::fill(ga.begin(), ga.end(), 0.0);
  std::fill(ha.begin(), ha.end(), 0.0);
  std::fill(gb.begin(), gb.end(), 0.0);
  std::fill(hb.begin(), hb.end(), 0.0);
  srss = 0.0;
  nonfinite = false;
}

void ChunkSums::add(const ChunkSums& other) {
  for (std::size_t i = 0; i < ga.size(); ++i) ga[i] += other.ga[i];
  for (std::size_t i = 0; i < ha.size(); ++i) ha[i] += other.ha[i];
  for (std::size_t i = 0; i < gb.size(); ++i) gb[i] += other.gb[i];
  for (std::size_t i = 0; i < hb.size(); ++i) hb[i] += other.hb[i];
  srss += other.srss;
  nonfinite = nonfinite || other.nonfinite;
}

void SubjectScratch::size(const PairInputs& in, int max_curves, std::size_t max_obs) {
  const int NQ = in.NQ, KC = in.KC, KD = in.KD;
  const std::size_t nq = std::size_t(NQ), jc = std::size_t(max_curves);
  bucket.assign(max_obs, 0);
  pair.size(in);
  f.assign(jc * nq * nq, 0.0);
  ss.assign(jc * nq * nq, 0.0);
  lc.assign(jc * nq, 0.0);
  pi.assign(nq, 0.0);
  wc.assign(nq, 0.0);
  w.assign(nq * nq, 0.0);
  rowmax.assign(nq, 0.0);
  colmax.assign(nq, 0.0);
  qa.assign(nq * std::size_t(KC), 0.0);
  qb.assign(nq * std::size_t(KD), 0.0);
  cuta.assign(std::size_t(KC), 0.0);
  cutb.assign(std::size_t(KD), 0.0);
  slot_capacity = std::min(max_obs * nq * nq, kSlotCacheEntries);
  slot.assign(slot_capacity, 0);
}

namespace {

// Size of a score's terms in the sums: they carry s^2 (the basis products) or s (the
// residual products); NaN stays NaN.
double score_size(double s) {
  const double m = std::fabs(s);
  return m > m * m ? m : m * m;
}

// 2^-60 of the largest of rowmax(n) q(n, k) over the nodes n (q: NQ x K, node-major), per
// score k; +inf (nothing is dropped) when a product is not finite.
void score_cuts(const double* rowmax, const double* q, int NQ, int K, double* cut) {
  for (int k = 0; k < K; ++k) {
    double top = 0.0;
    bool finite = true;
    for (int n = 0; n < NQ; ++n) {
      const double v = rowmax[n] * q[std::size_t(n) * std::size_t(K) + std::size_t(k)];
      finite = finite && std::isfinite(v);
      top = v > top ? v : top;
    }
    cut[k] = finite ? top * 0x1p-60 : std::numeric_limits<double>::infinity();
  }
}

// Subject s from its f(k, a, b) and ss (curve-major, NQ x NQ per curve): LC(k, a) =
// sum_b f / NQ, Pi(a) = prod_k LC(k, a), LIK(s) = sum_a Pi(a) / NQ; then the accumulation with
// w_cab = (Pi(a) / (NQ LIK)) ((f / NQ) / LC(k, a)) for every (a, c) whose LC(k, a) and LIK are
// not <= 0 (NaN counts), and the subject transfer with w_sa = Pi(a) / NQ / LIK unless
// LIK <= 0. slot: cached registrations of its first observation under pair 0 (pair stride
// slot_stride), or null.
void finish_subject(const PassData& d, int s, const CurveSpan* curves, const double* F,
                    const double* SS, const std::uint16_t* bucket, const std::uint16_t* slot,
                    std::size_t slot_stride, SubjectScratch& scratch, ChunkSums& sums) {
  const SubjectSpan& sub = d.subjects[s];
  const int NQ = d.NQ;
  const std::size_t nq = std::size_t(NQ);
  const double dNQ = static_cast<double>(NQ);
  const int J = sub.ncurves;
  const PairTables& pairs = *d.pairs;
  const bool cache = slot != nullptr;
  double* LC = scratch.lc.data();
  double* Pi = scratch.pi.data();
  for (int k = 0; k < J; ++k)
    for (int a = 0; a < NQ; ++a) {
      const double* f = F + (std::size_t(k) * nq + std::size_t(a)) * nq;
      double lc = 0.0;
      for (int b = 0; b < NQ; ++b) lc = f[b] / dNQ + lc;
      LC[std::size_t(k) * nq + std::size_t(a)] = lc;
    }
  double lik = 0.0;
  for (int a = 0; a < NQ; ++a) {
    double prod = 1.0;
    for (int k = 0; k < J; ++k) prod *= LC[std::size_t(k) * nq + std::size_t(a)];
    Pi[a] = prod;
    lik = prod / dNQ + lik;
  }
  d.LIK[s] = lik;
  if (lik <= 0.0) return;

  // Accumulation pass, curve by curve. A node pair is dropped from the gathered sums when its
  // weight is below 2^-60 of the curve's largest weight, w ss below 2^-60 of the largest w ss,
  // and, for every amplitude score s of its nodes, w max(s^2, |s|) below 2^-60 of the curve's
  // largest such product: all that is dropped from any sum is below NQ^2 2^-60 of the largest
  // term it keeps, far inside the rounding of the sums. A non-finite weight or term is never
  // dropped.
  double* wc = scratch.wc.data();
  double* W = scratch.w.data();
  const std::size_t ncv = std::size_t(d.NCV), rv = std::size_t(d.RV);
  for (int k = 0; k < J; ++k) {
    const CurveSpan& cv = curves[k];
    const double* t = d.T + cv.o;
    const double* x = d.X + cv.o;
    const std::uint16_t* bk = bucket + (cv.o - sub.o0);
    bool counted = false;
    double wmax = 0.0;
    for (int a = 0; a < NQ; ++a) {
      const double lc = LC[std::size_t(k) * nq + std::size_t(a)];
      if (lc <= 0.0) continue;
      counted = true;
      const double wsa = Pi[a] / (dNQ * lik);
      const double* f = F + (std::size_t(k) * nq + std::size_t(a)) * nq;
      for (int b = 0; b < NQ; ++b) {
        const double w = wsa * ((f[b] / dNQ) / lc);
        W[std::size_t(a) * nq + std::size_t(b)] = w;
        wmax = w > wmax ? w : wmax;
      }
    }
    if (!counted) continue;
    const double cut = wmax * 0x1p-60;
    // Per score: the largest w q over the pairs, from the largest weight of each node.
    double* rowmax = scratch.rowmax.data();
    double* colmax = scratch.colmax.data();
    std::fill(rowmax, rowmax + nq, 0.0);
    std::fill(colmax, colmax + nq, 0.0);
    for (int a = 0; a < NQ; ++a) {
      if (LC[std::size_t(k) * nq + std::size_t(a)] <= 0.0) continue;
      for (int b = 0; b < NQ; ++b) {
        const double w = W[std::size_t(a) * nq + std::size_t(b)];
        rowmax[a] = w > rowmax[a] ? w : rowmax[a];
        colmax[b] = w > colmax[b] ? w : colmax[b];
      }
    }
    double* qa = scratch.qa.data();
    double* qb = scratch.qb.data();
    for (int n = 0; n < NQ; ++n) {
      for (int q = 0; q < d.KC; ++q)
        qa[std::size_t(n * d.KC + q)] = score_size(d.U[std::size_t(n) * std::size_t(d.ldu) + std::size_t(d.NTH + q)]);
      for (int q = 0; q < d.KD; ++q)
        qb[std::size_t(n * d.KD + q)] = score_size(d.V[std::size_t(n) * std::size_t(d.ldv) + std::size_t(d.NTH + q)]);
    }
    double* cuta = scratch.cuta.data();
    double* cutb = scratch.cutb.data();
    score_cuts(rowmax, qa, NQ, d.KC, cuta);
    score_cuts(colmax, qb, NQ, d.KD, cutb);
    // The residual sum: 2^-60 of the largest w ss over the pairs.
    double wss_top = 0.0;
    for (int a = 0; a < NQ; ++a) {
      if (LC[std::size_t(k) * nq + std::size_t(a)] <= 0.0) continue;
      const double* ssk = SS + (std::size_t(k) * nq + std::size_t(a)) * nq;
      for (int b = 0; b < NQ; ++b) {
        const double v = W[std::size_t(a) * nq + std::size_t(b)] * ssk[b];
        wss_top = v > wss_top ? v : wss_top;
      }
    }
    const double cut_ss = wss_top * 0x1p-60;
    auto negligible = [&](int a, int b, double w, double ss) {
      if (!(w <= cut) || !(w * ss <= cut_ss)) return false;
      for (int q = 0; q < d.KC; ++q)
        if (!(w * qa[std::size_t(a * d.KC + q)] <= cuta[q])) return false;
      for (int q = 0; q < d.KD; ++q)
        if (!(w * qb[std::size_t(b * d.KD + q)] <= cutb[q])) return false;
      return true;
    };
    std::fill(wc, wc + nq, 0.0);
    for (int a = 0; a < NQ; ++a) {
      if (LC[std::size_t(k) * nq + std::size_t(a)] <= 0.0) continue;
      const double* ssk = SS + (std::size_t(k) * nq + std::size_t(a)) * nq;
      double* ga = sums.ga.data() + std::size_t(a) * kSlots;
      double* ha = sums.ha.data() + std::size_t(a) * kSlots;
      for (int b = 0; b < NQ; ++b) {
        const double w = W[std::size_t(a) * nq + std::size_t(b)];
        wc[b] += w;
        const double ss = ssk[b];
        if (!std::isfinite(w)) {
          sums.nonfinite = true;
        } else if (std::isfinite(ss) && negligible(a, b, w, ss)) {
          continue;
        }
        sums.srss += w * ss;
        const int p = a * NQ + b;
        const double* fit = pairs.fit_of(p);
        const std::uint16_t* cs =
            cache ? slot + std::size_t(p) * slot_stride + (cv.o - sub.o0) : nullptr;
        if (!d.per_b) {
          for (int j = 0; j < cv.n; ++j) {
            const int g = cache ? cs[j] : register_slot(pairs, p, t[j], bk[j]);
            ga[g] += w;
            ha[g] += w * (x[j] - fit[g]);
          }
        } else {
          double* gb = sums.gb.data() + std::size_t(b) * kSlots;
          double* hb = sums.hb.data() + std::size_t(b) * kSlots;
          for (int j = 0; j < cv.n; ++j) {
            const int g = cache ? cs[j] : register_slot(pairs, p, t[j], bk[j]);
            const double wr = w * (x[j] - fit[g]);
            ga[g] += w;
            ha[g] += wr;
            gb[g] += w;
            hb[g] += wr;
          }
        }
      }
    }
    // EV(c, r) = sum_b W(b) V(r, b), EVV(r, q, c) = sum_b W(b) V(r, b) V(q, b), W(b) = sum_a w_cab.
    const std::size_t c = std::size_t(sub.c0 + k);
    double* evv = d.EVV + c * rv * rv;
    for (int b = 0; b < NQ; ++b) {
      const double* vb = d.V + std::size_t(b) * std::size_t(d.ldv);
      const double wb = wc[b];
      for (std::size_t r = 0; r < rv; ++r) d.EV[r * ncv + c] += wb * vb[r];
      for (std::size_t q = 0; q < rv; ++q)
        for (std::size_t r = 0; r < rv; ++r) evv[q * rv + r] += (vb[r] * vb[q]) * wb;
    }
  }

  // Subject transfer: EU(s, r) += (Pi / NQ) U(r, a) / LIK, EUU(:, :, s) += u_a u_a' (Pi / NQ) / LIK.
  const std::size_t ns = std::size_t(d.NS), ru = std::size_t(d.RU);
  const double lambda = 1.0 / lik;
  double* euu = d.EUU + std::size_t(s) * ru * ru;
  for (int a = 0; a < NQ; ++a) {
    const double* ua = d.U + std::size_t(a) * std::size_t(d.ldu);
    const double omega_s = Pi[a] / dNQ;
    for (std::size_t r = 0; r < ru; ++r) d.EU[r * ns + std::size_t(s)] = omega_s * ua[r] * lambda + d.EU[r * ns + std::size_t(s)];
    for (std::size_t q = 0; q < ru; ++q)
      for (std::size_t r = 0; r < ru; ++r)
        euu[q * ru + r] = ua[r] * ua[q] * omega_s * lambda + euu[q * ru + r];
  }
}

}  // namespace

// Likelihood pass: f(k, a, b) = exp(-(ss 0.5) / SE^2) / P with ss = sum_j (x_j - fit_ab(g_j))^2
// over curve k's observations in order, g_j the registered slot of observation j under (a, b).
void run_subjects(const PassData& d, int s_begin, int s_end, SubjectScratch& scratch,
                  ChunkSums& sums) {
  if (s_begin >= s_end) return;
  // The subjects' curves c0..c0+J-1 and observations o0..o0+nobs-1 are contiguous.
  const SubjectSpan& first = d.subjects[s_begin];
  const SubjectSpan& last = d.subjects[s_end - 1];
  const SubjectSpan group{first.c0, last.c0 + last.ncurves - first.c0, first.o0,
                          last.o0 + last.nobs - first.o0};
  const int NQ = d.NQ;
  const std::size_t nq = std::size_t(NQ);
  const int J = group.ncurves;
  const CurveSpan* curves = d.curves + group.c0;
  const PairTables& pairs = *d.pairs;
  double* F = scratch.f.data();
  double* SS = scratch.ss.data();
  const bool cache = group.nobs * nq * nq <= scratch.slot_capacity;
  std::uint16_t* slot = scratch.slot.data();
  std::uint16_t* bucket = scratch.bucket.data();
  for (std::size_t j = 0; j < group.nobs; ++j)
    bucket[j] = static_cast<std::uint16_t>(bucket_of(pairs, d.T[group.o0 + j]));

  // Likelihood pass over all the curves, pair by pair (each pair's tables are read once). Runs
  // start at different pairs, so that threads starting together build different tables.
  const int npair = NQ * NQ;
  const int p_first = int((std::uint64_t(s_begin) * 97u) % std::uint64_t(npair > 0 ? npair : 1));
  for (int i = 0; i < npair && J > 0; ++i) {
    const int p = (p_first + i) % npair;
    const int a = p / NQ, b = p % NQ;
    ensure_pair(*d.pair_inputs, p, *d.pairs, scratch.pair);
    const double* fit = pairs.fit_of(p);
    std::uint16_t* pslot = cache ? slot + std::size_t(p) * group.nobs : nullptr;
    for (int k = 0; k < J; ++k) {
      const CurveSpan& cv = curves[k];
      const double* t = d.T + cv.o;
      const double* x = d.X + cv.o;
      const std::uint16_t* bk = bucket + (cv.o - group.o0);
      double ss = 0.0;
      if (cache) {
        std::uint16_t* cs = pslot + (cv.o - group.o0);
        for (int j = 0; j < cv.n; ++j) {
          const int g = register_slot(pairs, p, t[j], bk[j]);
          cs[j] = static_cast<std::uint16_t>(g);
          const double r = x[j] - fit[g];
          ss += r * r;
        }
      } else {
        for (int j = 0; j < cv.n; ++j) {
          const double r = x[j] - fit[register_slot(pairs, p, t[j], bk[j])];
          ss += r * r;
        }
      }
      const std::size_t e = (std::size_t(k) * nq + std::size_t(a)) * nq + std::size_t(b);
      SS[e] = ss;
      F[e] = std::exp(-(ss * 0.5) / d.SE2) / cv.P;
    }
  }
  for (int s = s_begin; s < s_end; ++s) {
    const SubjectSpan& sub = d.subjects[s];
    const std::size_t k0 = std::size_t(sub.c0 - group.c0);
    finish_subject(d, s, curves + k0, F + k0 * nq * nq, SS + k0 * nq * nq,
                   bucket + (sub.o0 - group.o0), cache ? slot + (sub.o0 - group.o0) : nullptr,
                   cache ? group.nobs : 0, scratch, sums);
  }
}

}  // namespace qs

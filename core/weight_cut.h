#pragma once
// The weight cut: which node pairs of a curve are left out of the gathered sums. A pair is
// dropped when its weight w is below kNegligible of the curve's largest weight, w ss below
// kNegligible of the curve's largest w ss, and, for every amplitude score q of its nodes,
// w size(q) below kNegligible of the curve's largest such product, size(q) = max(q^2, |q|)
// (the basis products carry q^2, the residual products q). All that is dropped from any sum
// is then below NQ^2 kNegligible of the largest term it keeps, far inside the rounding of the
// sums. A non-finite weight or term is never dropped.

#include <vector>

#include "core/node_matrix.h"

namespace qs {

// 2^-60: NQ^2 terms this much smaller than a kept one change no rounding of their sum for any
// NQ a call can have (NQ^2 < 2^31).
inline constexpr double kNegligible = 0x1p-60;

// Sizes of the amplitude scores' terms, once per call: u(a, k) = size(U(NTH + k, a)) for the
// KC scores of subject node a, v(b, k) = size(V(NTH + k, b)) for the KD scores of curve node
// b; node-major (NQ x KC, NQ x KD).
struct ScoreSizes {
  int KC = 0, KD = 0;
  std::vector<double> u{}, v{};
};

ScoreSizes score_sizes(const NodeMatrix& U, const NodeMatrix& V, int NTH, int KC, int KD);

// Working arrays of one thread's cuts: the largest weight of each subject node (row) and of
// each curve node (column), and the thresholds per score.
struct CutScratch {
  std::vector<double> row_max, col_max, score_u, score_v;
  void size(int NQ, int KC, int KD);
};

// The thresholds of one curve (score_u, score_v point into the CutScratch).
struct CurveCut {
  double weight = 0.0;              // kNegligible max w
  double weighted_ss = 0.0;         // kNegligible max w ss
  const double* score_u = nullptr;  // KC thresholds, kNegligible max_ab w u(a, k)
  const double* score_v = nullptr;  // KD thresholds, kNegligible max_ab w v(b, k)

  // True when pair (a, b) with weight w and residual sum ss may be dropped.
  bool negligible(int a, int b, double w, double ss, const ScoreSizes& sizes) const {
    if (!(w <= weight) || !(w * ss <= weighted_ss)) return false;
    for (int k = 0; k < sizes.KC; ++k)
      if (!(w * sizes.u[std::size_t(a * sizes.KC + k)] <= score_u[k])) return false;
    for (int k = 0; k < sizes.KD; ++k)
      if (!(w * sizes.v[std::size_t(b * sizes.KD + k)] <= score_v[k])) return false;
    return true;
  }
};

// The cut of a curve from its weights W(a, b) = W[a NQ + b] and residual sums ss (same
// layout), over the subject nodes a with counted[a] set (the others' rows are not read).
CurveCut curve_cut(const double* W, const double* ss, const unsigned char* counted, int NQ,
                   const ScoreSizes& sizes, CutScratch& scratch);

}  // namespace qs

#include "core/weight_cut.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

namespace qs {

namespace {

// Size of a score's terms in the sums: they carry s^2 (the basis products) or s (the
// residual products); NaN stays NaN.
double score_size(double s) {
  const double m = std::fabs(s);
  return m > m * m ? m : m * m;
}

// kNegligible of the largest of node_max(n) size(n, k) over the nodes n (size: NQ x K,
// node-major), per score k; +inf (nothing is dropped) when a product is not finite.
void score_thresholds(const double* node_max, const double* size, int NQ, int K, double* cut) {
  for (int k = 0; k < K; ++k) {
    double top = 0.0;
    bool finite = true;
    for (int n = 0; n < NQ; ++n) {
      const double v = node_max[n] * size[std::size_t(n) * std::size_t(K) + std::size_t(k)];
      finite = finite && std::isfinite(v);
      top = v > top ? v : top;
    }
    cut[k] = finite ? top * kNegligible : std::numeric_limits<double>::infinity();
  }
}

}  // namespace

ScoreSizes score_sizes(const NodeMatrix& U, const NodeMatrix& V, int NTH, int KC, int KD) {
  ScoreSizes sizes{.KC = KC, .KD = KD};
  const std::size_t nq = std::size_t(U.cols);
  sizes.u.resize(nq * std::size_t(KC));
  sizes.v.resize(nq * std::size_t(KD));
  for (int n = 0; n < U.cols; ++n) {
    for (int k = 0; k < KC; ++k) sizes.u[std::size_t(n * KC + k)] = score_size(U.at(NTH + k, n));
    for (int k = 0; k < KD; ++k) sizes.v[std::size_t(n * KD + k)] = score_size(V.at(NTH + k, n));
  }
  return sizes;
}

void CutScratch::size(int NQ, int KC, int KD) {
  row_max.assign(std::size_t(NQ), 0.0);
  col_max.assign(std::size_t(NQ), 0.0);
  score_u.assign(std::size_t(KC), 0.0);
  score_v.assign(std::size_t(KD), 0.0);
}

CurveCut curve_cut(const double* W, const double* ss, const unsigned char* counted, int NQ,
                   const ScoreSizes& sizes, CutScratch& scratch) {
  const std::size_t nq = std::size_t(NQ);
  double* row_max = scratch.row_max.data();
  double* col_max = scratch.col_max.data();
  std::fill(row_max, row_max + nq, 0.0);
  std::fill(col_max, col_max + nq, 0.0);
  double w_top = 0.0, wss_top = 0.0;
  for (int a = 0; a < NQ; ++a) {
    if (!counted[a]) continue;
    const double* wa = W + std::size_t(a) * nq;
    const double* ssa = ss + std::size_t(a) * nq;
    for (int b = 0; b < NQ; ++b) {
      const double w = wa[b];
      w_top = w > w_top ? w : w_top;
      row_max[a] = w > row_max[a] ? w : row_max[a];
      col_max[b] = w > col_max[b] ? w : col_max[b];
      const double wss = w * ssa[b];
      wss_top = wss > wss_top ? wss : wss_top;
    }
  }
  score_thresholds(row_max, sizes.u.data(), NQ, sizes.KC, scratch.score_u.data());
  score_thresholds(col_max, sizes.v.data(), NQ, sizes.KD, scratch.score_v.data());
  return CurveCut{.weight = w_top * kNegligible,
                  .weighted_ss = wss_top * kNegligible,
                  .score_u = scratch.score_u.data(),
                  .score_v = scratch.score_v.data()};
}

}  // namespace qs

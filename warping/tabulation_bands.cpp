/*
 * Splits the 500 grid points into runs that share the same nonzero nodes, copies the basis values
 * of those nodes into compact blocks, and later sums only these blocks. hwarp_bands must run
 * first, and again whenever the basis values change, since the blocks are copies. One set of bands
 * then serves any number of yn and tang vectors. The tabulation still needs the same full hval and
 * hslope, because non-finite input is handed to hwarp_tabulate.
 */
#include "warping/tabulation_bands.h"

#include <cmath>

#include "warping/hwarpinv2.h"

namespace qs {

void hwarp_bands(const double* hval, const double* hslope, int nnode, TabulationBands& bands) {
  const std::size_t ld = static_cast<std::size_t>(nnode > 0 ? nnode : 0);
  bands.nnode = static_cast<int>(ld);
  bands.segments.clear();
  bands.value.clear();
  bands.slope.clear();
  // band of point i: nodes [lo_node, hi_node); empty (0, 0) when every value is zero
  auto band = [&](int i, int& lo_node, int& hi_node) {
    const double* hv = hval + ld * static_cast<std::size_t>(i);
    const double* hs = hslope + ld * static_cast<std::size_t>(i);
    lo_node = 0;
    hi_node = 0;
    for (std::size_t j = 0; j < ld; ++j)
      if (hv[j] != 0.0 || hs[j] != 0.0) {
        // hi_node is at least 1 once a node is found, so 0 means none yet. Nonzeros at nodes 1 and
        // 3 give [1, 4): the zero at node 2 stays in the band.
        if (hi_node == 0) lo_node = static_cast<int>(j);
        hi_node = static_cast<int>(j) + 1;
      }
  };
  for (int i = 0; i < kWarpGrid;) {
    int lo_node = 0, hi_node = 0;
    band(i, lo_node, hi_node);
    int end = i + 1;
    for (int a = 0, b = 0; end < kWarpGrid; ++end) {
      band(end, a, b);
      if (a != lo_node || b != hi_node) break;
    }
    const TabulationBands::Segment s{.first_point = i,
                                     .npoints = end - i,
                                     .first_node = lo_node,
                                     .nnodes = hi_node - lo_node,
                                     .offset = bands.value.size()};
    for (int r = 0; r < s.nnodes; ++r)
      for (int t = i; t < end; ++t) {
        // Node r at point t lands at offset + r * npoints + (t - i); with 3 points, the second
        // node's last value is at offset + 5.
        const std::size_t at = ld * static_cast<std::size_t>(t) + std::size_t(lo_node + r);
        bands.value.push_back(hval[at]);
        bands.slope.push_back(hslope[at]);
      }
    bands.segments.push_back(s);
    i = end;
  }
}

namespace {

// w(t) = (sum_r A(r, t) y(r)) + (sum_r B(r, t) g(r)), each sum from +0 in node order; A, B:
// m x n, leading dimension n (m = M, or `m` for M < 0).
template <int M>
void segment_sums(const double* A, const double* B, const double* y, const double* g, std::size_t n,
                  double* w, int m = M) {
  if constexpr (M >= 0) m = M;
  for (std::size_t t = 0; t < n; ++t) {
    double value = 0.0, slope = 0.0;
    for (int r = 0; r < m; ++r) value += A[std::size_t(r) * n + t] * y[r];
    // Kept apart from value: adding these terms straight into it would round differently from
    // hwarp_tabulate.
    for (int r = 0; r < m; ++r) slope += B[std::size_t(r) * n + t] * g[r];
    w[t] = value + slope;
  }
}

}  // namespace

void hwarp_tabulate_banded(const TabulationBands& bands, const double* hval, const double* hslope,
                           const double* yn, const double* tang, double* wgrid) {
  // Zero times infinity or NaN is NaN, so a skipped term would matter here.
  for (int j = 0; j < bands.nnode; ++j)
    if (!std::isfinite(yn[j]) || !std::isfinite(tang[j])) {
      hwarp_tabulate(hval, hslope, yn, tang, bands.nnode, wgrid);
      return;
    }
  for (const TabulationBands::Segment& s : bands.segments) {
    const double* A = bands.value.data() + s.offset;
    const double* B = bands.slope.data() + s.offset;
    const double* y = yn + s.first_node;
    const double* g = tang + s.first_node;
    const std::size_t n = static_cast<std::size_t>(s.npoints);
    double* w = wgrid + s.first_point;
    switch (s.nnodes) {
      case 1:
        segment_sums<1>(A, B, y, g, n, w);
        break;
      case 2:
        segment_sums<2>(A, B, y, g, n, w);
        break;
      case 3:
        segment_sums<3>(A, B, y, g, n, w);
        break;
      // Also takes an empty band, where both sums stay 0 and w is still written.
      default:
        segment_sums<-1>(A, B, y, g, n, w, s.nnodes);
    }
  }
}

}  // namespace qs

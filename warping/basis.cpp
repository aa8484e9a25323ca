#include "warping/basis.h"

#include <algorithm>
#include <array>
#include <cstddef>

#include "console/console.h"
#include "warping/h00.h"
#include "warping/h10.h"

namespace qs {

// Nodes xn = (lo, iknots(1..nknot), hi), K = nknot + 2. hval, hslope: K x npts, leading
// dimension K. With u = (t - xn(j)) / h_R and v = (xn(j) - t) / h_L (difference times the
// reciprocal): hval(j, .) = h00(v) + h00(u) - [t == xn(j)], hslope(j, .) = h_R h10(u) - h_L h10(v),
// the first node taking only its right half and the last only its left half.
// Console: " Knots outside range in HWARPINV/BASIS" (outputs untouched) for a knot outside
// [lo, hi]. Points are processed in blocks of 500, each element from its own point only.
void basis(const double* tpts, const double* iknots, double lo, double hi, double* hval,
           double* hslope, int npts, int nknot) {
  if (nknot < 0) nknot = 0;
  if (npts < 0) npts = 0;
  bool outside = false;
  for (int i = 0; i < nknot && !outside; ++i) outside = iknots[i] > hi;
  for (int i = 0; i < nknot && !outside; ++i) outside = iknots[i] < lo;
  if (outside) {
    console_line(" Knots outside range in HWARPINV/BASIS");
    return;
  }

  const int K = nknot + 2;
  const std::size_t ld = static_cast<std::size_t>(K);
  std::fill(hval, hval + ld * static_cast<std::size_t>(npts), 0.0);
  std::fill(hslope, hslope + ld * static_cast<std::size_t>(npts), 0.0);
  auto xn = [&](int j) { return j == 0 ? lo : (j == K - 1 ? hi : iknots[j - 1]); };

  constexpr int kBlock = 500;
  std::array<double, kBlock> u, v, h00u, h10u, h00v, h10v, on_node;
  for (int start = 0; start < npts; start += kBlock) {
    const int n = std::min(kBlock, npts - start);
    const double* t = tpts + start;
    double* val = hval + ld * static_cast<std::size_t>(start);
    double* slope = hslope + ld * static_cast<std::size_t>(start);
    for (int j = 0; j < K; ++j) {
      const double x = xn(j);
      const bool has_right = j < K - 1;
      const bool has_left = j > 0;
      double h_right = 0.0, h_left = 0.0;
      if (has_right) {
        h_right = xn(j + 1) - x;
        const double r = 1.0 / h_right;
        for (int i = 0; i < n; ++i) u[i] = (t[i] - x) * r;
        h00(u.data(), n, h00u.data());
        h10(u.data(), n, h10u.data());
      }
      if (has_left) {
        h_left = x - xn(j - 1);
        const double r = 1.0 / h_left;
        for (int i = 0; i < n; ++i) v[i] = (x - t[i]) * r;
        h00(v.data(), n, h00v.data());
        h10(v.data(), n, h10v.data());
      }
      if (!has_left) {
        for (int i = 0; i < n; ++i) {
          val[j + i * ld] = h00u[i];
          slope[j + i * ld] = h_right * h10u[i];
        }
      } else if (!has_right) {
        for (int i = 0; i < n; ++i) {
          val[j + i * ld] = h00v[i];
          slope[j + i * ld] = -(h_left * h10v[i]);
        }
      } else {
        for (int i = 0; i < n; ++i) on_node[i] = t[i] == x ? 1.0 : 0.0;
        for (int i = 0; i < n; ++i) {
          val[j + i * ld] = (h00v[i] + h00u[i]) - on_node[i];
          slope[j + i * ld] = h_right * h10u[i] - h_left * h10v[i];
        }
      }
    }
  }
}

}  // namespace qs

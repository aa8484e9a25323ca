#include "warping/warp_curves.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <vector>

#include "splines/jupp2.h"
#include "warping/basis.h"
#include "warping/fctangents.h"

namespace qs {

namespace {

// w(j) = sum_k hval(k, j) yn(k), then + sum_k hslope(k, j) tang(k): the two sums of the
// tabulation, at the curve's own times. hval, hslope: nnode x n, leading dimension nnode.
void warp_values(const double* t, const double* hval, const double* hslope, const double* yn,
                 const double* tang, double lo, double hi, int nnode, int n, double* w) {
  const std::size_t ld = static_cast<std::size_t>(nnode);
  for (int j = 0; j < n; ++j) {
    const double* hv = hval + ld * static_cast<std::size_t>(j);
    const double* hs = hslope + ld * static_cast<std::size_t>(j);
    double value = 0.0;
    for (int k = 0; k < nnode; ++k) value += hv[k] * yn[k];
    double slope = 0.0;
    for (int k = 0; k < nnode; ++k) slope += hs[k] * tang[k];
    w[j] = (t[j] >= lo && t[j] <= hi) ? value + slope : std::numeric_limits<double>::quiet_NaN();
  }
}

// True when wgrid is finite and non-decreasing: then the first value >= t is the smallest such
// value at its lowest index, so a binary search picks the grid point of the masked-minimum rule.
bool sorted_finite(const double* wgrid) {
  constexpr double kHuge = std::numeric_limits<double>::max();
  for (int i = 0; i < kWarpGrid; ++i) {
    if (!(wgrid[i] >= -kHuge && wgrid[i] <= kHuge)) return false;
    if (i > 0 && wgrid[i] < wgrid[i - 1]) return false;
  }
  return true;
}

// hwarp_register(t, wgrid) for a sorted, finite wgrid (a NaN time still takes the rule itself).
int register_sorted(double t, const double* wgrid) {
  if (t != t) return hwarp_register(t, wgrid);
  return static_cast<int>(std::lower_bound(wgrid, wgrid + kWarpGrid, t) - wgrid);
}

}  // namespace

void warp_curves(const double* t, const double* rng, const double* theta0, const double* theta,
                 const double* nu, double* treg, double* w, int& ierr, WarpFailure& failure,
                 int nt, int ncv, int nth) {
  ierr = 0;
  failure = {};
  if (nth < 0) nth = 0;
  const double lo = rng[0];
  const double hi = rng[1];
  const std::size_t nnode = static_cast<std::size_t>(nth) + 2;

  std::vector<double> meanknots(static_cast<std::size_t>(nth));
  std::vector<double> knots(static_cast<std::size_t>(ncv > 0 ? ncv : 0) * nth);
  int jerr = 0;
  jupp2(theta0, lo, hi, "inverse", meanknots.data(), jerr, 1, nth);
  jupp2(theta, lo, hi, "inverse", knots.data(), jerr, ncv, nth);
  const KnotCheck mean_check = hwarp_check(meanknots.data(), meanknots.data(), lo, hi, nth);
  if (mean_check != KnotCheck::ok) {
    ierr = 1;
    failure = {.curve = -1,
               .check = mean_check == KnotCheck::individual_not_monotone
                            ? KnotCheck::mean_not_monotone
                            : mean_check};
    return;
  }

  std::vector<double> tgrid(kWarpGrid), wgrid(kWarpGrid);
  std::vector<double> ghval(nnode * kWarpGrid), ghslope(nnode * kWarpGrid);
  hwarp_grid(lo, hi, tgrid.data());
  basis(tgrid.data(), meanknots.data(), lo, hi, ghval.data(), ghslope.data(), kWarpGrid, nth);

  std::vector<double> ind(static_cast<std::size_t>(nth)), yn(nnode), tang(nnode);
  std::vector<double> hval, hslope;
  std::size_t offset = 0;
  for (int c = 0; c < ncv; ++c) {
    // fix(nu(c)), and never past the nt values (the counts are the caller's to check)
    const std::size_t left = static_cast<std::size_t>(nt > 0 ? nt : 0) - offset;
    const std::size_t count = nu[c] >= 1.0 && nu[c] < 2147483648.0 ? static_cast<std::size_t>(nu[c]) : 0;
    const int n = static_cast<int>(count < left ? count : left);
    for (int k = 0; k < nth; ++k)
      ind[static_cast<std::size_t>(k)] =
          knots[static_cast<std::size_t>(c) + static_cast<std::size_t>(k) * ncv];
    const KnotCheck check = hwarp_check(ind.data(), meanknots.data(), lo, hi, nth);
    if (check != KnotCheck::ok) {
      ierr = 1;
      failure = {.curve = c, .check = check};
      return;
    }
    yn[0] = lo;
    for (int k = 0; k < nth; ++k) yn[static_cast<std::size_t>(k) + 1] = ind[static_cast<std::size_t>(k)];
    yn[nnode - 1] = hi;
    fctangents(meanknots.data(), yn.data(), lo, hi, tang.data(), nth);
    hwarp_tabulate(ghval.data(), ghslope.data(), yn.data(), tang.data(), static_cast<int>(nnode),
                   wgrid.data());

    const double* tc = t + offset;
    const bool sorted = sorted_finite(wgrid.data());
    for (int j = 0; j < n; ++j) {
      const int index = sorted ? register_sorted(tc[j], wgrid.data())
                               : hwarp_register(tc[j], wgrid.data());
      treg[offset + static_cast<std::size_t>(j)] =
          hwarp_registered_time(index, tgrid.data(), hi);
    }

    hval.resize(nnode * static_cast<std::size_t>(n));
    hslope.resize(nnode * static_cast<std::size_t>(n));
    basis(tc, meanknots.data(), lo, hi, hval.data(), hslope.data(), n, nth);
    warp_values(tc, hval.data(), hslope.data(), yn.data(), tang.data(), lo, hi,
                static_cast<int>(nnode), n, w + offset);
    offset += static_cast<std::size_t>(n);
  }
}

}  // namespace qs

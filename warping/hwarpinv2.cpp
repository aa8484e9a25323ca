#include "warping/hwarpinv2.h"

#include <array>
#include <cstddef>
#include <limits>
#include <vector>

#include "console/console.h"
#include "warping/basis.h"
#include "warping/fctangents.h"

namespace qs {

KnotCheck hwarp_check(const double* indknots, const double* meanknots, double lo, double hi,
                      int nknot) {
  for (int i = 0; i < nknot; ++i)
    if (indknots[i] <= lo || indknots[i] >= hi) return KnotCheck::out_of_range;
  for (int i = 0; i < nknot; ++i)
    if (meanknots[i] <= lo || meanknots[i] >= hi) return KnotCheck::out_of_range;
  for (int i = 0; i + 1 < nknot; ++i)
    if (indknots[i + 1] < indknots[i]) return KnotCheck::individual_not_monotone;
  for (int i = 0; i + 1 < nknot; ++i)
    if (meanknots[i + 1] < meanknots[i]) return KnotCheck::mean_not_monotone;
  return KnotCheck::ok;
}

std::string_view hwarp_message(KnotCheck check) {
  switch (check) {
    case KnotCheck::out_of_range:
      return " Knots outside range in HWARPINV";
    case KnotCheck::individual_not_monotone:
      return " Individual knot sequence not monotone increasing in HWARPINV";
    case KnotCheck::mean_not_monotone:
      return " Mean knot sequence not monotone increasing in HWARPINV";
    case KnotCheck::ok:
      break;
  }
  return {};
}

// tgrid(i) = lo + ((i - 1) d) c, with i - 1 counted up as a double, d = hi - lo.
void hwarp_grid(double lo, double hi, double* tgrid) {
  const double d = hi - lo;
  double step = 0.0;
  for (int i = 0; i < kWarpGrid; ++i) {
    tgrid[i] = lo + (step * d) * kWarpStep;
    step += 1.0;
  }
}

namespace {

// out[i] = sum_j col_i[j] v[j] over j = 1..nnode in order (col_i = m + ld i), for `kBlock`
// grid points at a time: their sums are independent chains, each in the order of one.
constexpr int kBlock = 4;

void column_sums(const double* m, std::size_t ld, const double* v, int nnode, double* out) {
  int i = 0;
  for (; i + kBlock <= kWarpGrid; i += kBlock) {
    const double* col = m + ld * static_cast<std::size_t>(i);
    double sum[kBlock] = {};
    for (int j = 0; j < nnode; ++j)
      for (int b = 0; b < kBlock; ++b) sum[b] += col[ld * std::size_t(b) + std::size_t(j)] * v[j];
    for (int b = 0; b < kBlock; ++b) out[i + b] = sum[b];
  }
  for (; i < kWarpGrid; ++i) {
    const double* col = m + ld * static_cast<std::size_t>(i);
    double sum = 0.0;
    for (int j = 0; j < nnode; ++j) sum += col[j] * v[j];
    out[i] = sum;
  }
}

}  // namespace

// hval, hslope: nnode x 500, leading dimension nnode. Each sum runs over j = 1..nnode in order;
// the slope sum is formed on its own and then added to the stored value sum.
void hwarp_tabulate(const double* hval, const double* hslope, const double* yn, const double* tang,
                    int nnode, double* wgrid) {
  const std::size_t ld = static_cast<std::size_t>(nnode);
  double slope[kWarpGrid];
  column_sums(hval, ld, yn, nnode, wgrid);
  column_sums(hslope, ld, tang, nnode, slope);
  for (int i = 0; i < kWarpGrid; ++i) wgrid[i] += slope[i];
}

// Masked minimum over the finite tabulated values >= t, strict improvement so the lowest index
// wins a tie; the all-below test is the second scan, folded into the same loop.
int hwarp_register(double t, const double* wgrid) {
  constexpr double kHuge = std::numeric_limits<double>::max();
  bool all_below = true;
  int best = -1;
  double best_value = 0.0;
  for (int i = 0; i < kWarpGrid; ++i) {
    const double w = wgrid[i];
    if (!(w < t)) all_below = false;
    if (w >= t && w <= kHuge && (best < 0 || w < best_value)) {
      best = i;
      best_value = w;
    }
  }
  if (all_below) return kWarpGrid;
  return best;
}

double hwarp_registered_time(int index, const double* tgrid, double hi) {
  if (index >= 0 && index < kWarpGrid) return tgrid[index];
  if (index == kWarpGrid) return hi;
  return std::numeric_limits<double>::quiet_NaN();
}

// tobs, treg: nobs values; indknots, meanknots: nknot values; trange = (lo, hi).
// w: Fritsch-Carlson Hermite interpolant through (lo, lo), (meanknots(k), indknots(k)), (hi, hi),
// tabulated on the 500-point grid; treg(j) = first grid point whose warped value reaches tobs(j),
// hi when none does, NaN when no tabulated value can qualify (NaN time or NaN tabulation).
// Console: one line for a rejected knot sequence (ierr = 1, treg = tobs).
void hwarpinv2(const double* tobs, const double* indknots, const double* meanknots,
               const double* trange, double* treg, int& ierr, int nobs, int nknot) {
  ierr = 0;
  if (nobs < 0) nobs = 0;
  if (nknot < 0) nknot = 0;
  const double lo = trange[0];
  const double hi = trange[1];
  for (int j = 0; j < nobs; ++j) treg[j] = tobs[j];

  const KnotCheck check = hwarp_check(indknots, meanknots, lo, hi, nknot);
  if (check != KnotCheck::ok) {
    ierr = 1;
    console_line(hwarp_message(check));
    return;
  }

  const int nnode = nknot + 2;
  const std::size_t per_node = 2 * static_cast<std::size_t>(kWarpGrid) + 2;
  constexpr int kInlineNodes = 8;
  std::array<double, kInlineNodes*(2 * kWarpGrid + 2)> small;
  std::vector<double> large;
  double* work = small.data();
  if (nnode > kInlineNodes) {
    large.resize(per_node * static_cast<std::size_t>(nnode));
    work = large.data();
  }
  double* hval = work;
  double* hslope = hval + static_cast<std::size_t>(nnode) * kWarpGrid;
  double* yn = hslope + static_cast<std::size_t>(nnode) * kWarpGrid;
  double* tang = yn + nnode;

  std::array<double, kWarpGrid> tgrid;
  std::array<double, kWarpGrid> wgrid;
  hwarp_grid(lo, hi, tgrid.data());
  basis(tgrid.data(), meanknots, lo, hi, hval, hslope, kWarpGrid, nknot);
  yn[0] = lo;
  for (int k = 0; k < nknot; ++k) yn[k + 1] = indknots[k];
  yn[nnode - 1] = hi;
  fctangents(meanknots, yn, lo, hi, tang, nknot);
  hwarp_tabulate(hval, hslope, yn, tang, nnode, wgrid.data());

  for (int j = 0; j < nobs; ++j) {
    const int index = hwarp_register(tobs[j], wgrid.data());
    treg[j] = hwarp_registered_time(index, tgrid.data(), hi);
  }
}

}  // namespace qs

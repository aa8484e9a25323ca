#include "core/grid_rows.h"

#include <cstddef>
#include <limits>

#include "splines/bspl2.h"
#include "warping/hwarpinv2.h"

namespace qs {

// Each row is the value branch of bspl2 at that point (bspl2_row), so the rows are bitwise
// those the basis routine stores; fit_mean(g) = sum_r value(g, r) M(first(g) + r).
void build_grid_rows(const double* tgrid, double hi, const double* brk, int nbrk, int kord,
                     const double* M, GridRows& rows) {
  const int order = kord >= 1 && nbrk >= 2 ? kord : 0;
  rows.order = order;
  rows.first.assign(kSlots, 0);
  rows.value.assign(static_cast<std::size_t>(kSlots) * static_cast<std::size_t>(order), 0.0);
  rows.fit_mean.assign(kSlots, 0.0);
  if (order == 0) return;

  const int l = bspl2_knot_count(order, nbrk);
  std::vector<double> tt(static_cast<std::size_t>(l));
  std::vector<double> work(2 * static_cast<std::size_t>(order));
  bspl2_extended_knots(brk, nbrk, order, tt.data());
  for (int g = 0; g < kSlots; ++g) {
    const double v = g < kWarpGrid ? tgrid[g]
                     : g == kSlotHi ? hi
                                    : std::numeric_limits<double>::quiet_NaN();
    double* b = rows.value.data() + static_cast<std::size_t>(g) * order;
    const int first = bspl2_row(v, order, tt.data(), l, b, work.data());
    rows.first[g] = first;
    double y = 0.0;
    for (int r = 0; r < order; ++r) y += b[r] * M[first + r];
    rows.fit_mean[g] = y;
  }
}

}  // namespace qs

#include "core/grid_rows.h"

#include <cmath>
#include <cstddef>
#include <limits>

#include "splines/bspl2.h"
#include "warping/hwarpinv2.h"

namespace qs {

bool needs_dense(const double* coef, int nm) {
  for (int i = 0; i < nm; ++i)
    if (!std::isfinite(coef[i])) return true;
  return false;
}

double row_dot(const GridRows& rows, int g, const double* coef, int nm, bool dense) {
  const double* v = rows.value.data() + std::size_t(g) * std::size_t(rows.order);
  const int first = rows.first[std::size_t(g)];
  double y = 0.0;
  if (!dense) {
    for (int r = 0; r < rows.order; ++r) y += v[r] * coef[first + r];
  } else {
    for (int i = 0; i < nm; ++i) {
      const int r = i - first;
      y += (r >= 0 && r < rows.order ? v[r] : 0.0) * coef[i];
    }
  }
  return y;
}

namespace {

// fit(g) = sum_r V(r, g) c(r) from +0 in column order, for the slots of one run; V: order x
// kSlots (by_order), c: the run's order coefficients (order = O, or `order` for O < 0).
template <int O>
void run_dots(const double* V, const double* c, int g0, int g1, double* fit, int order = O) {
  if constexpr (O >= 0) order = O;
  for (int g = g0; g < g1; ++g) {
    double y = 0.0;
    for (int r = 0; r < order; ++r) y += V[std::size_t(r) * kSlots + std::size_t(g)] * c[r];
    fit[g] = y;
  }
}

}  // namespace

void fit_rows(const GridRows& rows, const double* coef, int nm, double* fit) {
  if (needs_dense(coef, nm)) {
    for (int g = 0; g < kSlots; ++g) fit[g] = row_dot(rows, g, coef, nm, true);
    return;
  }
  const double* V = rows.by_order.data();
  for (const GridRows::Run& run : rows.runs) {
    const double* c = coef + run.first;
    const int g0 = run.slot0, g1 = run.slot0 + run.nslots;
    switch (rows.order) {
      case 2:
        run_dots<2>(V, c, g0, g1, fit);
        break;
      case 3:
        run_dots<3>(V, c, g0, g1, fit);
        break;
      case 4:
        run_dots<4>(V, c, g0, g1, fit);
        break;
      default:
        run_dots<-1>(V, c, g0, g1, fit, rows.order);
    }
  }
}

// Each row is the value branch of bspl2 at that point (bspl2_row), so the rows are bitwise
// those the basis routine stores; fit_mean(g) = sum_r value(g, r) M(first(g) + r).
void build_grid_rows(const double* tgrid, double hi, const double* brk, int nbrk, int kord,
                     const double* M, GridRows& rows) {
  const int order = kord >= 1 && nbrk >= 2 ? kord : 0;
  rows.order = order;
  rows.first.assign(kSlots, 0);
  rows.value.assign(static_cast<std::size_t>(kSlots) * static_cast<std::size_t>(order), 0.0);
  rows.fit_mean.assign(kSlots, 0.0);
  const int l = order > 0 ? bspl2_knot_count(order, nbrk) : 0;
  std::vector<double> tt(static_cast<std::size_t>(l));
  std::vector<double> work(2 * static_cast<std::size_t>(order));
  if (order > 0) bspl2_extended_knots(brk, nbrk, order, tt.data());
  for (int g = 0; g < kSlots && order > 0; ++g) {
    const double v = g < kWarpGrid  ? tgrid[g]
                     : g == kSlotHi ? hi
                                    : std::numeric_limits<double>::quiet_NaN();
    double* b = rows.value.data() + static_cast<std::size_t>(g) * order;
    const int first = bspl2_row(v, order, tt.data(), l, b, work.data());
    rows.first[g] = first;
  }
  rows.by_order.assign(static_cast<std::size_t>(order) * kSlots, 0.0);
  for (int g = 0; g < kSlots; ++g)
    for (int r = 0; r < order; ++r)
      rows.by_order[std::size_t(r) * kSlots + std::size_t(g)] =
          rows.value[std::size_t(g) * std::size_t(order) + std::size_t(r)];
  rows.runs.clear();
  for (int g = 0; g < kSlots; ++g)
    if (g > 0 && rows.first[std::size_t(g)] == rows.runs.back().first)
      ++rows.runs.back().nslots;
    else
      rows.runs.push_back({.slot0 = g, .nslots = 1, .first = rows.first[std::size_t(g)]});
  const int nm =
      nbrk + order - 2;  // with order 0 every row is zero (as the basis routine leaves it)
  fit_rows(rows, M, nm, rows.fit_mean.data());
}

}  // namespace qs

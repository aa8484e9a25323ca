#pragma once
// Mean-curve B-spline rows at every value a registered time can take: the 500 grid points of
// the inverse warping (slots 0..499), hi (slot 500) and NaN (slot 501, a time that no grid
// point qualifies for).

#include <vector>

namespace qs {

inline constexpr int kSlotHi = 500;
inline constexpr int kSlotNaN = 501;
inline constexpr int kSlots = 502;

// Row g of the basis matrix as (first column, order values): basis function first + r has
// value value[g * order + r]; every other column of the row is 0.
struct GridRows {
  int order = 0;                 // OR, or 0 when OR < 1 (the basis is then all zero)
  std::vector<int> first;        // kSlots zero-based first columns
  std::vector<double> value;     // kSlots x order, row-major
  std::vector<double> fit_mean;  // kSlots: row_dot(g, M)
  // The same rows for products over every slot at once: consecutive slots with one first
  // column form a run, and by_order holds value(g, r) at r kSlots + g.
  struct Run {
    int slot0 = 0, nslots = 0, first = 0;
  };
  std::vector<Run> runs;         // in slot order, covering the kSlots slots
  std::vector<double> by_order;  // order x kSlots
};

// row(g) . coef over the nm columns: the band values in increasing column order, or with
// dense = true every column in order with 0 outside the band (as a dense product gives it;
// needed when a coefficient is not finite: a zero basis value times infinity is NaN).
double row_dot(const GridRows& rows, int g, const double* coef, int nm, bool dense);

// True when some coef(1..nm) is not finite (row_dot must then be dense).
bool needs_dense(const double* coef, int nm);

// fit(g) = row_dot(rows, g, coef, nm, needs_dense(coef, nm)) for every slot g (kSlots values),
// bitwise.
void fit_rows(const GridRows& rows, const double* coef, int nm, double* fit);

// tgrid: the 500 grid points; brk: nbrk breakpoints; M: nbrk + kord - 2 coefficients.
// Prints nothing.
void build_grid_rows(const double* tgrid, double hi, const double* brk, int nbrk, int kord,
                     const double* M, GridRows& rows);

}  // namespace qs

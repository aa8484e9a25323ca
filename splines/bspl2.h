#pragma once
// Clamped B-spline basis of order kord on breakpoints brks(1..nbrk), or its nder-th derivative.
//
// bmat: npts x (nbrk + kord - 2), column-major, leading dimension npts; element (i, j) is basis
// function j (or its derivative) at xpts(i). Values by de Boor's recurrence on the knot
// interval holding the point; derivatives by recursion on the order.
// Console: one line holding nder at every level of the recursion ("2", "1", "0" for nder = 2).

namespace qs {

void bspl2(const double* xpts, int kord, const double* brks, int nder, double* bmat, int npts,
           int nbrk);

// Quiet building blocks of the value branch (no console line), shared with the fast engine.

// Length of the extended knot sequence: nbrk + 2 kord - 2.
constexpr int bspl2_knot_count(int kord, int nbrk) { return nbrk + 2 * kord - 2; }

// tt: kord - 1 copies of brks(1), brks(1..nbrk), kord - 1 copies of brks(nbrk).
void bspl2_extended_knots(const double* brks, int nbrk, int kord, double* tt);

// Values of the kord B-splines that can be nonzero at v: writes b(0..kord-1) and returns the
// zero-based column of b(0) in a row of bmat (so b(r) belongs to column first + r).
// tt is the extended sequence of length l; work holds 2 (kord - 1) doubles.
// Points at or right of brks(nbrk) use the last interval, points left of brks(1) the first
// interval (both extrapolate the end piece); a NaN point yields NaN values.
int bspl2_row(double v, int kord, const double* tt, int l, double* b, double* work);

}  // namespace qs

#pragma once
// Warping functions and registered times of whole curves, exactly as the modules register an
// observation: the knots from the inverse Jupp transformation, then the grid, the tabulation and
// the masked-minimum rule of hwarpinv2 (hwarp_check, hwarp_grid, hwarp_tabulate,
// hwarp_register).
//
// t, treg, w: nt values, curve after curve; curve c owns the next fix(nu(c)) values, and the
// counts of the ncv curves add up to nt. theta: ncv x nth, column-major, leading dimension ncv;
// row c holds the warping parameters of curve c (Jupp coordinates of its knots); theta0: nth
// values, the parameters of the mean knots. For t(j) of curve c:
//   w(j)    = warping of curve c at t(j): the Fritsch-Carlson Hermite interpolant through
//             (lo, lo), (mean knots, knots of curve c), (hi, hi); NaN outside [lo, hi];
//   treg(j) = registered time of t(j): the first grid point whose tabulated warping reaches
//             t(j), hi when none does, NaN when no tabulated value can qualify.
// Prints nothing. A rejected knot sequence sets ierr = 1 and `failure` (which curve, which
// check); treg and w are then written only for the curves before it.

#include "warping/hwarpinv2.h"

namespace qs {

struct WarpFailure {
  int curve = 0;                   // zero-based curve, or -1 when the mean knots fail
  KnotCheck check = KnotCheck::ok;
};

void warp_curves(const double* t, const double* rng, const double* theta0, const double* theta,
                 const double* nu, double* treg, double* w, int& ierr, WarpFailure& failure,
                 int nt, int ncv, int nth);

}  // namespace qs

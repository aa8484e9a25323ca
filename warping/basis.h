#pragma once
// Cubic Hermite cardinal basis of the nodes xn = (lo, iknots(1..nknot), hi) at tpts(1..npts).
//
// hval, hslope: K x npts, column-major, leading dimension K = nknot + 2 (node index first):
// hval(j, i) = phi_j(tpts(i)), hslope(j, i) = psi_j(tpts(i)).
// Console: " Knots outside range in HWARPINV/BASIS" when a knot lies outside [lo, hi]; the
// outputs are then left untouched.

namespace qs {

void basis(const double* tpts, const double* iknots, double lo, double hi, double* hval,
           double* hslope, int npts, int nknot);

}  // namespace qs

#pragma once
// Cubic Hermite basis function h00(u) = (1 - u)^2 (1 + 2u) on [0, 1], zero outside (and for NaN).
// coord, res: ncoord values each, not overlapping. Prints nothing.

namespace qs {

void h00(const double* coord, int ncoord, double* res);

}  // namespace qs

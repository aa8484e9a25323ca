#pragma once
// Cubic Hermite basis function h10(u) = (1 - u)^2 u on [0, 1], zero outside (and for NaN).
// coord, res: ncoord values each, not overlapping. Prints nothing.

namespace qs {

void h10(const double* coord, int ncoord, double* res);

}  // namespace qs

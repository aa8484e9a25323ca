#pragma once
// Fritsch-Carlson monotone tangents of the nodes (lo, xk(1..nknot), hi) with ordinates
// yv(1..nknot+2): mean of neighbouring secants, then the forward limiting pass
// (zero or NaN secant clears both tangents; alpha^2 + beta^2 > 9 rescales by 3/sqrt).
// tang: nknot + 2 values. Prints nothing.

namespace qs {

void fctangents(const double* xk, const double* yv, double lo, double hi, double* tang, int nknot);

}  // namespace qs

#pragma once
// Mean curve and amplitude directions at given times, as the modules form fitted values: the
// breakpoints brk(k) = ((k - 1) w) h + lo, k = 1..nk+2 (w = hi - lo, h = 1 / (nk + 1)), the
// clamped B-spline basis of order kord at t (the value branch of bspl2), times coefficients.
//
// t, mu: nt values; m: nm = nk + kord values; c: nm x kc, d: nm x kd; ct: nt x kc, dt: nt x kd
// (column-major, leading dimensions nm and nt). mu(j) = sum_i B_i(t(j)) m(i),
// ct(j, k) = sum_i B_i(t(j)) c(i, k), dt likewise, each sum over all nm columns in order (so a
// non-finite coefficient gives NaN where a zero basis value meets it, as a dense product does).
// Times left of lo or right of hi extrapolate the end pieces; a NaN time gives NaN. Prints
// nothing. Requires kord >= 1.

namespace qs {

void spline_values(const double* t, const double* rng, int nk, int kord, const double* m,
                   const double* c, const double* d, double* mu, double* ct, double* dt, int nt,
                   int kc, int kd);

}  // namespace qs

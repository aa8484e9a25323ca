#pragma once
// Jupp knot transformation between knot sequences in [lo, hi] and unconstrained vectors.
//
// xin, yout: nseq x nknot, column-major, leading dimension nseq; row s is one sequence.
// Direct mode ("direct"):  yout(s,k) = ln((N - C) / (C - P)) with P, C, N the knot and its
//   neighbours in the sequence extended by lo and hi (ties give -+DBL_MAX, see the source).
// Inverse mode ("inverse"): gaps d1 = (hi - lo) / (1 + e1 + e1 e2 + ...), d(k+1) = e_k d_k,
//   knots lo + d1 + ... + dk, with e_k = exp(xin(s,k)).
// The mode is compared case-sensitively, the shorter operand padded with blanks.
// Console lines: " Wrong input F in Jupp function" for an unknown mode (ierr = 1, yout
// untouched); " Knot sequence is not nondecreasing in JUPP" once per decreasing row in the
// direct mode (ierr = 1, the row is still transformed). The inverse mode never fails.

#include <cstddef>
#include <string_view>

namespace qs {

void jupp2(const double* xin, double lo, double hi, std::string_view F, double* yout, int& ierr,
           int nseq, int nknot);

// The inverse mode for one sequence, bit for bit the row jupp2 gives: x(k) = x[k stride] in,
// knots(k) = knots[k stride] out (k < nknot; knots may be x). Allocates and prints nothing.
void jupp_inverse_row(const double* x, double lo, double hi, double* knots, int nknot,
                      std::size_t stride = 1);

}  // namespace qs

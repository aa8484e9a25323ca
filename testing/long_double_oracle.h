#pragma once
// An oracle of the log-scale cores that shares none of their scaling: the straightforward
// passes evaluated on the natural scale in long double (x86-64 extended precision, whose
// exponent reaches about e^-11355 to e^11356, so subject likelihoods of e^-11000 that are 0
// or Inf in double are ordinary numbers here). From the definitions: f_cab = exp(-ss / (2
// SE^2)) / (sqrt(SE^2 6.283185308))^n, L_c(a) = mean_b f_cab, Pi_s(a) = prod_c L_c(a),
// L_s = mean_a Pi_s(a), LOGLIK(s) = log L_s, w_sa = Pi_s(a) / (NQ L_s),
// w_cab = (Pi_s(a) / L_c(a)) (f_cab / NQ) / (NQ L_s), and every other output the weighted sum
// that defines it (curve terms where L_c(a) > 0 and L_s > 0, subject terms where L_s > 0).
// Knots come from jupp2, registered times from hwarpinv2 and basis rows from bspl2_row, as
// the straightforward passes get them; everything after that is formed here in long double.
// Prints nothing.

#include "core_case.h"

namespace qs::test {

struct OracleResult {
  // Outputs in module order, with LOGLIK in the place of LIK; flag 1 (outputs poisoned) when
  // the cores would reject a knot sequence. No console text.
  CallResult call;
  // Every f_cab, L_c(a), Pi_s(a) and L_s is finite and every L_s a normal positive long
  // double: the outputs are then accurate to far below double rounding.
  bool in_range = false;
};

OracleResult long_double_full(const EngineCase& c);
OracleResult long_double_reduced(const EngineCase& c);

}  // namespace qs::test

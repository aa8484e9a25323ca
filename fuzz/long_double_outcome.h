#pragma once
// The long double oracle (testing/long_double_oracle.h) as the judge of a fuzzed call of a
// log-scale module, at any data size: its outputs where every term it forms is an ordinary long
// double number, and how closely a module working in double can be asked to meet them.

#include <optional>
#include <vector>

#include "call_decoder.h"
#include "long_double_oracle.h"
#include "modules.h"

namespace qs::fuzz {

struct LongDoubleOutcome {
  test::OracleResult oracle;
  // Per subject, the rounding a double computation of LOGLIK may carry beyond its relative
  // error: each observation's exponent r^2 / (2 SE^2) is formed from x and a fitted value that
  // may both be far larger than the residual r, so its absolute error is up to about
  // eps |r| (|x| + |fit|) / SE^2; summed over the subject's observations with Cauchy-Schwarz,
  // the residuals of the node pairs that carry weight bounded through LOGLIK itself, plus the
  // rounding of n exponents and normalising constants log sqrt(SE^2 6.283185308) added up.
  std::vector<double> loglik_rounding;
};

// For a call with the module's argument counts that its gateway accepted, with finite inputs of
// moderate size: the oracle's outcome (in_range says whether it applies), or nothing where the
// call is outside what the oracle models.
std::optional<LongDoubleOutcome> long_double_outcome(const fixture::Module& m,
                                                     const DecodedCall& c);

}  // namespace qs::fuzz

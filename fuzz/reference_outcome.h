#pragma once
// The oracle of the fuzz checks: what the straightforward passes (core/reference/) give for an
// accepted call, judged where they lose the answer to underflow.
//
// The straightforward passes multiply an unnormalised weight (f / NQ, Pi / NQ) by a node value
// before they divide by the likelihood. With node values far below one (|v| = 1e-299 .. 1e-58)
// that product underflows, and EV, SVV, EU, ... come out 0 or far off while the weighted sum
// itself is an ordinary number. Where a node row is that small, the oracle is one of:
//   - the straightforward passes on the call with that row scaled up by a power of two, where
//     this leaves every knot sequence and spline coefficient bitwise unchanged (the weights are
//     then those of the call itself, and the moments scale back exactly);
//   - with NQ = 1 (every weight is 1), the closed forms EV(c, :) = V(:, 1)', EVV = v v',
//     SVV = (curves of subjects with LIK > 0) v v', EU, EUU, SUU likewise, SBBC(:, :, k) =
//     uC(k)^2 SBB and SBBD(:, :, k) = vD(k)^2 SBB;
//   - otherwise none: those elements are not judged.

#include <cstddef>
#include <vector>

#include "call_decoder.h"
#include "mex.h"
#include "modules.h"

namespace qs::fuzz {

using Module = fixture::Module;

// Length of a vector input as the gateway takes it: 0 with a zero dimension, else the larger one.
double vec_length(const mxArray* a);

// Output shapes of an accepted call, from the input shapes.
std::vector<std::vector<mwSize>> expected_output_dims(const Module& m, const DecodedCall& c);

struct ReferenceOutcome {
  int flag = -1;
  std::vector<std::vector<double>> outputs;  // the module's outputs, in its order
  std::vector<std::vector<char>> unjudged;   // per output element: 1 where no oracle applies
  int scaled_rows = 0;                       // node rows scaled up (U rows, then V rows)
  int closed_form_rows = 0;                  // tiny rows judged by the NQ = 1 closed forms
};

// The outcome for a call with the module's argument counts (whose gateway accepted the inputs,
// or raised the error flag).
ReferenceOutcome reference_outcome(const Module& m, const DecodedCall& c);

}  // namespace qs::fuzz

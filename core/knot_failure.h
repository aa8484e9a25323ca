#pragma once
// Which curve evaluation of a call rejects its knot sequence, known before any evaluation:
// every evaluation of node pair p checks the same knot row KNODE(p, :) against the same mean
// knots, so the first failure of the likelihood pass (subject node a outermost, then the
// visited curves in storage order, then curve node b) is at the first failing pair in
// p = a NQ + b order, on the first visited curve.

#include <cstddef>
#include <cstdint>

#include "core/knot_rejection.h"
#include "core/node_matrix.h"
#include "warping/hwarpinv2.h"

namespace qs {

struct PairFailure {
  std::int64_t pair = -1;  // zero-based p, -1 when every pair passes
  KnotCheck check = KnotCheck::ok;
};

// The first failing row of given knot rows: knots nrow x nth, leading dimension nrow;
// kmean: nth values.
PairFailure first_failing_row(const double* knots, std::size_t nrow, int nth, const double* kmean,
                              double lo, double hi);

// The first failing node pair of U and V (NQ = U.cols nodes each), the knot rows formed a block
// of pairs at a time as the set-up of the straightforward passes forms them: the inverse Jupp
// of THP(p, :) = (U(:, a) + THETA0) + V(:, b).
PairFailure first_failing_pair(const NodeMatrix& U, const NodeMatrix& V, const double* THETA0,
                               int nth, const double* kmean, double lo, double hi);

// Evaluations, and so "0" lines, before the failing one: a* (visited NQ) + b*.
std::int64_t evaluations_before(const PairFailure& failure, int NQ, std::int64_t visited);

// The mean knots' own checks (nth values), in the inverse warping's order: a knot not strictly
// inside (lo, hi) gives out_of_range, else a decrease gives mean_not_monotone.
KnotCheck mean_knot_check(const double* kmean, double lo, double hi, int nth);

// The report of a call that fails at `failure` (failure.pair >= 0): the mean knots when they
// fail on their own (then every pair fails), else that pair as one-based (a, b) and its check.
KnotRejection knot_rejection(const PairFailure& failure, const double* kmean, double lo, double hi,
                             int nth, int NQ);

}  // namespace qs

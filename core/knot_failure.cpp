/*
 * Finds the first node pair whose knot row the inverse warping refuses, and turns that pair into a
 * position in the evaluation order and a one-based report. The pair search forms rows block by
 * block and hands each block to the row search, whose block-relative index it shifts back to a
 * global one. The report tests the mean knots first, since every row is checked against them and
 * their failure belongs to no single pair.
 */
#include "core/knot_failure.h"

#include <vector>

#include "splines/jupp2.h"

namespace qs {

PairFailure first_failing_row(const double* knots, std::size_t nrow, int nth, const double* kmean,
                              double lo, double hi) {
  const std::size_t n = nth > 0 ? std::size_t(nth) : 0;
  std::vector<double> row(n);
  for (std::size_t p = 0; p < nrow; ++p) {
    for (std::size_t i = 0; i < n; ++i) row[i] = knots[i * nrow + p];
    const KnotCheck check = hwarp_check(row.data(), kmean, lo, hi, nth);
    if (check != KnotCheck::ok) return PairFailure{std::int64_t(p), check};
  }
  return {};
}

// Pairs whose knot rows are formed and checked together (kKnotBlock x NTH doubles, twice).
constexpr std::size_t kKnotBlock = 1024;

PairFailure first_failing_pair(const NodeMatrix& U, const NodeMatrix& V, const double* THETA0,
                               int nth, const double* kmean, double lo, double hi) {
  const std::size_t n = nth > 0 ? std::size_t(nth) : 0;
  const std::size_t nq = U.cols > 0 ? std::size_t(U.cols) : 0, npair = nq * nq;
  std::vector<double> theta(kKnotBlock * n), knots(kKnotBlock * n);
  for (std::size_t p0 = 0; p0 < npair; p0 += kKnotBlock) {
    // The last block may be short: 50 nodes give 2500 pairs, in blocks of 1024, 1024 and 452. The
    // count is also the leading dimension, so a short block stays packed.
    const std::size_t rows = npair - p0 < kKnotBlock ? npair - p0 : kKnotBlock;
    for (std::size_t r = 0; r < rows && n > 0; ++r) {  // no knots: empty rows, nothing to form
      const double* ua = U.node(int((p0 + r) / nq));
      const double* vb = V.node(int((p0 + r) % nq));
      for (std::size_t i = 0; i < n; ++i) theta[i * rows + r] = (ua[i] + THETA0[i]) + vb[i];
      jupp_inverse_row(theta.data() + r, lo, hi, knots.data() + r, nth, rows);
    }
    PairFailure failure = first_failing_row(knots.data(), rows, nth, kmean, lo, hi);
    if (failure.pair >= 0) {
      // Row 5 of the second block becomes pair 1029.
      failure.pair += std::int64_t(p0);
      return failure;
    }
  }
  return {};
}

std::int64_t evaluations_before(const PairFailure& failure, int NQ, std::int64_t visited) {
  if (failure.pair < 0 || NQ <= 0) return 0;
  const std::int64_t a = failure.pair / NQ, b = failure.pair % NQ;
  // With NQ = 10, 4 visited curves and pair 23, a = 2 and b = 3, so 2 * 4 * 10 + 3 = 83
  // evaluations come first.
  return a * visited * NQ + b;
}

KnotCheck mean_knot_check(const double* kmean, double lo, double hi, int nth) {
  for (int i = 0; i < nth; ++i)
    if (kmean[i] <= lo || kmean[i] >= hi) return KnotCheck::out_of_range;
  for (int i = 0; i + 1 < nth; ++i)
    if (kmean[i + 1] < kmean[i]) return KnotCheck::mean_not_monotone;
  return KnotCheck::ok;
}

KnotRejection knot_rejection(const PairFailure& failure, const double* kmean, double lo, double hi,
                             int nth, int NQ) {
  KnotRejection r;
  r.rejected = true;
  const KnotCheck mean = mean_knot_check(kmean, lo, hi, nth);
  if (mean != KnotCheck::ok) {
    r.mean = true;
    r.check = mean;
    return r;
  }
  r.a = static_cast<int>(failure.pair / NQ) + 1;
  r.b = static_cast<int>(failure.pair % NQ) + 1;
  r.check = failure.check;
  return r;
}

}  // namespace qs

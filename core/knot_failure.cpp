#include "core/knot_failure.h"

#include <vector>

namespace qs {

PairFailure first_failing_pair(const double* knode, std::size_t npair, int nth,
                               const double* kmean, double lo, double hi) {
  const std::size_t n = nth > 0 ? std::size_t(nth) : 0;
  std::vector<double> row(n);
  for (std::size_t p = 0; p < npair; ++p) {
    for (std::size_t i = 0; i < n; ++i) row[i] = knode[i * npair + p];
    const KnotCheck check = hwarp_check(row.data(), kmean, lo, hi, nth);
    if (check != KnotCheck::ok) return PairFailure{std::int64_t(p), check};
  }
  return {};
}

std::int64_t evaluations_before(const PairFailure& failure, int NQ, std::int64_t visited) {
  if (failure.pair < 0 || NQ <= 0) return 0;
  const std::int64_t a = failure.pair / NQ, b = failure.pair % NQ;
  return a * visited * NQ + b;
}

KnotCheck mean_knot_check(const double* kmean, double lo, double hi, int nth) {
  for (int i = 0; i < nth; ++i)
    if (kmean[i] <= lo || kmean[i] >= hi) return KnotCheck::out_of_range;
  for (int i = 0; i + 1 < nth; ++i)
    if (kmean[i + 1] < kmean[i]) return KnotCheck::mean_not_monotone;
  return KnotCheck::ok;
}

KnotRejection knot_rejection(const PairFailure& failure, const double* kmean, double lo,
                             double hi, int nth, int NQ) {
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

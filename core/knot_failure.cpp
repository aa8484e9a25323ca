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

}  // namespace qs

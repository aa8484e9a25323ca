#include "warping/h10.h"

namespace qs {

// res(i) = ((1 - u)(1 - u)) u for 0 <= u = coord(i) <= 1, else 0 (also for NaN).
void h10(const double* __restrict coord, int ncoord, double* __restrict res) {
  // One branch-free pass: the same values as clearing first and then filling [0, 1].
  for (int i = 0; i < ncoord; ++i) {
    const double u = coord[i];
    const double f = ((1.0 - u) * (1.0 - u)) * u;
    res[i] = (u >= 0.0 && u <= 1.0) ? f : 0.0;
  }
}

}  // namespace qs

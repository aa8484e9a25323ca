#include "warping/h00.h"

namespace qs {

// res(i) = ((1 - u)(1 - u))((u + u) + 1) for 0 <= u = coord(i) <= 1, else 0 (also for NaN).
void h00(const double* coord, int ncoord, double* res) {
  for (int i = 0; i < ncoord; ++i) res[i] = 0.0;
  for (int i = 0; i < ncoord; ++i) {
    const double u = coord[i];
    if (u >= 0.0 && u <= 1.0) res[i] = ((1.0 - u) * (1.0 - u)) * ((u + u) + 1.0);
  }
}

}  // namespace qs

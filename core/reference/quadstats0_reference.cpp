#include "core/reference/quadstats0_reference.h"

namespace qs {

void quadstats0_reference(const double*, const double*, const double*, int, int, const double*,
                          const double*, const double*, const double*, double, const double*,
                          const double*, int, int, int, int, int, int, int, double*, double*,
                          double*, double*, double*, double*, double*, double*, double*, double*,
                          int& flag) {
  flag = 0;
}

}  // namespace qs

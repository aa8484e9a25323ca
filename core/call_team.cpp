#include "core/call_team.h"

#include <algorithm>

namespace qs {

int team_size(int nthreads, long long tasks) {
  long long n = nthreads;
  if (n <= 0) {
    const unsigned hw = std::thread::hardware_concurrency();
    n = hw == 0 ? 1 : static_cast<long long>(hw);
  }
  n = std::min(n, tasks);
  return static_cast<int>(std::max(1LL, n));
}

}  // namespace qs

/*
 * Bounds a call's thread count by its tasks: 8 threads and 5 tasks give 5 workers.
 */
#include "core/call_team.h"

#include <algorithm>

#include "core/thread_count.h"

namespace qs {

int team_size(int nthreads, long long tasks) {
  if (tasks <= 1) return 1;
  return static_cast<int>(std::min<long long>(call_thread_count(nthreads), tasks));
}

}  // namespace qs

#pragma once
// The calling thread's CPU affinity mask in tests: the mask is per thread and inherited by the
// threads it starts, so a test restricts a thread of its own, as `taskset -c` restricts a
// process, and leaves the test process unrestricted.

#include <sched.h>

#include <vector>

namespace qs::test {

// The first `count` CPUs of the calling thread's mask (fewer if it has fewer).
inline std::vector<int> cpus_in_mask(int count) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int c = 0; c < CPU_SETSIZE && static_cast<int>(cpus.size()) < count; ++c)
    if (CPU_ISSET(c, &set)) cpus.push_back(c);
  return cpus;
}

// Restricts the calling thread to `cpus`; false if the kernel refuses.
inline bool restrict_calling_thread(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  return sched_setaffinity(0, sizeof set, &set) == 0;
}

}  // namespace qs::test

#pragma once
// How many threads a call uses, decided afresh at every call (nothing is kept between calls):
//   1. nthreads > 0 from a C++ caller: that many;
//   2. else the environment variable QUADSTATS_NUM_THREADS, when it holds a positive decimal
//      integer of at most kMaxThreadCount (any other value is ignored);
//   3. else the CPUs the process may run on: those of the calling thread's affinity mask,
//      fewer where a cgroup CPU quota allows less (quota / period, rounded up), and never more
//      than std::thread::hardware_concurrency().
// The outputs do not depend on the count (chunks are fixed by the data and folded in order).

#include <string>

namespace qs {

inline constexpr const char* kThreadCountVariable = "QUADSTATS_NUM_THREADS";
// Larger values of the variable are taken for a mistake and ignored.
inline constexpr int kMaxThreadCount = 1024;

// The count in `text`: digits only, 1..kMaxThreadCount; 0 for anything else (and for null).
int parse_thread_count(const char* text);

// CPUs in the calling thread's affinity mask (inherited by the threads it starts); 0 if unknown.
int affinity_cpu_count();

// CPUs that the cgroup CPU quota of this process allows, the smallest over its cgroup and the
// cgroup's ancestors: cgroup v2 cpu.max, v1 cpu.cfs_quota_us / cpu.cfs_period_us, rounded up.
// 0 when no quota is set or none can be read. Reads /proc/self/cgroup, /proc/self/mountinfo and
// the cgroup files below `root` (empty: the real system; tests pass a directory of their own).
int cgroup_cpu_limit(const std::string& root = {});

// Rule 3 above; at least 1.
int default_thread_count();

// Rules 1 to 3 above: the count for a call whose C++ caller asked for `nthreads`.
int call_thread_count(int nthreads);

}  // namespace qs

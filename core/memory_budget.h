#pragma once
// What memory a call may take before it allocates: the room the process has left, and the
// number of worker threads whose scratch fits in it.

#include <cstdint>
#include <string>

namespace qs {

// Where the limits are read. root prefixes every path (/proc/..., the cgroup mount points of
// /proc/self/mountinfo), so that a test can point it at a tree of its own; address_space also
// takes the room under this process's RLIMIT_AS.
struct MemorySources {
  std::string root;
  bool address_space = true;
};

// Bytes the process can still be given: the least of MemAvailable (/proc/meminfo; the
// physical memory from sysconf when that cannot be read), the room under every cgroup memory
// limit from the process's cgroup up to the root of its hierarchy (v2: memory.max -
// memory.current; v1: memory.limit_in_bytes - memory.usage_in_bytes), and the soft RLIMIT_AS
// minus VmSize. UINT64_MAX when nothing can be read.
std::uint64_t available_memory(const MemorySources& sources = {});

// Scratch of a call in bytes: `shared` once, `per_worker` for each worker thread (doubles:
// the largest counts a call can have ask for more than 2^64 bytes).
struct ScratchNeed {
  double shared = 0.0;
  double per_worker = 0.0;
  double total(int workers) const { return shared + double(workers) * per_worker; }
};

// Calls whose scratch is below this do not read the limits: the reads cost more than such a
// call's work, and a process this close to its limit fails on its next allocation anyway.
inline constexpr double kSmallScratchBytes = 64.0 * 1024 * 1024;

// The most workers, at most `wanted` (>= 1), whose scratch fits in `available`; throws
// std::bad_alloc when not even one does.
int affordable_workers(const ScratchNeed& need, int wanted, std::uint64_t available);

// affordable_workers against available_memory(), the limits read only when the scratch of
// `wanted` workers is at least kSmallScratchBytes.
int workers_for_memory(const ScratchNeed& need, int wanted);

}  // namespace qs

#pragma once
// A call that could take the machine's memory, run in a forked child whose resident memory
// the parent polls: past the cap the child is killed (a regression fails its test instead of
// getting processes killed by the kernel), and so is a child that runs past the time limit (a
// hang fails instead of blocking the test run).

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace qs::test {

// VmRSS of a process in bytes ("self" or a process id); 0 when it cannot be read.
std::uint64_t resident_bytes(const std::string& pid);

// VmSize of this process in bytes (its address space, what RLIMIT_AS caps); 0 when unreadable.
std::uint64_t virtual_bytes();

struct ChildOutcome {
  int exit_code = -1;  // the child's exit code; -1 when it was killed or could not start
  bool fork_failed = false;
  bool killed_for_memory = false;
  bool killed_for_time = false;
  std::uint64_t peak_rss = 0;  // the largest resident memory the parent saw
  std::chrono::milliseconds elapsed{0};
};

// Runs body() in a forked child (its return value is the exit code) under the watchdog.
ChildOutcome run_guarded(const std::function<int()>& body, std::uint64_t rss_cap,
                         std::chrono::milliseconds time_limit);

}  // namespace qs::test

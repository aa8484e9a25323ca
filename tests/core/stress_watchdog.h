#pragma once
// A stress test's body run under a time limit. A body that has not returned within `limit` has
// a worker stuck for good (a deadlock or a lost wake-up), and no test after it could finish, so
// the process names the test on stderr and exits with a failure instead of leaving ctest waiting.
// The limit is a bound on liveness, generous enough for sanitizer builds on a loaded machine;
// it measures nothing.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <utility>

namespace qs::test {

inline constexpr std::chrono::seconds kStressLimit{180};

// Runs body() on a thread of its own; returns when it does (rethrowing what it threw).
template <class Body>
void run_with_watchdog(const std::string& what, Body&& body,
                       std::chrono::seconds limit = kStressLimit) {
  std::packaged_task<void()> task(std::forward<Body>(body));
  std::future<void> done = task.get_future();
  std::thread runner(std::move(task));
  if (done.wait_for(limit) != std::future_status::ready) {
    std::fprintf(stderr, "WATCHDOG: %s did not finish within %lld s: a worker is stuck\n",
                 what.c_str(), static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::_Exit(EXIT_FAILURE);
  }
  runner.join();
  done.get();
}

}  // namespace qs::test

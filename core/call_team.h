#pragma once
// The threads of one call: body(worker) runs on the calling thread (worker 0) and on up to
// workers - 1 threads started here, all joined before run_team returns. Nothing outlives the
// call. If a thread cannot be started the work runs on those that were (bodies pull work
// from shared counters, so any number of workers completes it). The first exception thrown
// by any worker is rethrown after every thread has been joined.

#include <exception>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace qs {

// Workers of a call with `tasks` units of work whose C++ caller asked for `nthreads` (0 or
// less: the count of call_thread_count, core/thread_count.h), at most `tasks` and at least 1.
// The engine sizes its team with this; nothing is decided elsewhere.
int team_size(int nthreads, long long tasks);

template <class Body>
void run_team(int workers, Body&& body) {
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto guarded = [&](int worker) {
    try {
      body(worker);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock);
      if (!failure) failure = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  if (workers > 1) {
    try {
      threads.reserve(static_cast<std::size_t>(workers - 1));
      for (int w = 1; w < workers; ++w) threads.emplace_back(guarded, w);
    } catch (const std::system_error&) {
      // fewer threads than asked: the started ones and the calling thread share the work
    } catch (const std::bad_alloc&) {
    }
  }
  guarded(0);
  for (std::thread& t : threads) t.join();
  if (failure) std::rethrow_exception(failure);
}

}  // namespace qs

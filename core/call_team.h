#pragma once
// The threads of one call. A CallTeam of n workers starts its threads when it is made, as a
// tree: the calling thread (worker 0) starts one thread, for workers 1..n-1; a thread given
// workers [lo, hi) starts one for the upper half of lo+1..hi-1, then one for the upper half of
// those left, and so on. So the last worker runs after about log2 n thread starts instead of
// n - 1, and the caller is held up by one start only. The threads wait (blocked, not spinning)
// for run(workers, body), which calls body(w) on worker w for every w < workers (0 on the
// calling thread) and returns once every thread has finished, rethrowing the first exception
// any worker threw: the caller may do other work while its team starts. A team that is never
// run releases its threads in its destructor. Nothing outlives the team. A thread that cannot
// be started leaves out its workers and those it would have started: bodies pull their work
// from shared counters, so any number of workers completes it. run_team(workers, body) is a
// team made and run at once.

#include <atomic>
#include <exception>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <vector>

namespace qs {

// Workers of a call with `tasks` units of work whose C++ caller asked for `nthreads` (0 or
// less: the count of call_thread_count, core/thread_count.h), at most `tasks` and at least 1.
// The engine sizes its team with this; nothing is decided elsewhere.
int team_size(int nthreads, long long tasks);

class CallTeam {
 public:
  explicit CallTeam(int workers) : size_(workers > 1 ? workers : 1) {
    if (size_ > 1) spawn(this, 1, size_, children_);
  }
  CallTeam(const CallTeam&) = delete;
  CallTeam& operator=(const CallTeam&) = delete;

  // Releases the threads if run() was not called, and joins them.
  ~CallTeam() {
    if (!ran_) release(kCancelled);
    for (std::thread& t : children_) t.join();
  }

  // The workers the team was made for (some may have failed to start).
  int size() const { return size_; }

  // body(w) for w = 0..min(max(workers, 1), size()) - 1, w on a thread of its own (0 on this
  // one); returns when every thread has finished. At most once per team.
  template <class Body>
  void run(int workers, Body&& body) {
    using B = std::remove_reference_t<Body>;
    ran_ = true;
    task_ = [](void* b, int w) { (*static_cast<B*>(b))(w); };
    body_ = static_cast<void*>(&body);
    workers_ = workers > 1 ? workers : 1;
    release(kRun);
    work(0);
    for (std::thread& t : children_) t.join();
    children_.clear();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  static constexpr int kWaiting = 0, kRun = 1, kCancelled = 2;

  // Starts a thread for workers [lo, hi) (it runs worker lo and starts the others).
  static void spawn(CallTeam* team, int lo, int hi, std::vector<std::thread>& children) {
    try {
      children.emplace_back(&CallTeam::thread_main, team, lo, hi);
    } catch (const std::system_error&) {
      // fewer threads than asked: the started ones and the calling thread share the work
    } catch (const std::bad_alloc&) {
    }
  }

  // Worker `lo` of [lo, hi): starts threads for the upper half of the workers after it, then
  // for the upper half of those left, ...; waits for the run, works, and joins what it
  // started.
  static void thread_main(CallTeam* team, int lo, int hi) {
    std::vector<std::thread> children;
    for (int end = hi; end > lo + 1;) {
      if (team->state_.load(std::memory_order_relaxed) == kCancelled) break;
      const int first = lo + 1 + (end - lo - 1) / 2;
      spawn(team, first, end, children);
      end = first;
    }
    team->state_.wait(kWaiting, std::memory_order_acquire);
    if (team->state_.load(std::memory_order_acquire) == kRun) team->work(lo);
    for (std::thread& t : children) t.join();
  }

  void release(int state) {
    state_.store(state, std::memory_order_release);
    state_.notify_all();
  }

  void work(int w) {
    if (w >= workers_) return;
    try {
      task_(body_, w);
    } catch (...) {
      const std::lock_guard<std::mutex> hold(failure_lock_);
      if (!failure_) failure_ = std::current_exception();
    }
  }

  int size_;
  bool ran_ = false;
  std::vector<std::thread> children_;  // started by the calling thread
  std::atomic<int> state_{kWaiting};
  // The run, written before state_ becomes kRun (released) and read after (acquired).
  void (*task_)(void*, int) = nullptr;
  void* body_ = nullptr;
  int workers_ = 0;
  std::mutex failure_lock_;
  std::exception_ptr failure_;
};

template <class Body>
void run_team(int workers, Body&& body) {
  CallTeam team(workers);
  team.run(workers, body);
}

}  // namespace qs

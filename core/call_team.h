#pragma once
// The threads of one call. A CallTeam of n workers starts its n - 1 threads when it is made,
// from the calling thread (worker 0), and they wait (blocked, not spinning) for run(workers,
// body), which calls body(w) on worker w for every w < workers (0 on the calling thread) and
// returns once every thread has finished, rethrowing the first exception any worker threw: the
// caller may do other work while its threads start. A team that is never run releases its
// threads in its destructor. Nothing outlives the team. A thread that cannot be started leaves
// its worker out: bodies pull their work from shared counters, so any number of workers
// completes it. run_team(workers, body) is a team made and run at once.
//
// The threads are all started by the calling thread: started as a tree (each new thread
// starting some of the others) the last of them ran later on a loaded machine, since a thread
// starts others only once it has itself been scheduled, which can take milliseconds.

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
    try {
      children_.reserve(std::size_t(size_ - 1));
    } catch (const std::bad_alloc&) {
    }
    for (int w = 1; w < size_; ++w) spawn(this, w, children_);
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

  // Starts the thread of worker w.
  static void spawn(CallTeam* team, int w, std::vector<std::thread>& children) {
    try {
      children.emplace_back(&CallTeam::thread_main, team, w);
    } catch (const std::system_error&) {
      // fewer threads than asked: the started ones and the calling thread share the work
    } catch (const std::bad_alloc&) {
    }
  }

  // Worker w: waits for the run, and works.
  static void thread_main(CallTeam* team, int w) {
    team->state_.wait(kWaiting, std::memory_order_acquire);
    if (team->state_.load(std::memory_order_acquire) == kRun) team->work(w);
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
  std::vector<std::thread> children_;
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

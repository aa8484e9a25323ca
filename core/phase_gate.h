#pragma once
// A gate between two phases of one team: `count` tasks of the first phase are claimed by any
// workers; wait() returns once all of them have been done (true), or after abort() (false).
// Every claimed task belongs to a live worker, so the gate opens for any number of workers.

#include <condition_variable>
#include <mutex>

namespace qs {

class PhaseGate {
 public:
  explicit PhaseGate(int count) : left_(count) {}

  void done(int tasks) {
    const std::lock_guard<std::mutex> hold(lock_);
    left_ -= tasks;
    if (left_ <= 0) open_.notify_all();
  }

  void abort() {
    const std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    open_.notify_all();
  }

  bool wait() {
    std::unique_lock<std::mutex> hold(lock_);
    open_.wait(hold, [&] { return aborted_ || left_ <= 0; });
    return !aborted_;
  }

 private:
  std::mutex lock_;
  std::condition_variable open_;
  int left_;
  bool aborted_ = false;
};

}  // namespace qs

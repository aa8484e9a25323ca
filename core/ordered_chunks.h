#pragma once
// Chunks 0..nchunks-1 handed out in order to any number of workers, each computed into one of
// nslots result slots (chunk i uses slot i % nslots) and folded in chunk order by `fold`, so
// the folded result does not depend on the number of workers or on timing. A worker that
// claims chunk i waits until chunk i - nslots has been folded, which bounds the memory to
// nslots results.

#include <condition_variable>
#include <mutex>
#include <vector>

namespace qs {

class OrderedChunks {
 public:
  OrderedChunks(int nchunks, int nslots)
      : nchunks_(nchunks), nslots_(nslots), done_(static_cast<std::size_t>(nslots), 0) {}

  int slots() const { return nslots_; }

  // Next chunk for the calling worker, its slot free; -1 when none is left or after abort().
  int claim() {
    std::unique_lock<std::mutex> hold(lock_);
    if (aborted_ || next_claim_ >= nchunks_) return -1;
    const int chunk = next_claim_++;
    ready_.wait(hold, [&] { return aborted_ || chunk < next_fold_ + nslots_; });
    return aborted_ ? -1 : chunk;
  }

  // Marks `chunk` computed and folds every computed chunk that is next in order:
  // fold(chunk, slot) runs under the lock, one chunk at a time, in increasing chunk order.
  template <class Fold>
  void finish(int chunk, Fold&& fold) {
    std::unique_lock<std::mutex> hold(lock_);
    done_[static_cast<std::size_t>(chunk % nslots_)] = 1;
    bool folded = false;
    while (!aborted_ && next_fold_ < nchunks_ &&
           done_[static_cast<std::size_t>(next_fold_ % nslots_)]) {
      const int slot = next_fold_ % nslots_;
      fold(next_fold_, slot);
      done_[static_cast<std::size_t>(slot)] = 0;
      ++next_fold_;
      folded = true;
    }
    if (folded) ready_.notify_all();
  }

  // Stops handing out chunks and wakes every waiting worker.
  void abort() {
    const std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex lock_;
  std::condition_variable ready_;
  int nchunks_;
  int nslots_;
  int next_claim_ = 0;
  int next_fold_ = 0;
  bool aborted_ = false;
  std::vector<char> done_;
};

}  // namespace qs

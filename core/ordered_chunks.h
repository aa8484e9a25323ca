#pragma once
// Chunks 0..nchunks-1 handed out in order to any number of workers. Each is computed into a
// result slot from a pool of at most `max_slots` (which bounds the memory) and folded by
// `fold` strictly in chunk order, so the folded result does not depend on the number of
// workers or on timing. A chunk that finishes before an earlier one keeps its slot until its
// turn.
//
// claim() waits for a free slot first and only then takes the next chunk number, both under
// one lock, so a worker that waits holds no chunk. Hence the claimed, unfolded chunks are the
// contiguous range [next chunk to fold, next chunk to claim), each holding a slot of its own.
// The lowest of them is either not finished, so its worker is computing it and waits for
// nothing here, or finished and folded next by the worker that is folding (which waits for
// nothing but the lock between two folds); either way it is folded and its slot freed. Every
// wait for a slot therefore ends, and every claimed chunk is folded, unless abort() is called.
// A worker that claims a chunk must finish it or call abort().

#include <condition_variable>
#include <mutex>
#include <vector>

namespace qs {

class OrderedChunks {
 public:
  OrderedChunks(int nchunks, int max_slots)
      : nchunks_(nchunks),
        max_slots_(max_slots < 1 ? 1 : max_slots),
        slot_of_(static_cast<std::size_t>(nchunks > 0 ? nchunks : 0), -1) {}

  struct Claim {
    int chunk = -1;  // -1: nothing left, or aborted
    int slot = -1;
  };

  // A free slot, then the next chunk for it (waits while every slot holds an unfolded chunk).
  Claim claim() {
    std::unique_lock<std::mutex> hold(lock_);
    ready_.wait(hold, [&] {
      return aborted_ || next_claim_ >= nchunks_ || !free_.empty() || used_ < max_slots_;
    });
    if (aborted_ || next_claim_ >= nchunks_) return {};
    return take_next();
  }

  // The chunk after `chunk` and a free slot for it, without waiting: nothing when that chunk
  // is not the next to claim, when none is left or every slot is in use. A worker may so
  // extend what it computes at once; it never waits while it holds claimed chunks, so the
  // claimed, unfolded chunks stay a contiguous range whose lowest is being computed.
  Claim try_claim_after(int chunk) {
    const std::lock_guard<std::mutex> hold(lock_);
    if (aborted_ || next_claim_ != chunk + 1 || next_claim_ >= nchunks_) return {};
    if (free_.empty() && used_ >= max_slots_) return {};
    return take_next();
  }

  // Whether `chunk` is the next to fold. For a claimed chunk that is not finished the answer
  // stays true until it is finished (no later chunk can be folded before it), and no fold runs
  // meanwhile, so its worker's finish() folds it before returning: the worker may hand it the
  // result of a chunk next in order from a buffer of its own.
  bool next_to_fold(int chunk) {
    const std::lock_guard<std::mutex> hold(lock_);
    return next_fold_ == chunk;
  }

  // Marks `chunk` computed (in `slot`) and folds every computed chunk that is next in order:
  // fold(chunk, slot) runs one chunk at a time, in increasing chunk order, outside the lock,
  // on the finishing worker that finds no fold running (it folds until the next chunk is not
  // computed); any other worker only records its chunk and goes on, so a long fold holds up no
  // claim and no finish. A slot is freed once its chunk is folded.
  template <class Fold>
  void finish(int chunk, int slot, Fold&& fold) {
    std::unique_lock<std::mutex> hold(lock_);
    slot_of_[static_cast<std::size_t>(chunk)] = slot;
    if (folding_) return;
    folding_ = true;
    while (!aborted_ && next_fold_ < nchunks_) {
      const int c = next_fold_;
      const int s = slot_of_[static_cast<std::size_t>(c)];
      if (s < 0) break;
      hold.unlock();
      try {
        fold(c, s);
      } catch (...) {
        hold.lock();
        folding_ = false;
        throw;
      }
      hold.lock();
      free_.push_back(s);
      ++next_fold_;
      ready_.notify_all();
    }
    folding_ = false;
  }

  // Stops handing out chunks and wakes every waiting worker.
  void abort() {
    const std::lock_guard<std::mutex> hold(lock_);
    aborted_ = true;
    ready_.notify_all();
  }

 private:
  // Under the lock, with a chunk left and a slot free: the next chunk and a slot (a freed one
  // first).
  Claim take_next() {
    const int chunk = next_claim_++;
    int slot;
    if (!free_.empty()) {
      slot = free_.back();
      free_.pop_back();
    } else {
      slot = used_++;
    }
    return {chunk, slot};
  }

  std::mutex lock_;
  std::condition_variable ready_;
  int nchunks_;
  int max_slots_;
  int next_claim_ = 0;
  int next_fold_ = 0;
  int used_ = 0;
  bool aborted_ = false;
  bool folding_ = false;      // a worker is folding (outside the lock)
  std::vector<int> slot_of_;  // slot of each computed, not yet folded chunk; -1 otherwise
  std::vector<int> free_;
};

}  // namespace qs

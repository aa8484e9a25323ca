#pragma once
// The results of chunks 0..n-1 combined in a binary tree fixed by n alone, so the combined
// result depends neither on which thread computed which chunk nor on the order in which they
// finished. Node (L, j) covers the chunks [j 2^L, (j + 1) 2^L) within [0, n): a leaf (L = 0) is
// a chunk's own result; an inner node is the combination of its two children, or its left
// child alone when the right one covers no chunk; the root covers every chunk.
//
// arrive(k, value) hands over chunk k's result and walks up from its leaf. At a node with two
// children the first child to be complete is parked there and the walk ends; the second combines
// the parked one into its own value and goes on. So every inner node is combined exactly once,
// by one thread, with no lock and no waiting, and the thread that completes the root holds the
// result. combine(into, from) must leave in `into` what combine(from, into) would leave in
// `from` (element-wise sums do: a + b = b + a exactly), since either child may be the second.
// Buffers left over by combining are kept as spares for the callers' next chunks.
//
// Parked values at most: a node holds one only while one child is complete and the other
// still covers an unfinished chunk, so it is an ancestor of an end of a maximal range of
// unfinished chunks. With w workers, each finishing the chunks it holds as one increasing
// range, and the unclaimed chunks a range at the end, there are at most 2 w + 1 such ends and
// each has one ancestor per level: most_parked(n, w) = min(n, (2 w + 1) height).

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace qs {

template <class T>
class ChunkTree {
 public:
  explicit ChunkTree(int nchunks) : nchunks_(nchunks > 0 ? std::size_t(nchunks) : 0) {
    height_ = levels(nchunks);
    offset_.assign(std::size_t(height_) + 1, 0);
    std::size_t inner = 0;
    for (int L = 1; L <= height_; ++L) {
      offset_[std::size_t(L)] = inner;
      inner += count(L);
    }
    arrivals_.reset(new std::atomic<unsigned char>[inner]);
    for (std::size_t i = 0; i < inner; ++i) arrivals_[i].store(0, std::memory_order_relaxed);
    parked_.resize(2 * inner);
  }

  // Levels above the leaves: the least H with 2^H >= nchunks (0 for one chunk or none).
  static int levels(int nchunks) {
    int h = 0;
    while (h < 31 && (1LL << h) < static_cast<long long>(nchunks)) ++h;
    return h;
  }

  // The most values parked at once when `workers` workers hand over the chunks (see above).
  static long long most_parked(int nchunks, int workers) {
    const long long ends = 2LL * std::max(workers, 1) + 1;
    return std::min<long long>(std::max(nchunks, 0), ends * levels(nchunks));
  }

  // Chunk `chunk`'s result in `value`. Returns true when this completes the root: `value`
  // then holds the combination of every chunk. Otherwise `value` has been parked (it is left
  // moved from) and the caller takes a buffer for its next chunk from spare().
  template <class Combine>
  bool arrive(int chunk, T& value, Combine&& combine) {
    std::size_t j = std::size_t(chunk);
    for (int L = 0; L < height_; ++L, j /= 2) {
      if ((j ^ 1) >= count(L)) continue;  // the only child of its parent
      const std::size_t node = offset_[std::size_t(L) + 1] + j / 2;
      // Each child parks in a place of its own before its arrival is counted (released by
      // the count); the second to arrive reads the first's place after it (acquired).
      T& mine = parked_[2 * node + (j & 1)];
      T& other = parked_[2 * node + (~j & 1)];
      mine = std::move(value);
      if (arrivals_[node].fetch_add(1, std::memory_order_acq_rel) == 0) return false;
      value = std::move(mine);
      combine(value, other);
      const std::lock_guard<std::mutex> hold(spare_lock_);
      spares_.push_back(std::move(other));
    }
    return true;
  }

  // A buffer left over by combining, or T{} when there is none.
  T spare() {
    const std::lock_guard<std::mutex> hold(spare_lock_);
    if (spares_.empty()) return T{};
    T s = std::move(spares_.back());
    spares_.pop_back();
    return s;
  }

 private:
  // Nodes of level L.
  std::size_t count(int L) const { return (nchunks_ + (std::size_t(1) << L) - 1) >> L; }

  std::size_t nchunks_;
  int height_ = 0;
  std::vector<std::size_t> offset_;  // first inner node of each level (levels 1..height)
  std::unique_ptr<std::atomic<unsigned char>[]> arrivals_;
  std::vector<T> parked_;  // two places per inner node, one per child
  std::mutex spare_lock_;
  std::vector<T> spares_;
};

}  // namespace qs

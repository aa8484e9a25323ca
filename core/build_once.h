#pragma once
// An item that the threads of a call build on first use, once: the first thread to find it
// unbuilt builds it; any other thread that needs it meanwhile blocks in std::atomic::wait
// (no spinning) until the builder marks it ready and wakes every waiter. What the builder
// wrote is visible to each thread that build_once returns to (release store, acquire loads).
// `build` must not throw: a waiter would wait for good.

#include <atomic>

namespace qs {

// States of an item's flag; every flag starts kOnceUnbuilt.
inline constexpr unsigned char kOnceUnbuilt = 0, kOnceBuilding = 1, kOnceReady = 2;

// The item of `state` is built on return: by build() here, or by the thread that began it.
template <class Build>
void build_once(std::atomic<unsigned char>& state, Build&& build) {
  unsigned char seen = state.load(std::memory_order_acquire);
  if (seen == kOnceReady) return;
  if (seen == kOnceUnbuilt &&
      state.compare_exchange_strong(seen, kOnceBuilding, std::memory_order_acq_rel,
                                    std::memory_order_acquire)) {
    build();
    state.store(kOnceReady, std::memory_order_release);
    state.notify_all();
    return;
  }
  while (seen != kOnceReady) {
    state.wait(seen, std::memory_order_acquire);
    seen = state.load(std::memory_order_acquire);
  }
}

}  // namespace qs

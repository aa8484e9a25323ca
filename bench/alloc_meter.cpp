/*
 * Replaces the global operator new and operator delete with versions that track the bytes in use
 * and their peak. The allocating forms here end in counted_alloc, which stores the requested size
 * ahead of the block, and the deleting forms end in counted_free, which reads that size back. The
 * mark functions work on the same counters: call alloc_mark() before the measured work and
 * alloc_peak_since_mark() after it.
 */
#include "alloc_meter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace qs::bench {

namespace {

// Each block carries its size in a 16-byte header (keeps the alignment of malloc).
constexpr std::size_t kHeader = 16;
std::atomic<std::size_t> g_in_use{0};
std::atomic<std::size_t> g_peak{0};
std::atomic<std::size_t> g_mark{0};

void* counted_alloc(std::size_t n) {
  void* raw = std::malloc(n + kHeader);
  if (!raw) return nullptr;
  *static_cast<std::size_t*>(raw) = n;
  const std::size_t now = g_in_use.fetch_add(n, std::memory_order_relaxed) + n;
  std::size_t peak = g_peak.load(std::memory_order_relaxed);
  // A failed exchange reloads peak, so the loop ends once this thread has stored its value or
  // another has stored one at least as large.
  while (now > peak && !g_peak.compare_exchange_weak(peak, now, std::memory_order_relaxed)) {
  }
  return static_cast<char*>(raw) + kHeader;
}

void counted_free(void* p) {
  if (!p) return;
  char* raw = static_cast<char*>(p) - kHeader;
  g_in_use.fetch_sub(*reinterpret_cast<std::size_t*>(raw), std::memory_order_relaxed);
  std::free(raw);
}

}  // namespace

void alloc_mark() {
  const std::size_t now = g_in_use.load();
  // Mark and peak start equal: with 1000 bytes in use here and a later high of 1500,
  // alloc_peak_since_mark() returns 500.
  g_mark.store(now);
  g_peak.store(now);
}

std::size_t alloc_peak_since_mark() { return g_peak.load() - g_mark.load(); }

}  // namespace qs::bench

void* operator new(std::size_t n) {
  if (void* p = qs::bench::counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = qs::bench::counted_alloc(n)) return p;
  throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return qs::bench::counted_alloc(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return qs::bench::counted_alloc(n); }
void operator delete(void* p) noexcept { qs::bench::counted_free(p); }
void operator delete[](void* p) noexcept { qs::bench::counted_free(p); }
void operator delete(void* p, std::size_t) noexcept { qs::bench::counted_free(p); }
void operator delete[](void* p, std::size_t) noexcept { qs::bench::counted_free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { qs::bench::counted_free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { qs::bench::counted_free(p); }

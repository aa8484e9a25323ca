// The tables' memory: every array lies inside the block operator new gave for it (this
// executable follows operator new), aligned to 64 bytes, or to 2 MB from 1 MB on, and takes
// exactly the bytes the scratch estimate counts; it is writable to its last byte (the
// sanitizer build checks) and given back whole.

#include "core/table_memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

std::size_t g_last_size = 0;
void* g_last_block = nullptr;
int g_live = 0;

void* allocate(std::size_t n) {
  void* p = std::malloc(n);
  if (p == nullptr) throw std::bad_alloc();
  g_last_size = n;
  g_last_block = p;
  ++g_live;
  return p;
}

void release(void* p) noexcept {
  if (p == nullptr) return;
  --g_live;
  std::free(p);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace qs::test {
namespace {

TEST(TableMemory, ArraysAreAlignedInsideTheirBlockAndTakeWhatTheEstimateCounts) {
  const std::size_t sizes[] = {0,
                               1,
                               8,
                               4096,
                               kHugeTableBytes - 8,
                               kHugeTableBytes,
                               kHugePageBytes,
                               kHugePageBytes + 8,
                               5 * kHugePageBytes + 123};
  for (std::size_t bytes : sizes) {
    const int live = g_live;
    void* p = allocate_table(bytes);
    const auto block = reinterpret_cast<std::uintptr_t>(g_last_block);
    const auto at = reinterpret_cast<std::uintptr_t>(p);
    EXPECT_EQ(g_last_size, table_allocation_bytes(bytes)) << bytes << " bytes";
    const std::uintptr_t align = bytes >= kHugeTableBytes ? kHugePageBytes : kTableAlign;
    EXPECT_EQ(at % align, 0u) << bytes << " bytes";
    EXPECT_GE(at, block + sizeof(void*)) << bytes << " bytes";
    EXPECT_LE(at + bytes, block + g_last_size) << bytes << " bytes";
    if (bytes >= kHugeTableBytes) {
      EXPECT_EQ(table_allocation_bytes(bytes) % kHugePageBytes, 0u);
      EXPECT_GE(table_allocation_bytes(bytes), bytes + kHugePageBytes);
    }
    std::memset(p, 0x5a, bytes);
    free_table(p);
    EXPECT_EQ(g_live, live) << bytes << " bytes: the block must be given back";
  }
  free_table(nullptr);
}

TEST(TableMemory, TableArrayFreesItsBlock) {
  const int live = g_live;
  {
    TableArray<double> a = table_array<double>(300000);
    a[0] = 1.0;
    a[299999] = 2.0;
    EXPECT_EQ(g_live, live + 1);
  }
  EXPECT_EQ(g_live, live);
}

}  // namespace
}  // namespace qs::test

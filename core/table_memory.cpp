#include "core/table_memory.h"

#include <cstdint>
#include <new>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace qs {

// The array starts at the first multiple of `align` past raw + one pointer, where raw is the
// block operator new gave; raw is kept in the pointer just before the array.
void* allocate_table(std::size_t bytes) {
  const bool huge = bytes >= kHugeTableBytes;
  const std::size_t align = huge ? kHugePageBytes : kTableAlign;
  void* raw = ::operator new(table_allocation_bytes(bytes));
  const std::uintptr_t first = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  void* p = reinterpret_cast<void*>((first + align - 1) / align * align);
  static_cast<void**>(p)[-1] = raw;
#if defined(__linux__)
  // Advice only: where transparent huge pages are off the pages stay ordinary.
  if (huge) (void)madvise(p, table_allocation_bytes(bytes) - kHugePageBytes, MADV_HUGEPAGE);
#endif
  return p;
}

void free_table(void* p) noexcept {
  if (p != nullptr) ::operator delete(static_cast<void**>(p)[-1]);
}

}  // namespace qs

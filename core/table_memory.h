#pragma once
// Memory of a call's large tables (the pair tables and the group layouts). An array of at
// least kHugeTableBytes is laid out in whole 2 MB blocks, aligned to 2 MB, and on Linux
// marked for transparent huge pages (madvise), so that the first touch of each 2 MB costs one
// page fault instead of 512; a smaller one is aligned to 64 bytes. Both come from operator
// new, a little larger than asked to make room for the alignment (the room is never touched
// but a header of one pointer before the array). The memory is uninitialised; its pages are
// touched by whoever writes them first. Throws std::bad_alloc when the memory is not there.

#include <cstddef>
#include <memory>

namespace qs {

inline constexpr std::size_t kHugePageBytes = std::size_t(2) << 20;
inline constexpr std::size_t kHugeTableBytes = std::size_t(1) << 20;
inline constexpr std::size_t kTableAlign = 64;

// Bytes that allocate_table(bytes) takes from operator new.
inline std::size_t table_allocation_bytes(std::size_t bytes) {
  if (bytes >= kHugeTableBytes)
    return (bytes + kHugePageBytes - 1) / kHugePageBytes * kHugePageBytes + kHugePageBytes;
  return bytes + kTableAlign;
}

void* allocate_table(std::size_t bytes);
void free_table(void* p) noexcept;

struct TableFree {
  void operator()(void* p) const noexcept { free_table(p); }
};

// An array of n values of a trivial type T, uninitialised.
template <class T>
using TableArray = std::unique_ptr<T[], TableFree>;

template <class T>
TableArray<T> table_array(std::size_t n) {
  return TableArray<T>(static_cast<T*>(allocate_table(n * sizeof(T))));
}

}  // namespace qs

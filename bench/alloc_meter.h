#pragma once
// Heap use of the benchmark process, counted by its own operator new / delete (every
// allocation of the cores, on any thread, goes through them).

#include <cstddef>

namespace qs::bench {

// Starts a measurement: the peak is reset to the bytes in use now.
void alloc_mark();

// Largest number of bytes in use since alloc_mark(), above the bytes in use at the mark.
std::size_t alloc_peak_since_mark();

}  // namespace qs::bench

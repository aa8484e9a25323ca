#pragma once
// Inside of the host stand-in: the array record and the store of live arrays, shared by
// mxhost.cpp (the host calls) and host_arrays.cpp (the test-side helpers).

#include <cstddef>
#include <cstdint>
#include <vector>

#include "mex.h"

struct mxArray {
  mxClassID cls = mxUNKNOWN_CLASS;
  bool complex = false;
  bool sparse = false;
  std::vector<mwSize> dims;  // at least 2
  std::size_t numel = 0;     // product of dims
  std::size_t nstored = 0;   // elements in each data block: numel, or nzmax when sparse
  void* pr = nullptr;        // real part, nstored elements of the class; nullptr when nstored is 0
  void* pi = nullptr;        // imaginary part when complex
  mwIndex* ir = nullptr;     // sparse: row index of each stored element (nstored)
  mwIndex* jc = nullptr;     // sparse: column starts (columns + 1)
  std::size_t bytes = 0;     // data bytes charged to the host
  std::uint64_t serial = 0;
};

namespace qs::host::detail {

// Bytes of one element of the class (pointer-sized for cell and struct slots).
std::size_t element_size(mxClassID cls);

// Creates and registers an array with zero-filled data blocks; throws MexError when the element
// count or the byte count overflows, or the allocation limit or the heap is exhausted.
mxArray* create(mxClassID cls, const std::vector<mwSize>& dims, bool complex, bool sparse,
                std::size_t nzmax);

// Ends the process with a message on stderr when `a` is not a live array of this host
// (a null, destroyed or foreign pointer handed to a host call).
void require_live(const mxArray* a, const char* call);

// Unregisters and frees a live array (ends the process, as above, for any other pointer).
void destroy(mxArray* a);

}  // namespace qs::host::detail

#pragma once
// Test side of the host stand-in: create arrays of any class, shape, complexity and sparsity,
// read them back, and watch the host's memory (live arrays, bytes, an allocation limit).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "mex.h"

namespace qs::host {

struct ArrayDeleter {
  void operator()(mxArray* a) const noexcept { mxDestroyArray(a); }
};
using ArrayPtr = std::unique_ptr<mxArray, ArrayDeleter>;

// One array to create. `values` are column-major and converted to the class (single rounds,
// integers round to nearest and saturate, NaN gives 0, logical is value != 0, char is the code
// unit); missing values are 0. For a sparse array only the nonzero values are stored (at least
// one slot, as hosts keep), so its data block holds fewer than rows * columns values.
struct ArrayDesc {
  mxClassID cls = mxDOUBLE_CLASS;
  std::vector<mwSize> dims = {1, 1};
  bool complex = false;
  bool sparse = false;
  std::vector<double> values;
  std::vector<double> imag;
};

// Throws MexError when the array cannot be created (size overflow, allocation limit).
ArrayPtr make_array(const ArrayDesc& desc);

// Real full double arrays. `values` must be empty (zeros) or hold rows * cols values.
ArrayPtr make_double(mwSize rows, mwSize cols, const std::vector<double>& values = {});
ArrayPtr make_row(const std::vector<double>& values);   // 1 x n
ArrayPtr make_col(const std::vector<double>& values);   // n x 1
ArrayPtr make_scalar(double value);                     // 1 x 1
ArrayPtr make_empty(mwSize rows = 0, mwSize cols = 0);  // rows x cols with a zero dimension

// Inspection (the array must be alive).
mxClassID class_of(const mxArray* a);
std::vector<mwSize> dims_of(const mxArray* a);
std::size_t numel_of(const mxArray* a);
std::vector<double> values_of(const mxArray* a);  // real double full arrays only
std::string describe(const mxArray* a);           // e.g. "int32 2x3 complex"
const char* class_name(mxClassID cls);

// Host memory.
bool is_live(const mxArray* a);
std::size_t live_array_count();
std::size_t host_bytes_in_use();
// Serial number of the next array to be created; arrays created after a mark are "since" it.
std::uint64_t creation_mark();
std::vector<mxArray*> live_arrays_since(std::uint64_t mark);

// While alive, creating an array fails with MexError once the host's data blocks would exceed
// `bytes` in total; the previous limit is restored on destruction. Without one the host holds at
// most 1 GiB of array data.
class AllocationLimit {
 public:
  explicit AllocationLimit(std::size_t bytes);
  ~AllocationLimit();
  AllocationLimit(const AllocationLimit&) = delete;
  AllocationLimit& operator=(const AllocationLimit&) = delete;

 private:
  std::size_t previous_;
};

}  // namespace qs::host

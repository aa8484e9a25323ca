// Host stand-in: the extension-module calls of mex.h over a store of live arrays.
//
// Every data block is its own heap allocation of exactly the bytes the array holds, so reads or
// writes past an array are seen by AddressSanitizer. The store remembers every live array; a host
// call on a pointer that is not a live array ends the process (a real host would crash or worse).

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <mutex>
#include <string>
#include <unordered_map>

#include "host_arrays.h"
#include "host_error.h"
#include "mex.h"
#include "mex/class_names.h"
#include "mxhost_store.h"

namespace qs::host {
namespace {

// The mutex guards every other field. bytes also counts arrays whose blocks are still being
// allocated, so it can run ahead of live.
struct Store {
  std::mutex mutex;
  std::unordered_map<const mxArray*, std::uint64_t> live;  // array -> serial
  std::uint64_t next_serial = 1;
  std::size_t bytes = 0;
  std::size_t limit = std::size_t{1} << 30;  // like a host on a small machine: 1 GiB of arrays
};

Store& store() {
  static Store s;
  return s;
}

// Divides because an unsigned product wraps silently; the zero test avoids dividing by a = 0. With
// 64-bit sizes, a = 8 and b = 2^61 overflow because max / 8 is 2^61 - 1. On overflow out is left
// unchanged.
bool mul_overflows(std::size_t a, std::size_t b, std::size_t& out) {
  if (a != 0 && b > std::numeric_limits<std::size_t>::max() / a) return true;
  out = a * b;
  return false;
}

std::string dims_text(const std::vector<mwSize>& dims) {
  std::string s;
  for (std::size_t i = 0; i < dims.size(); ++i) {
    if (i) s += 'x';
    s += std::to_string(dims[i]);
  }
  return s;
}

// free accepts null, so this also serves an array whose allocations only partly succeeded.
void release_blocks(mxArray* a) {
  std::free(a->pr);
  std::free(a->pi);
  std::free(a->ir);
  std::free(a->jc);
  a->pr = a->pi = nullptr;
  a->ir = a->jc = nullptr;
}

}  // namespace

namespace detail {

std::size_t element_size(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS:
    case mxINT64_CLASS:
    case mxUINT64_CLASS:
      return 8;
    case mxSINGLE_CLASS:
    case mxINT32_CLASS:
    case mxUINT32_CLASS:
      return 4;
    case mxINT16_CLASS:
    case mxUINT16_CLASS:
    case mxCHAR_CLASS:
      return 2;
    case mxINT8_CLASS:
    case mxUINT8_CLASS:
    case mxLOGICAL_CLASS:
      return 1;
    default:
      return sizeof(void*);
  }
}

mxArray* create(mxClassID cls, const std::vector<mwSize>& dims_in, bool complex, bool sparse,
                std::size_t nzmax) {
  // {5} becomes 5x1 and {3, 4, 1} becomes 3x4, so later code can read dims[0] and dims[1] without
  // a check.
  std::vector<mwSize> dims = dims_in;
  while (dims.size() < 2) dims.push_back(1);
  while (dims.size() > 2 && dims.back() == 1) dims.pop_back();

  std::size_t numel = 1;
  for (mwSize d : dims) {
    if (mul_overflows(numel, d, numel)) {
      throw MexError("host:tooLarge",
                     "Host stand-in: array " + dims_text(dims) + " has too many elements.");
    }
  }
  const std::size_t nstored = sparse ? nzmax : numel;
  const std::size_t esize = element_size(cls);
  std::size_t block = 0;
  if (mul_overflows(nstored, esize, block)) {
    throw MexError("host:tooLarge", "Host stand-in: array " + dims_text(dims) + " is too large.");
  }
  // Doubling can wrap, and halving the result shows it: with 64-bit sizes a block of 2^63 doubles
  // to 0, and 0 / 2 is not 2^63.
  std::size_t total = complex ? 2 * block : block;
  if (complex && total / 2 != block) {
    throw MexError("host:tooLarge", "Host stand-in: array " + dims_text(dims) + " is too large.");
  }
  std::size_t ir_bytes = 0, jc_bytes = 0;
  if (sparse) {
    // Keeps the sum below from wrapping: the data may take half of the range and the two index
    // blocks about a quarter each, with room for the extra column start.
    const std::size_t limit = std::numeric_limits<std::size_t>::max() / 4 / sizeof(mwIndex);
    if (nstored > limit || dims[1] > limit || total > std::numeric_limits<std::size_t>::max() / 2) {
      throw MexError("host:tooLarge",
                     "Host stand-in: sparse array " + dims_text(dims) + " is too large.");
    }
    ir_bytes = nstored * sizeof(mwIndex);
    // One start per column plus the end: 4 columns need 5 entries.
    jc_bytes = (dims[1] + 1) * sizeof(mwIndex);
    total += ir_bytes + jc_bytes;
  }

  Store& s = store();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    // Written as a subtraction because s.bytes + total could wrap; the first test keeps s.limit -
    // total from going below zero. With a limit of 100 and 70 in use, 30 more fit and 31 do not.
    if (total > s.limit || s.bytes > s.limit - total) {
      throw MexError("host:outOfMemory",
                     "Host stand-in: out of memory creating a " + dims_text(dims) + " array.");
    }
    // Charged before allocating, since the lock is not held during calloc and two threads could
    // otherwise pass the check on the same free budget.
    s.bytes += total;
  }

  auto* a = new mxArray;
  a->cls = cls;
  a->complex = complex;
  a->sparse = sparse;
  a->dims = dims;
  a->numel = numel;
  a->nstored = nstored;
  a->bytes = total;
  bool failed = false;
  // calloc may return a non-null pointer for zero bytes, so an empty array skips it and pr stays
  // null.
  if (block > 0) {
    a->pr = std::calloc(block, 1);
    failed |= a->pr == nullptr;
    if (complex) {
      a->pi = std::calloc(block, 1);
      failed |= a->pi == nullptr;
    }
  }
  if (sparse) {
    if (ir_bytes > 0) {
      a->ir = static_cast<mwIndex*>(std::calloc(ir_bytes, 1));
      failed |= a->ir == nullptr;
    }
    a->jc = static_cast<mwIndex*>(std::calloc(jc_bytes, 1));
    failed |= a->jc == nullptr;
  }
  if (failed) {
    release_blocks(a);
    delete a;
    std::lock_guard<std::mutex> lock(s.mutex);
    s.bytes -= total;
    throw MexError("host:outOfMemory",
                   "Host stand-in: out of memory creating a " + dims_text(dims) + " array.");
  }
  // Registered last, when the array is complete, and under one lock with its serial, so
  // live_arrays_since() cannot find a half-built one.
  std::lock_guard<std::mutex> lock(s.mutex);
  a->serial = s.next_serial++;
  s.live.emplace(a, a->serial);
  return a;
}

void require_live(const mxArray* a, const char* call) {
  Store& s = store();
  bool alive;
  {
    // Only the pointer value is looked up; a is not dereferenced, since it may be null or already
    // freed.
    std::lock_guard<std::mutex> lock(s.mutex);
    alive = s.live.count(a) != 0;
  }
  if (!alive) {
    std::fprintf(stderr, "host stand-in: %s called on %s (%p)\n", call,
                 a == nullptr ? "a null pointer" : "an array that is not alive",
                 static_cast<const void*>(a));
    std::fflush(stderr);
    std::abort();
  }
}

void destroy(mxArray* a) {
  require_live(a, "mxDestroyArray");
  Store& s = store();
  {
    // Unregister before freeing: once freed, the address can be handed to a new array on another
    // thread, and a later erase would drop that array's entry.
    std::lock_guard<std::mutex> lock(s.mutex);
    s.live.erase(a);
    s.bytes -= a->bytes;
  }
  release_blocks(a);
  delete a;
}

}  // namespace detail

bool is_live(const mxArray* a) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.live.count(a) != 0;
}

std::size_t live_array_count() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.live.size();
}

std::size_t host_bytes_in_use() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.bytes;
}

// The serial that the next registered array will get. Take it before a call and pass it to
// live_arrays_since() to find what the call left alive.
std::uint64_t creation_mark() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.next_serial;
}

std::vector<mxArray*> live_arrays_since(std::uint64_t mark) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  std::vector<mxArray*> out;
  for (const auto& [a, serial] : s.live) {
    if (serial >= mark) out.push_back(const_cast<mxArray*>(a));
  }
  return out;
}

// Existing arrays stay charged: with a limit below the bytes in use, every create() fails until
// enough is freed. Nested limits must end in reverse order, or a stale limit is restored.
AllocationLimit::AllocationLimit(std::size_t bytes) {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  previous_ = s.limit;
  s.limit = bytes;
}

AllocationLimit::~AllocationLimit() {
  Store& s = store();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.limit = previous_;
}

}  // namespace qs::host

using qs::host::MexError;
namespace detail = qs::host::detail;

extern "C" {

double* mxGetPr(const mxArray* a) {
  detail::require_live(a, "mxGetPr");
  return static_cast<double*>(a->pr);
}

std::size_t mxGetM(const mxArray* a) {
  detail::require_live(a, "mxGetM");
  return a->dims[0];
}

std::size_t mxGetN(const mxArray* a) {
  detail::require_live(a, "mxGetN");
  std::size_t n = 1;
  for (std::size_t i = 1; i < a->dims.size(); ++i) n *= a->dims[i];
  return n;
}

mwSize mxGetNumberOfDimensions(const mxArray* a) {
  detail::require_live(a, "mxGetNumberOfDimensions");
  return a->dims.size();
}

bool mxIsDouble(const mxArray* a) {
  detail::require_live(a, "mxIsDouble");
  return a->cls == mxDOUBLE_CLASS;
}

bool mxIsComplex(const mxArray* a) {
  detail::require_live(a, "mxIsComplex");
  return a->complex;
}

bool mxIsSparse(const mxArray* a) {
  detail::require_live(a, "mxIsSparse");
  return a->sparse;
}

mxArray* mxCreateDoubleMatrix(mwSize m, mwSize n, mxComplexity complexity) {
  return detail::create(mxDOUBLE_CLASS, {m, n}, complexity == mxCOMPLEX, false, 0);
}

mxArray* mxCreateNumericArray(mwSize ndim, const mwSize* dims, mxClassID classid,
                              mxComplexity complexity) {
  // Relies on the enum order: the numeric classes are contiguous from double to uint64, with
  // logical, char, cell, struct and function after them.
  if (classid < mxDOUBLE_CLASS || classid > mxUINT64_CLASS) {
    throw MexError("host:badClass", "Host stand-in: mxCreateNumericArray needs a numeric class.");
  }
  if (ndim > 0 && dims == nullptr) {
    throw MexError("host:badDims", "Host stand-in: mxCreateNumericArray got no dimensions.");
  }
  // With ndim 0 this is empty, and create() pads it to 1x1.
  std::vector<mwSize> d(dims, dims + ndim);
  return detail::create(classid, d, complexity == mxCOMPLEX, false, 0);
}

mxClassID mxClassIDFromClassName(const char* name) { return qs::gateway::class_id_of_name(name); }

void mxDestroyArray(mxArray* a) {
  // Null is ignored here; detail::destroy() would end the process on it.
  if (a == nullptr) return;
  detail::destroy(a);
}

void mexErrMsgIdAndTxt(const char* id, const char* fmt, ...) {
  std::string text;
  if (fmt != nullptr) {
    va_list args;
    va_start(args, fmt);
    // The first vsnprintf only measures but uses up its argument list, so it gets a copy and args
    // is left for the second.
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n > 0) {
      text.resize(static_cast<std::size_t>(n) + 1);
      std::vsnprintf(text.data(), text.size(), fmt, args);
      text.resize(static_cast<std::size_t>(n));
    }
    va_end(args);
  }
  throw MexError(id == nullptr ? "" : id, text);
}

void mexErrMsgTxt(const char* text) { throw MexError("", text == nullptr ? "" : text); }

}  // extern "C"

// Test-side helpers of the host stand-in: arrays of any class and shape, and their inspection.

#include "host_arrays.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <string>

#include "host_error.h"
#include "mxhost_store.h"

namespace qs::host {
namespace {

template <typename I>
I to_integer(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  // The bounds are tested with <= and >= so that the cast below sees only values strictly inside
  // the range. The largest int64 becomes 2^63 as a double, which no longer fits; a plain > would
  // let 2^63 through to a cast with undefined behaviour.
  if (r <= static_cast<double>(std::numeric_limits<I>::min())) return std::numeric_limits<I>::min();
  if (r >= static_cast<double>(std::numeric_limits<I>::max())) return std::numeric_limits<I>::max();
  return static_cast<I>(r);
}

// Range is tested before the cast, because converting a double outside the float range is
// undefined in C++. 1e39 becomes infinity, and an infinite input takes the same branches and keeps
// its sign.
float to_single(double v) {
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  if (v > static_cast<double>(std::numeric_limits<float>::max())) {
    return std::numeric_limits<float>::infinity();
  }
  if (v < -static_cast<double>(std::numeric_limits<float>::max())) {
    return -std::numeric_limits<float>::infinity();
  }
  return static_cast<float>(v);
}

// Stores value v as element i of a block of class cls.
void store_value(void* block, mxClassID cls, std::size_t i, double v) {
  // The index counts elements, not bytes, so each case must cast to the type whose width matches
  // the class. No bound is checked here: i must lie below the number of stored slots.
  switch (cls) {
    case mxDOUBLE_CLASS:
      static_cast<double*>(block)[i] = v;
      break;
    case mxSINGLE_CLASS:
      static_cast<float*>(block)[i] = to_single(v);
      break;
    case mxINT8_CLASS:
      static_cast<std::int8_t*>(block)[i] = to_integer<std::int8_t>(v);
      break;
    case mxUINT8_CLASS:
      static_cast<std::uint8_t*>(block)[i] = to_integer<std::uint8_t>(v);
      break;
    case mxINT16_CLASS:
      static_cast<std::int16_t*>(block)[i] = to_integer<std::int16_t>(v);
      break;
    case mxUINT16_CLASS:
      static_cast<std::uint16_t*>(block)[i] = to_integer<std::uint16_t>(v);
      break;
    case mxINT32_CLASS:
      static_cast<std::int32_t*>(block)[i] = to_integer<std::int32_t>(v);
      break;
    case mxUINT32_CLASS:
      static_cast<std::uint32_t*>(block)[i] = to_integer<std::uint32_t>(v);
      break;
    case mxINT64_CLASS:
      static_cast<std::int64_t*>(block)[i] = to_integer<std::int64_t>(v);
      break;
    case mxUINT64_CLASS:
      static_cast<std::uint64_t*>(block)[i] = to_integer<std::uint64_t>(v);
      break;
    case mxLOGICAL_CLASS:
      // NaN compares unequal to 0, so it is stored as 1 here, whereas the integer classes turn it
      // into 0.
      static_cast<std::uint8_t*>(block)[i] = v != 0.0 ? 1 : 0;
      break;
    case mxCHAR_CLASS:
      static_cast<std::uint16_t*>(block)[i] = to_integer<std::uint16_t>(v);
      break;
    default:
      break;  // cell, struct, function handle: empty slots
  }
}

// Lets the real and imaginary lists be shorter than the array, or differ in length, without
// reading past either.
double value_at(const std::vector<double>& v, std::size_t i) { return i < v.size() ? v[i] : 0.0; }

}  // namespace

// The full branch copies value by value and returns early; the sparse branch counts the nonzeros,
// creates the array at that size, then fills it.
ArrayPtr make_array(const ArrayDesc& desc) {
  if (!desc.sparse) {
    ArrayPtr a(detail::create(desc.cls, desc.dims, desc.complex, false, 0));
    // Surplus values are ignored. Elements beyond the list are not written here, so the rule that
    // missing values are 0 rests on create handing out zeroed data.
    for (std::size_t i = 0; i < a->nstored && i < desc.values.size(); ++i) {
      store_value(a->pr, desc.cls, i, desc.values[i]);
    }
    if (desc.complex) {
      for (std::size_t i = 0; i < a->nstored && i < desc.imag.size(); ++i) {
        store_value(a->pi, desc.cls, i, desc.imag[i]);
      }
    }
    return a;
  }
  if (desc.dims.size() > 2) throw std::invalid_argument("make_array: a sparse array is 2-D");
  // Missing dimensions count as 1, so a single dimension n describes an n x 1 column.
  const mwSize rows = desc.dims.empty() ? 1 : desc.dims[0];
  const mwSize cols = desc.dims.size() < 2 ? 1 : desc.dims[1];
  const std::size_t numel = rows * cols;
  // An element is kept when either part is nonzero, so 0 + 2i takes a slot. The imaginary list is
  // ignored unless the array is complex.
  auto nonzero = [&](std::size_t i) {
    return value_at(desc.values, i) != 0.0 || (desc.complex && value_at(desc.imag, i) != 0.0);
  };
  // The count and the fill below use the same test and the same bounds, which keeps k from running
  // past the slots allocated.
  std::size_t nnz = 0;
  for (std::size_t i = 0; i < numel && i < std::max(desc.values.size(), desc.imag.size()); ++i) {
    nnz += nonzero(i) ? 1 : 0;
  }
  ArrayPtr a(
      detail::create(desc.cls, {rows, cols}, desc.complex, true, std::max<std::size_t>(nnz, 1)));
  // Compressed columns: jc[c] is the slot where column c begins and ir holds zero-based rows. A
  // 2x2 array with values 0, 5, 7, 0 gives stored values 5, 7, ir = 1, 0 and jc = 0, 1, 2.
  std::size_t k = 0;
  for (mwSize c = 0; c < cols; ++c) {
    a->jc[c] = k;
    for (mwSize r = 0; r < rows; ++r) {
      const std::size_t i = c * rows + r;
      if (i >= std::max(desc.values.size(), desc.imag.size()) || !nonzero(i)) continue;
      store_value(a->pr, desc.cls, k, value_at(desc.values, i));
      if (desc.complex) store_value(a->pi, desc.cls, k, value_at(desc.imag, i));
      a->ir[k] = r;
      ++k;
    }
  }
  // The closing entry makes jc[c + 1] - jc[c] the count of every column, the last included; with
  // no columns it sets the lone jc[0] to 0.
  a->jc[cols] = k;
  return a;
}

ArrayPtr make_double(mwSize rows, mwSize cols, const std::vector<double>& values) {
  if (!values.empty() && values.size() != rows * cols) {
    throw std::invalid_argument("make_double: " + std::to_string(values.size()) + " values for a " +
                                std::to_string(rows) + "x" + std::to_string(cols) + " array");
  }
  ArrayDesc desc;
  desc.dims = {rows, cols};
  desc.values = values;
  return make_array(desc);
}

// An empty list passes the size check and gives a 1 x 0 array; make_col likewise gives 0 x 1.
ArrayPtr make_row(const std::vector<double>& values) {
  return make_double(1, values.size(), values);
}
ArrayPtr make_col(const std::vector<double>& values) {
  return make_double(values.size(), 1, values);
}
ArrayPtr make_scalar(double value) { return make_double(1, 1, {value}); }
ArrayPtr make_empty(mwSize rows, mwSize cols) {
  if (rows != 0 && cols != 0) throw std::invalid_argument("make_empty: needs a zero dimension");
  return make_double(rows, cols);
}

mxClassID class_of(const mxArray* a) {
  // The liveness check comes before the first dereference, here and in the other readers.
  detail::require_live(a, "class_of");
  return a->cls;
}

std::vector<mwSize> dims_of(const mxArray* a) {
  detail::require_live(a, "dims_of");
  return a->dims;
}

std::size_t numel_of(const mxArray* a) {
  detail::require_live(a, "numel_of");
  return a->numel;
}

std::vector<double> values_of(const mxArray* a) {
  detail::require_live(a, "values_of");
  if (a->cls != mxDOUBLE_CLASS || a->sparse) {
    throw std::invalid_argument("values_of: not a full double array: " + describe(a));
  }
  // The values are copied, so the result stays usable after the array is destroyed. A null data
  // pointer yields an empty vector.
  const auto* p = static_cast<const double*>(a->pr);
  return p == nullptr ? std::vector<double>{} : std::vector<double>(p, p + a->numel);
}

// Returns string literals, which callers must not free; a class outside the list still gets a
// name, so describe can use it in error texts.
const char* class_name(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS:
      return "double";
    case mxSINGLE_CLASS:
      return "single";
    case mxINT8_CLASS:
      return "int8";
    case mxUINT8_CLASS:
      return "uint8";
    case mxINT16_CLASS:
      return "int16";
    case mxUINT16_CLASS:
      return "uint16";
    case mxINT32_CLASS:
      return "int32";
    case mxUINT32_CLASS:
      return "uint32";
    case mxINT64_CLASS:
      return "int64";
    case mxUINT64_CLASS:
      return "uint64";
    case mxLOGICAL_CLASS:
      return "logical";
    case mxCHAR_CLASS:
      return "char";
    case mxCELL_CLASS:
      return "cell";
    case mxSTRUCT_CLASS:
      return "struct";
    case mxFUNCTION_CLASS:
      return "function_handle";
    default:
      return "unknown";
  }
}

std::string describe(const mxArray* a) {
  detail::require_live(a, "describe");
  std::string s = class_name(a->cls);
  s += ' ';
  for (std::size_t i = 0; i < a->dims.size(); ++i) {
    if (i) s += 'x';
    s += std::to_string(a->dims[i]);
  }
  if (a->complex) s += " complex";
  if (a->sparse) s += " sparse";
  return s;
}

}  // namespace qs::host

// Decoding bytes into a gateway call, encoding a call into bytes, and describing a call.

#include "call_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "host_error.h"

namespace qs::fuzz {
namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kMax = std::numeric_limits<double>::max();

// Values that break numerics: signed zeros, NaN and infinities, denormals, the largest doubles,
// the magnitudes at which exp overflows or underflows, counts just below 0 or on integer and
// 32-bit boundaries.
const double kSpecialValues[] = {
    0.0,
    -0.0,
    1.0,
    -1.0,
    2.0,
    0.5,
    std::nan(""),
    kInf,
    -kInf,
    5e-324,
    -5e-324,
    2.2250738585072014e-308,
    kMax,
    -kMax,
    700.0,
    -700.0,
    710.0,
    1e3,
    -1e3,
    1e308,
    -1e308,
    1e-300,
    -1e-300,
    -0.5,
    0.9999999999999999,
    1.0000000000000002,
    2147483647.0,
    2147483648.0,
    -2147483648.0,
    -2147483649.0,
    4294967296.0,
    1e10,
    1e19,
    1e300,
    3.9,
    2.1,
    -0.9999,
    100.0,
    1e-8,
    1e8,
    0.25,
    0.75,
    3.141592653589793,
    745.0,
    -745.0,
    1e-320,
    1.5e154,
    -1.5e154,
    4294967295.0,
    9007199254740992.0,
    0.1,
    0.9,
    10.0,
    -10.0,
    1e-3,
    30.0,
    -30.0,
    4.0,
    5.0,
    6.0,
    -std::nan(""),
    1e-154,
    2.5,
    7.0,
};
// An entry's position is its code, so inserting or reordering values changes what bytes already
// written decode to.
constexpr std::size_t kNumSpecial = sizeof(kSpecialValues) / sizeof(kSpecialValues[0]);
static_assert(kNumSpecial == 64, "one table entry per code below 0x40");

// Indexed by the dimension byte minus 0xF0, so the order is part of the byte format here too.
const std::size_t kLargeDims[16] = {
    64,         100,        255,         500,         1000,          4096,          46340,
    46341,      65536,      2147483647u, 2147483648u, 4294967296ull, 4294967297ull, 1ull << 40,
    1ull << 53, 1ull << 62,
};

// Cursor over bytes it does not own. Running out is no error: next returns false and leaves b
// alone, byte_or gives the fallback, so input of any length decodes.
struct Reader {
  const std::uint8_t* p;
  std::size_t left;
  bool next(std::uint8_t& b) {
    if (left == 0) return false;
    b = *p++;
    --left;
    return true;
  }
  std::uint8_t byte_or(std::uint8_t fallback) {
    std::uint8_t b;
    return next(b) ? b : fallback;
  }
};

// Takes one byte, or nine for a raw value. For example 0x45 gives 5, 0x90 gives -2 + 16 / 8 = 0
// and 0xDF gives 31 / 62 = 0.5. A raw value cut short is filled up with zero bytes.
double decode_value(Reader& r) {
  std::uint8_t b;
  if (!r.next(b)) return 0.0;
  if (b < 0x40) return kSpecialValues[b];
  if (b < 0x80) return static_cast<double>(b - 0x40);
  if (b < 0xC0) return -2.0 + (b - 0x80) / 8.0;
  if (b < kRawValue) return (b - 0xC0) / 62.0;
  unsigned char raw[8] = {};
  for (unsigned char& c : raw) c = r.byte_or(0);
  double v;
  std::memcpy(&v, raw, sizeof v);
  return v;
}

std::size_t decode_dim(std::uint8_t b) { return b < 0xF0 ? b : kLargeDims[b - 0xF0]; }

// Zeros are looked for first, because a zero makes the product 0 even when the other factors
// overflow, and because the test below divides by d. With 64-bit sizes, {2^40, 2^40} saturates
// instead of wrapping.
std::size_t saturating_numel(const std::vector<std::size_t>& dims) {
  if (std::find(dims.begin(), dims.end(), std::size_t{0}) != dims.end()) return 0;
  std::size_t n = 1;
  for (std::size_t d : dims) {
    if (n > std::numeric_limits<std::size_t>::max() / d)
      return std::numeric_limits<std::size_t>::max();
    n *= d;
  }
  return n;
}

// shape is the top three bits of the class byte. Codes 0 to 4 all mean two dimensions; encode_call
// writes only 0 of these.
int ndims_of_shape(int shape) { return shape <= 4 ? 2 : shape == 5 ? 3 : shape == 6 ? 1 : 4; }

mxClassID class_of_kind(int kind) {
  switch (kind) {
    case 4:
      return mxSINGLE_CLASS;
    case 5:
      return mxINT32_CLASS;
    case 6:
      return mxLOGICAL_CLASS;
    case 7:
      return mxCHAR_CLASS;
    default:
      return mxDOUBLE_CLASS;
  }
}

// Kind bits of a class byte: the inverse of class_of_kind (double is kind 0).
std::uint8_t kind_of_class(mxClassID cls) {
  switch (cls) {
    case mxDOUBLE_CLASS:
      return 0;
    case mxSINGLE_CLASS:
      return 4;
    case mxINT32_CLASS:
      return 5;
    case mxLOGICAL_CLASS:
      return 6;
    case mxCHAR_CLASS:
      return 7;
    default:
      throw std::invalid_argument("encode_call: no class byte for this class");
  }
}

// Compares bits rather than using ==, so that -0.0 finds its own table entry and not the one of
// 0.0.
bool same_bits(double a, double b) {
  if (std::isnan(a) || std::isnan(b)) return false;  // NaNs are written raw, keeping their sign
  return std::memcmp(&a, &b, sizeof a) == 0;
}

// The table goes first: 2.0 becomes 0x04, while 3.0 is not in it and becomes 0x43. The fraction
// codes from 0x80 to 0xFE are only ever decoded, so -1.75 takes nine raw bytes.
void encode_value(std::vector<std::uint8_t>& out, double v) {
  for (std::size_t i = 0; i < kNumSpecial; ++i) {
    if (same_bits(kSpecialValues[i], v)) {
      out.push_back(static_cast<std::uint8_t>(i));
      return;
    }
  }
  if (v >= 0 && v < 64 && v == std::floor(v) && !std::signbit(v)) {
    out.push_back(static_cast<std::uint8_t>(0x40 + static_cast<int>(v)));
    return;
  }
  out.push_back(kRawValue);
  unsigned char raw[8];
  std::memcpy(raw, &v, sizeof v);
  out.insert(out.end(), raw, raw + 8);
}

// Sizes from 240 up need a table entry: 255 is written as 0xF2, 240 has no code and throws.
void encode_dim(std::vector<std::uint8_t>& out, std::size_t d) {
  if (d < 0xF0) {
    out.push_back(static_cast<std::uint8_t>(d));
    return;
  }
  for (int i = 0; i < 16; ++i) {
    if (kLargeDims[i] == d) {
      out.push_back(static_cast<std::uint8_t>(0xF0 + i));
      return;
    }
  }
  throw std::invalid_argument("encode_dim: no code for dimension " + std::to_string(d));
}

}  // namespace

// Appends to the lists in call, so pass a fresh one. After a false return it still holds the
// inputs decoded before the failure.
bool decode_call(const std::uint8_t* data, std::size_t size, DecodedCall& call) {
  Reader r{data, size};
  call.nlhs = r.byte_or(0) % 20;
  const int nrhs = r.byte_or(0) % 20;
  try {
    for (int i = 0; i < nrhs; ++i) {
      const std::uint8_t cb = r.byte_or(0);
      // With no earlier input to repeat, 0xFF is read as an ordinary class byte: a complex char
      // array with four dimensions.
      if (cb == kAlias && !call.inputs.empty()) {
        call.inputs.push_back(call.inputs.back());
        continue;
      }
      host::ArrayDesc desc;
      const int kind = cb & 7;
      desc.cls = class_of_kind(kind);
      desc.complex = (cb & 0x08) != 0;
      const int nd = ndims_of_shape(cb >> 5);
      // A sparse bit that does not suit the class or shape is dropped, not rejected, so more byte
      // strings lead to a call.
      desc.sparse = (cb & 0x10) != 0 && nd == 2 &&
                    (desc.cls == mxDOUBLE_CLASS || desc.cls == mxLOGICAL_CLASS);
      desc.dims.assign(static_cast<std::size_t>(nd), 1);
      for (std::size_t& d : desc.dims) d = decode_dim(r.byte_or(1));
      // Must come before the resize, as it bounds the values held per input. A 100 x 100 input has
      // 10000 elements, becomes 100 x 0 and consumes no value bytes.
      if (saturating_numel(desc.dims) > kMaxElements) desc.dims.back() = 0;
      const std::size_t numel = saturating_numel(desc.dims);
      desc.values.resize(numel);
      for (double& v : desc.values) v = decode_value(r);
      if (desc.complex) desc.imag.assign(numel, 1.0);
      call.owned.push_back(host::make_array(desc));
      // inputs holds bare pointers, valid only as long as owned keeps the arrays.
      call.inputs.push_back(call.owned.back().get());
    }
  } catch (const host::MexError&) {
    return false;
  }
  return true;
}

std::vector<std::uint8_t> encode_call(int nlhs, const std::vector<host::ArrayDesc>& inputs) {
  std::vector<std::uint8_t> out;
  out.push_back(static_cast<std::uint8_t>(nlhs));
  out.push_back(static_cast<std::uint8_t>(inputs.size()));
  for (const host::ArrayDesc& in : inputs) {
    std::uint8_t cb = kind_of_class(in.cls);
    if (in.complex) cb |= 0x08;
    if (in.sparse) {
      // This also keeps the class byte off kAlias: all eight bits would need a sparse char array,
      // which is refused here.
      if ((in.cls != mxDOUBLE_CLASS && in.cls != mxLOGICAL_CLASS) || in.dims.size() != 2) {
        throw std::invalid_argument("encode_call: only 2-D double and logical arrays are sparse");
      }
      cb |= 0x10;
    }
    // Has to mirror ndims_of_shape. A complex int32 array with three dimensions gets 0x05 + 0x08 +
    // 0xA0 = 0xAD.
    switch (in.dims.size()) {
      case 2:
        break;
      case 3:
        cb |= 5 << 5;
        break;
      case 1:
        cb |= 6 << 5;
        break;
      case 4:
        cb |= 7 << 5;
        break;
      default:
        throw std::invalid_argument("encode_call: 1 to 4 dimensions");
    }
    out.push_back(cb);
    for (std::size_t d : in.dims) encode_dim(out, d);
    // The decoder works out the number of values from the dimensions alone, so a mismatch would
    // shift the reading of everything that follows.
    if (saturating_numel(in.dims) != in.values.size()) {
      throw std::invalid_argument("encode_call: value count does not match the dimensions");
    }
    for (double v : in.values) encode_value(out, v);
  }
  return out;
}

std::string describe_call(const DecodedCall& call) {
  std::string s = "nrhs=" + std::to_string(call.inputs.size());
  for (std::size_t i = 0; i < call.inputs.size(); ++i) {
    s += "\n***   in " + std::to_string(i + 1) + ": " + host::describe(call.inputs[i]);
    if (mxIsDouble(call.inputs[i]) && !mxIsSparse(call.inputs[i])) {
      const std::vector<double> v = host::values_of(call.inputs[i]);
      s += " [";
      for (std::size_t k = 0; k < v.size() && k < 12; ++k) {
        char buf[32];
        // 17 significant digits identify a double exactly, so a printed value can be typed back
        // in. The longest text, with blank, sign and exponent, fits in the 32 bytes.
        std::snprintf(buf, sizeof buf, "%s%.17g", k ? " " : "", v[k]);
        s += buf;
      }
      s += v.size() > 12 ? " ...]" : "]";
    }
  }
  return s;
}

}  // namespace qs::fuzz

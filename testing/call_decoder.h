#pragma once
// Bytes <-> one gateway call: the argument counts, and for each input its class, complexity,
// sparsity, dimensions and values. The fuzz targets decode their bytes with it; the corpus
// generator writes calls with encode_call; the replay test decodes the committed inputs.
//
// Byte format:
//   nlhs byte (count = byte % 20), nrhs byte (count = byte % 20), then per input:
//   class byte  0xFF: the same array as the previous input (aliased arguments);
//               else bits 0-2 kind (0-3 double, 4 single, 5 int32, 6 logical, 7 char),
//               bit 3 complex, bit 4 sparse (double and logical only), bits 5-7 the number of
//               dimensions (0-4: 2, 5: 3, 6: 1, 7: 4);
//   dimension bytes  below 0xF0 the dimension itself, 0xF0-0xFF the large sizes of kLargeDims;
//               an input of more than kMaxElements elements keeps its dimensions but gets a 0 as
//               its last one, so sizes past 32-bit counts come with no data;
//   value bytes, one per element  below 0x40 kSpecialValues, 0x40-0x7F the integers 0-63,
//               0x80-0xBF -2 + (b - 0x80) / 8, 0xC0-0xFE (b - 0xC0) / 62, 0xFF then 8 raw bytes;
//               missing bytes give 0. Imaginary parts are 1.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "host_arrays.h"
#include "mex.h"

namespace qs::fuzz {

inline constexpr std::size_t kMaxElements = 4096;
inline constexpr std::uint8_t kAlias = 0xFF;
inline constexpr std::uint8_t kRawValue = 0xFF;

struct DecodedCall {
  int nlhs = 0;
  std::vector<host::ArrayPtr> owned;
  std::vector<const mxArray*> inputs;  // aliases point at earlier owned arrays
};

// Returns false when the bytes decode into arrays the host cannot create (then nothing is run).
bool decode_call(const std::uint8_t* data, std::size_t size, DecodedCall& call);

// The bytes that decode into a call of `inputs` with nlhs outputs. Each description needs a
// class the format has (double, single, int32, logical, char; sparse only for double and
// logical), 1 to 4 dimensions with a code each, and exactly one value per element; the
// imaginary parts of a complex one are not encoded (they decode as 1). Values are encoded
// exactly (a table code when one matches, else raw). Throws std::invalid_argument otherwise.
std::vector<std::uint8_t> encode_call(int nlhs, const std::vector<host::ArrayDesc>& inputs);

// "double 2x3" etc. with the first values of each input, for messages.
std::string describe_call(const DecodedCall& call);

}  // namespace qs::fuzz

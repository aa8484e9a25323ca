#pragma once
// Fuzzing a gateway: bytes -> one call (counts, and for each input its class, complexity,
// sparsity, dimensions and values), the call through the host stand-in, and the checks that
// make any misbehaviour a finding.
//
// Byte format (the corpus generator writes it with encode_call):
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
#include "host_call.h"

namespace qs::fuzz {

inline constexpr std::size_t kMaxElements = 4096;
inline constexpr std::uint8_t kAlias = 0xFF;
inline constexpr std::uint8_t kRawValue = 0xFF;

// Gateway of one module and its argument counts.
struct Module {
  const char* name;
  host::Gateway gateway;
  int nrhs;
  int nlhs;
  bool full;  // full model (C and D), else reduced
};

struct DecodedCall {
  int nlhs = 0;
  std::vector<host::ArrayPtr> owned;
  std::vector<const mxArray*> inputs;  // aliases point at earlier owned arrays
};

// Returns false when the bytes decode into arrays the host cannot create (then nothing is run).
bool decode_call(const std::uint8_t* data, std::size_t size, DecodedCall& call);

// Rough count of floating-point operations and of scratch doubles the cores would need if the
// gateway accepted the call as it stands; calls above the budget are skipped (a valid but slow
// call is not a finding).
bool within_budget(const Module& module, const DecodedCall& call);

// Runs the call and returns "" when it behaved, else what went wrong: an exception other than
// the host error escaping, an error without identifier or text, an output left unassigned or of
// the wrong class or shape, a negative likelihood, a written input, an array left behind, or an
// outcome other than that of the straightforward passes called directly (the error flag always;
// the outputs up to rounding when every value is finite and moderate).
std::string check_call(const Module& module, const DecodedCall& call);

// check_call, aborting the process with the problem and the call on stderr (a fuzz finding).
void run_and_check(const Module& module, const DecodedCall& call);

// One input for the corpus generator: the class byte, the dimensions and the values.
struct InputSpec {
  std::uint8_t class_byte = 0;  // 0: real full double, 2 dimensions
  std::vector<std::size_t> dims;
  std::vector<double> values;   // encoded exactly (a table code when one matches, else raw)
};

std::vector<std::uint8_t> encode_call(int nlhs, const std::vector<InputSpec>& inputs);

// "double 2x3" etc., for messages.
std::string describe_call(const DecodedCall& call);

}  // namespace qs::fuzz

// libFuzzer target: one call of the quadstats_mex gateway through the host stand-in per input.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "mex/quadstats_mex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qs::fuzz::Module module{"quadstats_mex", &qs::quadstats_mex::mexfunction, 14, 14, true};
  qs::fuzz::DecodedCall call;
  if (!qs::fuzz::decode_call(data, size, call) || !qs::fuzz::within_budget(module, call)) return 0;
  qs::fuzz::run_and_check(module, call);
  return 0;
}

// libFuzzer target: one call of the quadstats0_mex gateway through the host stand-in per input.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "mex/quadstats0_mex.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const qs::fuzz::Module module{"quadstats0_mex", &qs::quadstats0_mex::mexfunction, 12, 10, false};
  qs::fuzz::DecodedCall call;
  if (!qs::fuzz::decode_call(data, size, call) || !qs::fuzz::within_budget(module, call)) return 0;
  qs::fuzz::run_and_check(module, call);
  return 0;
}

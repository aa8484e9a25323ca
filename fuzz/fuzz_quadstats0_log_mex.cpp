// libFuzzer target: one call of the quadstats0_log_mex gateway through the host stand-in per
// input.

#include <cstddef>
#include <cstdint>

#include "fuzz_check.h"
#include "modules.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qs::fuzz::DecodedCall call;
  if (!qs::fuzz::decode_call(data, size, call) ||
      !qs::fuzz::within_budget(qs::fixture::kQuadstats0Log, call))
    return 0;
  qs::fuzz::run_and_check(qs::fixture::kQuadstats0Log, call);
  return 0;
}

#pragma once
// Counts of the exponentials and logarithms (the C library's exp and log) that the cores
// compute while metering is on. The benchmark is linked with exp and log wrapped
// (-Wl,--wrap=exp,--wrap=log): every call from the linked objects passes through a counter
// that is read-only, and so costs nothing measurable, while metering is off.

#include <cstdint>

namespace qs::bench {

struct MathCounts {
  std::int64_t exps = 0;
  std::int64_t logs = 0;
};

void math_meter_on();
MathCounts math_meter_off();

// The calls made while `run` runs (on any thread).
template <class Run>
MathCounts count_math(Run&& run) {
  math_meter_on();
  run();
  return math_meter_off();
}

}  // namespace qs::bench

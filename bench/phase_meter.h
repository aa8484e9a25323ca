#pragma once
// Time the cores spend in two phases while metering is on, summed over the call's threads: the
// likelihood kernel (qs::group_sums, the sums of squares of a group of node pairs over a run of
// curves) and the gathering (qs::gather_kept_curves, the sums per registered value of a chunk's
// kept curves and pairs). The benchmark is linked with both wrapped (-Wl,--wrap= on their
// mangled names): a call passes through a timer while metering is on and through one relaxed
// load otherwise.

#include <cstdint>

namespace qs::bench {

struct PhaseTimes {
  double kernel_ns = 0.0;
  double gather_ns = 0.0;
  std::int64_t kernel_calls = 0;
  std::int64_t gather_calls = 0;
};

void phase_meter_on();
PhaseTimes phase_meter_off();

// The time of each phase while `run` runs (on any thread).
template <class Run>
PhaseTimes time_phases(Run&& run) {
  phase_meter_on();
  run();
  return phase_meter_off();
}

}  // namespace qs::bench

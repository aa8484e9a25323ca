/*
 * Counts calls of exp and log by standing in for them through the linker's wrap option, which
 * sends calls to the __wrap_ functions and binds the __real_ names to the C library.
 */
#include "math_meter.h"

#include <atomic>

extern "C" double __real_exp(double);
extern "C" double __real_log(double);

namespace qs::bench {

namespace {

std::atomic<bool> g_on{false};
std::atomic<std::int64_t> g_exps{0};
std::atomic<std::int64_t> g_logs{0};

}  // namespace

void math_meter_on() {
  // Clearing both counters before switching on keeps earlier totals out of the new measurement.
  g_exps.store(0);
  g_logs.store(0);
  g_on.store(true);
}

MathCounts math_meter_off() {
  g_on.store(false);
  return MathCounts{g_exps.load(), g_logs.load()};
}

}  // namespace qs::bench

extern "C" double __wrap_exp(double x) {
  if (qs::bench::g_on.load(std::memory_order_relaxed))
    qs::bench::g_exps.fetch_add(1, std::memory_order_relaxed);
  return __real_exp(x);
}

extern "C" double __wrap_log(double x) {
  if (qs::bench::g_on.load(std::memory_order_relaxed))
    qs::bench::g_logs.fetch_add(1, std::memory_order_relaxed);
  return __real_log(x);
}

/*
 * Measures the time spent in two engine functions, the likelihood kernel and the gathering of kept
 * curves, without changing the engine. The linker's wrap mechanism routes calls to the __wrap_
 * functions at the end, which run the __real_ ones through timed(). That helper adds to atomic
 * counters which phase_meter_on() clears and phase_meter_off() returns.
 */
#include "phase_meter.h"

#include <atomic>
#include <chrono>
#include <cstddef>

#include "core/likelihood_kernel.h"
#include "core/pair_gather.h"

// The wrapped functions by their mangled names: qs::group_sums and qs::gather_kept_curves.
#define QS_KERNEL_SYMBOL \
  _ZN2qs10group_sumsERKNS_16LikelihoodKernelERKNS_10PairTablesERKNS_11GroupTablesEiRKNS_15RunObservationsEPd
// The names spell out the parameter types, so a changed signature needs a new symbol here; the m,
// for example, is std::size_t as unsigned long.
#define QS_GATHER_SYMBOL \
  _ZN2qs18gather_kept_curvesERKNS_8PassDataEiimPKNS_9CurveSpanERNS_14SubjectScratchERNS_9ChunkSumsE
#define QS_CONCAT2(a, b) a##b
// The extra level expands the symbol macro before ## pastes it; pasting directly would give
// __real_QS_KERNEL_SYMBOL.
#define QS_CONCAT(a, b) QS_CONCAT2(a, b)

extern "C" void QS_CONCAT(__real_, QS_KERNEL_SYMBOL)(const qs::LikelihoodKernel&,
                                                     const qs::PairTables&, const qs::GroupTables&,
                                                     int, const qs::RunObservations&, double*);
extern "C" void QS_CONCAT(__real_, QS_GATHER_SYMBOL)(const qs::PassData&, int, int, std::size_t,
                                                     const qs::CurveSpan*, qs::SubjectScratch&,
                                                     qs::ChunkSums&);

namespace qs::bench {

namespace {

std::atomic<bool> g_on{false};
std::atomic<std::int64_t> g_kernel_ns{0}, g_gather_ns{0}, g_kernel_calls{0}, g_gather_calls{0};

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Runs call(), adding its time to ns and one to calls while metering is on.
template <class Call>
void timed(std::atomic<std::int64_t>& ns, std::atomic<std::int64_t>& calls, Call&& call) {
  // The switch is read once, at the start: a call that begins while metering is off stays
  // uncounted even if metering starts before it returns.
  if (!g_on.load(std::memory_order_relaxed)) {
    call();
    return;
  }
  const std::int64_t t0 = now_ns();
  call();
  // Times add up over threads, so two threads spending 3 ms each at the same moment count as 6 ms,
  // and the total can exceed the elapsed time.
  ns.fetch_add(now_ns() - t0, std::memory_order_relaxed);
  calls.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

void phase_meter_on() {
  g_kernel_ns.store(0);
  g_gather_ns.store(0);
  g_kernel_calls.store(0);
  g_gather_calls.store(0);
  g_on.store(true);
}

PhaseTimes phase_meter_off() {
  g_on.store(false);
  return PhaseTimes{.kernel_ns = double(g_kernel_ns.load()),
                    .gather_ns = double(g_gather_ns.load()),
                    .kernel_calls = g_kernel_calls.load(),
                    .gather_calls = g_gather_calls.load()};
}

}  // namespace qs::bench

// C linkage keeps the pasted name as it is; otherwise the compiler would mangle it again and the
// linker would not find it.
extern "C" void QS_CONCAT(__wrap_, QS_KERNEL_SYMBOL)(const qs::LikelihoodKernel& kernel,
                                                     const qs::PairTables& pairs,
                                                     const qs::GroupTables& groups, int q,
                                                     const qs::RunObservations& run,
                                                     double* lane_ss) {
  qs::bench::timed(qs::bench::g_kernel_ns, qs::bench::g_kernel_calls, [&] {
    QS_CONCAT(__real_, QS_KERNEL_SYMBOL)(kernel, pairs, groups, q, run, lane_ss);
  });
}

extern "C" void QS_CONCAT(__wrap_, QS_GATHER_SYMBOL)(const qs::PassData& d, int k_begin, int k_end,
                                                     std::size_t o0, const qs::CurveSpan* curves,
                                                     qs::SubjectScratch& scratch,
                                                     qs::ChunkSums& sums) {
  qs::bench::timed(qs::bench::g_gather_ns, qs::bench::g_gather_calls, [&] {
    QS_CONCAT(__real_, QS_GATHER_SYMBOL)(d, k_begin, k_end, o0, curves, scratch, sums);
  });
}

// Benchmark of the full-model core: the fast engine against the straightforward passes on the
// medium shape, the engine's thread scaling on the large shape, and its growth with NQ and
// with NT; the log-scale cores beside the natural-scale ones (medium and large, and the
// reduced model on medium), timed on their own and in calls alternated with the natural scale,
// with the exponentials and logarithms one call computes; the likelihood kernel that ran, the
// time of the likelihood kernel and of the gathering per observation and node pair, and the
// memory of the tables. The last line printed is
//   speedup_1t=R1 speedup_all=R2 efficiency_all=E probe=P
// (R: straightforward time / engine time on medium; E = T1 / (N TN) on large, N threads; P the
// same efficiency of an independent compute loop, the best this machine allows in the run).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "alloc_meter.h"
#include "bench_problem.h"
#include "bench_tables.h"
#include "core/likelihood_kernel.h"
#include "math_meter.h"
#include "phase_meter.h"
#include "quiet_stdout.h"

namespace qs::bench {
namespace {

BenchShape medium_shape() { return BenchShape{}; }

// The library calls this with one value per repetition. It needs at least one value, since
// min_element of an empty vector gives no element to read.
double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

// Both values stay 0 until ReportRuns fills them. The time is in milliseconds because
// register_call sets that unit.
struct Measured {
  double ms = 0.0;
  double peak_mb = 0.0;
};

// Fastest repetition of every benchmark, by name, plus the peak heap of a call.
class SummaryReporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, Measured> results;

  // Called by the library as results come in, while the benchmarks run. The runs are passed on to
  // ConsoleReporter unchanged, so the usual table still appears, and main reads `results` once
  // everything has run.
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& r : runs) {
      // Single repetitions and aggregates other than the one named "fastest" in register_call are
      // passed over. The library forms aggregates only from two or more repetitions, so a
      // benchmark registered with one would never reach `results`.
      if (r.run_type != Run::RT_Aggregate || r.aggregate_name != "fastest") continue;
      // function_name is the name as registered, without the suffixes the library adds for
      // iterations, repeats and real time, so main can look results up by the strings it
      // registered.
      Measured& m = results[r.run_name.function_name];
      m.ms = r.GetAdjustedRealTime();
      auto it = r.counters.find("peak_MB");
      // The library aggregates counters with the same function as the times, so this is the
      // smallest of the repetitions' peaks.
      if (it != r.counters.end()) m.peak_mb = it->second.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

// The last outputs of each benchmark, kept to compare the engine with the straightforward
// passes after timing.
std::map<std::string, std::unique_ptr<FullOutputs>> g_last;

using Call = void (*)(const BenchProblem&, FullOutputs&, int);

// Registers one benchmark; nothing runs until main calls RunSpecifiedBenchmarks. An `iterations`
// of 0 lets the library choose the number. `nthreads` goes to the call as it is: main passes -1
// for the straightforward passes and 0 for all threads.
void register_call(const std::string& name, std::shared_ptr<const BenchProblem> problem,
                   int nthreads, int iterations, int repetitions, Call call = call_full) {
  // The lambda runs later and more than once, so it captures by value, and its shared_ptr keeps
  // the problem alive after main's loop variables are gone.
  auto* b = benchmark::RegisterBenchmark(name.c_str(), [problem, nthreads, name, call](benchmark::State& state) {
    // The outputs are allocated once per run of the lambda, outside the timed loop and before
    // alloc_mark.
    auto out = std::make_unique<FullOutputs>(*problem);
    double peak = 0.0;
    for (auto _ : state) {
      alloc_mark();
      {
        // The inner scope ends the redirection before the peak is read. Redirecting is part of the
        // timed loop, in every benchmark alike.
        const QuietStdout quiet;
        call(*problem, *out, nthreads);
      }
      peak = std::max(peak, static_cast<double>(alloc_peak_since_mark()));
      benchmark::DoNotOptimize(out->LIK.data());
    }
    // The flag read here is that of the last iteration. A run marked with an error is left out of
    // the aggregates, so a benchmark whose runs all fail has no entry in `results` and shows as
    // nan in the summary.
    if (out->flag != 0) state.SkipWithError("the core returned an error flag");
    state.counters["peak_MB"] = peak / (1024.0 * 1024.0);
    state.counters["NT"] = problem->NT;
    state.counters["NQ"] = problem->NQ;
    // Each run of the lambda replaces the outputs of the one before, so the last repetition's
    // remain for the comparisons in main.
    g_last[name] = std::move(out);
  });
  // Real time is needed because CPU time is by default that of the main thread alone and would
  // miss the work of the call's other threads.
  b->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(repetitions)
      ->ComputeStatistics("fastest", fastest)->ReportAggregatesOnly(true);
  // The library takes either a fixed iteration count or a minimum time for a benchmark, not both.
  if (iterations > 0) b->Iterations(iterations);
  else b->MinTime(0.2);
}

void print_likelihood_range(const char* label, const BenchProblem& p) {
  FullOutputs out(p);
  {
    // The scope must close before the printf below, or its line would go to /dev/null with those
    // of the core.
    const QuietStdout quiet;
    call_full(p, out, 0);
  }
  // A likelihood of 0 has log10 -inf and shows as a lower end of -inf. A NaN compares false in
  // both std::min and std::max and leaves the range as it was.
  double lo = INFINITY, hi = -INFINITY;
  for (double v : out.LIK) {
    lo = std::min(lo, std::log10(v));
    hi = std::max(hi, std::log10(v));
  }
  std::printf("%s: NS=%d NCV=%d NT=%d NQ=%d NTH=%d NK=%d OR=%d KC=%d KD=%d RU=%d RV=%d SE=%.3g; "
              "log10 LIK from %.2f to %.2f (flag %d)\n",
              label, p.NS, p.NCV, p.NT, p.NQ, p.NTH, p.NK, p.OR, p.KC, p.KD, p.RU, p.RV, p.SE, lo,
              hi, out.flag);
}

// Largest difference of a log-scale call from a natural-scale one: LOGLIK against log(LIK)
// relative to max(1, |log(LIK)|), every other output relative to its largest magnitude.
double log_difference(const FullOutputs& log, const FullOutputs& natural) {
  double worst = 0.0;
  for (std::size_t s = 0; s < natural.LIK.size(); ++s) {
    // The natural scale is the reference. With want = -700 and a log-scale value of -700.007 the
    // difference counts as 0.007 / 700 = 1e-5; with |want| below 1 the divisor is 1, so values
    // near 0 do not inflate it.
    const double want = std::log(natural.LIK[s]);
    worst = std::max(worst, std::fabs(log.LIK[s] - want) / std::max(1.0, std::fabs(want)));
  }
  // The two lists are compared index by index, so an output added to one must be added at the same
  // place in the other and counted in the loop bound of 13. LIK is absent because it was compared
  // above.
  const std::vector<double>* pa[] = {&log.SUU, &log.SVV, &log.SBB, &log.SBX, &log.SRSS,
                                     &log.SBBC, &log.SBRC, &log.SBBD, &log.SBRD, &log.EU,
                                     &log.EV, &log.EUU, &log.EVV};
  const std::vector<double>* pb[] = {&natural.SUU, &natural.SVV, &natural.SBB, &natural.SBX,
                                     &natural.SRSS, &natural.SBBC, &natural.SBRC, &natural.SBBD,
                                     &natural.SBRD, &natural.EU, &natural.EV, &natural.EUU,
                                     &natural.EVV};
  for (std::size_t k = 0; k < 13; ++k) {
    double scale = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < pb[k]->size(); ++i) {
      scale = std::max(scale, std::fabs((*pb[k])[i]));
      diff = std::max(diff, std::fabs((*pa[k])[i] - (*pb[k])[i]));
    }
    // An output that is zero throughout in the natural scale has no magnitude to divide by and is
    // left out.
    if (scale > 0) worst = std::max(worst, diff / scale);
  }
  return worst;
}

// Natural- and log-scale calls in alternation, `pairs` of each, so that both meet the same
// load of the machine: the median over the pairs of log time / natural time, and the ratio of
// the fastest times.
struct PairedRatio {
  double median = 0.0, fastest = 0.0;
};

// Both calls write into the same outputs, so allocating them is not timed. `pairs` must be at
// least 1, since the median reads an element of `ratios`.
PairedRatio paired_ratio(const BenchProblem& p, Call natural, Call log, int nthreads, int pairs) {
  FullOutputs out(p);
  auto time_ms = [&](Call call) {
    // The redirection starts before t0 is taken and ends after the returned time has been
    // computed, so neither side of it is timed.
    const QuietStdout quiet;
    const auto t0 = std::chrono::steady_clock::now();
    call(p, out, nthreads);
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  };
  std::vector<double> ratios;
  double best_natural = INFINITY, best_log = INFINITY;
  for (int i = 0; i < pairs; ++i) {
    // Separate declarators are evaluated in order, so the natural-scale call runs first in each
    // pair.
    const double tn = time_ms(natural), tl = time_ms(log);
    best_natural = std::min(best_natural, tn);
    best_log = std::min(best_log, tl);
    ratios.push_back(tl / tn);
  }
  std::sort(ratios.begin(), ratios.end());
  // For an even count this is the upper of the two middle ratios: index 20 of 40, or 8 of 16. The
  // two fastest times may come from different pairs.
  return {.median = ratios[ratios.size() / 2], .fastest = best_log / best_natural};
}

// The exponentials and logarithms of one call (all threads).
MathCounts math_of(const BenchProblem& p, Call call) {
  FullOutputs out(p);
  const QuietStdout quiet;
  return count_math([&] { call(p, out, 0); });
}

// The medium shape with KC and KD at 0 and RU and RV both equal to NTH. main gives it to
// call_reduced and call_reduced_log only.
BenchShape reduced_shape() {
  BenchShape s = medium_shape();
  s.KC = 0;
  s.KD = 0;
  s.RU = s.NTH;
  s.RV = s.NTH;
  return s;
}

// The machine's own scaling: per-thread time of an independent compute loop (L1-resident
// table lookups and additions) on n threads at once, fastest of three runs.
double probe_ms(int n) {
  auto loop = [](unsigned seed) {
    // 4096 doubles take 32 KB. The table is local to the lambda, so each thread has its own and
    // shares no data with the others inside the loop.
    double tab[4096];
    for (int i = 0; i < 4096; ++i) tab[i] = i * 0.5 + seed;
    double s = 0.0;
    unsigned x = seed * 2654435761u;
    for (long i = 0; i < 20000000; ++i) {
      // Unsigned arithmetic wraps, and the top 12 of 32 bits give an index from 0 to 4095, always
      // inside the table. Seed 0 starts at x = 0; the first step gives 1013904223, and shifting
      // that by 20 gives index 966.
      x = x * 1664525u + 1013904223u;
      s += tab[x >> 20];
    }
    return s;
  };
  double best = INFINITY;
  for (int rep = 0; rep < 3; ++rep) {
    std::vector<double> sink(static_cast<std::size_t>(n));
    const auto t0 = std::chrono::steady_clock::now();
    std::vector<std::thread> team;
    // The calling thread does share 0, so n - 1 threads are started. `i` is captured by value
    // because it changes while the threads run; each thread writes only its own element of `sink`,
    // once, at the end.
    for (int i = 1; i < n; ++i) team.emplace_back([&, i] { sink[std::size_t(i)] = loop(unsigned(i)); });
    sink[0] = loop(0);
    for (std::thread& t : team) t.join();
    // The time covers starting and joining the threads and ends with the slowest one. Every thread
    // does the same amount of work, so with perfect scaling it would equal probe_ms(1).
    best = std::min(best, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    benchmark::DoNotOptimize(sink.data());
  }
  return best;
}

// The likelihood kernel and the gathering of one-thread calls, per observation and node pair
// (NT NQ^2), and their shares of the call's time: medians over `calls` calls.
struct Phases {
  double kernel_ns = 0.0, gather_ns = 0.0, kernel_share = 0.0, gather_share = 0.0, call_ms = 0.0;
};

// Takes a copy because it sorts. The vector must not be empty; for 7 values the result is the
// fourth smallest.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

Phases phases_of(const BenchProblem& p, int calls) {
  FullOutputs out(p);
  const double work = double(p.NT) * double(p.NQ) * double(p.NQ);
  std::vector<double> kernel, gather, kshare, gshare, ms;
  for (int i = 0; i < calls; ++i) {
    const QuietStdout quiet;
    const auto t0 = std::chrono::steady_clock::now();
    // One thread is asked for because the phase times are summed over threads; only then can they
    // be divided by the elapsed time to give shares of the call.
    const PhaseTimes t = time_phases([&] { call_full(p, out, 1); });
    const double ns =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count();
    // With NT = 10000 and NQ = 20, `work` is 4 million, so 8 million ns in the kernel count as 2
    // ns per observation and node pair.
    kernel.push_back(t.kernel_ns / work);
    gather.push_back(t.gather_ns / work);
    kshare.push_back(t.kernel_ns / ns);
    gshare.push_back(t.gather_ns / ns);
    ms.push_back(ns * 1e-6);
  }
  // The order follows the fields of Phases. Each median is taken on its own, so the five values
  // may come from different calls.
  return {median(kernel), median(gather), median(kshare), median(gshare), median(ms)};
}

// The system's load average (the conditions of the run), or "unknown".
std::string load_average() {
  std::ifstream in("/proc/loadavg");
  std::string one, five, fifteen;
  if (!(in >> one >> five >> fifteen)) return "unknown";
  return one + " " + five + " " + fifteen;
}

// Largest difference over all outputs, relative to the largest magnitude of each output.
double relative_difference(const FullOutputs& a, const FullOutputs& b) {
  const std::vector<double>* pa[] = {&a.SUU, &a.SVV, &a.SBB, &a.SBX, &a.SRSS, &a.SBBC, &a.SBRC,
                                     &a.SBBD, &a.SBRD, &a.LIK, &a.EU, &a.EV, &a.EUU, &a.EVV};
  const std::vector<double>* pb[] = {&b.SUU, &b.SVV, &b.SBB, &b.SBX, &b.SRSS, &b.SBBC, &b.SBRC,
                                     &b.SBBD, &b.SBRD, &b.LIK, &b.EU, &b.EV, &b.EUU, &b.EVV};
  double worst = 0.0;
  for (std::size_t k = 0; k < 14; ++k) {
    double scale = 0.0, diff = 0.0;
    for (std::size_t i = 0; i < pb[k]->size(); ++i) {
      scale = std::max(scale, std::fabs((*pb[k])[i]));
      diff = std::max(diff, std::fabs((*pa[k])[i] - (*pb[k])[i]));
    }
    if (scale > 0) worst = std::max(worst, diff / scale);
  }
  return worst;
}

}  // namespace
}  // namespace qs::bench

// Draws the problems and registers every benchmark, then lets the library run them, with
// SummaryReporter collecting times and g_last the outputs. The summary is printed from those two.
// The scaling probe, paired ratios, exp and log counts, phase times and table sizes are measured
// here afterwards, outside the library, on the same shapes.
int main(int argc, char** argv) {
  using namespace qs::bench;
  benchmark::Initialize(&argc, argv);
  // hardware_concurrency may return 0 when the count is unknown; one thread is then assumed.
  const int all = std::max(1u, std::thread::hardware_concurrency());
  const std::string all_name = std::to_string(all);

  const std::string load_before = load_average();
  auto medium = std::make_shared<const BenchProblem>(draw_problem(medium_shape(), 11));
  auto large = std::make_shared<const BenchProblem>(draw_problem(large_shape(), 22));
  print_likelihood_range("medium", *medium);
  print_likelihood_range("large", *large);

  // One iteration in each of two repetitions, the fewest that still give an aggregate.
  register_call("medium/straightforward", medium, -1, 1, 2);
  register_call("medium/engine/threads:1", medium, 1, 0, 5);
  register_call("medium/engine/threads:" + all_name, medium, 0, 0, 5);
  register_call("large/engine/threads:1", large, 1, 1, 3);
  // Where `all` is 2 or 4, the registration below repeats one of these names, and the later result
  // replaces the earlier one in `results`.
  for (int n : {2, 4}) register_call("large/engine/threads:" + std::to_string(n), large, n, 0, 3);
  register_call("large/engine/threads:" + all_name, large, 0, 0, 5);

  auto reduced = std::make_shared<const BenchProblem>(draw_problem(reduced_shape(), 55));
  register_call("medium/log/threads:1", medium, 1, 0, 5, call_full_log);
  register_call("medium/log/threads:" + all_name, medium, 0, 0, 5, call_full_log);
  register_call("large/log/threads:1", large, 1, 1, 3, call_full_log);
  register_call("large/log/threads:" + all_name, large, 0, 0, 5, call_full_log);
  register_call("reduced/engine/threads:1", reduced, 1, 0, 5, call_reduced);
  register_call("reduced/log/threads:1", reduced, 1, 0, 5, call_reduced_log);
  register_call("reduced/engine/threads:" + all_name, reduced, 0, 0, 5, call_reduced);
  register_call("reduced/log/threads:" + all_name, reduced, 0, 0, 5, call_reduced_log);

  const int nqs[] = {6, 12, 24};
  for (int nq : nqs) {
    BenchShape s = medium_shape();
    s.NQ = nq;
    // Each NQ has a problem of its own, drawn with the same seed from a shape that differs only in
    // NQ.
    register_call("grow_NQ/engine/threads:1/NQ:" + std::to_string(nq),
                  std::make_shared<const BenchProblem>(draw_problem(s, 33)), 1, 0, 3);
  }
  const int nss[] = {10, 20, 40, 80};
  for (int ns : nss) {
    BenchShape s = medium_shape();
    s.NS = ns;
    register_call("grow_NT/engine/threads:1/NT:" + std::to_string(ns * s.curves * s.obs),
                  std::make_shared<const BenchProblem>(draw_problem(s, 44)), 1, 0, 3);
  }

  SummaryReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  // Measured once the benchmarks have finished, so the probe does not compete with them for the
  // cores.
  const double probe1 = probe_ms(1), probe_all = probe_ms(all);
  const std::string load_after = load_average();
  auto& r = reporter.results;
  // Checking first matters: operator[] would insert an empty entry, which the table below would
  // list as 0 ms. A benchmark that did not run, for instance because of a filter on the command
  // line, gives nan, which carries through the ratios.
  auto ms = [&](const std::string& name) { return r.count(name) ? r[name].ms : NAN; };
  auto mb = [&](const std::string& name) { return r.count(name) ? r[name].peak_mb : NAN; };

  std::printf("\nSummary (real time of the fastest repetition; peak heap of one call)\n");
  std::printf("  %-34s %12s %10s\n", "benchmark", "time [ms]", "peak [MB]");
  for (auto& [name, m] : r) std::printf("  %-34s %12.3f %10.2f\n", name.c_str(), m.ms, m.peak_mb);

  const double ref = ms("medium/straightforward");
  const double m1 = ms("medium/engine/threads:1"), mall = ms("medium/engine/threads:" + all_name);
  std::printf("\nmedium: straightforward %.1f ms, engine %.3f ms (1 thread) and %.3f ms (%d threads)\n",
              ref, m1, mall, all);
  // Both outputs exist only if both benchmarks ran; the check keeps a filtered run from
  // dereferencing a null pointer.
  if (g_last.count("medium/straightforward") && g_last.count("medium/engine/threads:1"))
    std::printf("medium: largest output difference engine vs straightforward, relative to the "
                "output's largest magnitude: %.2e\n",
                relative_difference(*g_last["medium/engine/threads:1"], *g_last["medium/straightforward"]));
  const double l1 = ms("large/engine/threads:1");
  std::printf("large: engine");
  for (const std::string& n : {std::string("1"), std::string("2"), std::string("4"), all_name}) {
    const double t = ms("large/engine/threads:" + n);
    // If one thread takes 800 ms and 8 threads take 125 ms, the efficiency is 800 / (8 * 125) =
    // 0.80.
    std::printf("  %s threads %.1f ms (efficiency %.2f)", n.c_str(), t, l1 / (std::stod(n) * t));
  }
  std::printf("\nlarge: peak heap %.1f MB (1 thread), %.1f MB (%d threads); straightforward medium %.1f MB, engine medium %.1f MB\n",
              mb("large/engine/threads:1"), mb("large/engine/threads:" + all_name), all,
              mb("medium/straightforward"), mb("medium/engine/threads:1"));
  std::printf("growth with NQ (medium, 1 thread; NQ^2 would give x4 per doubling):");
  for (int nq : nqs) {
    const std::string n = "grow_NQ/engine/threads:1/NQ:" + std::to_string(nq);
    std::printf("  NQ=%d %.2f ms (%.2f MB)", nq, ms(n), mb(n));
  }
  std::printf("\ngrowth with NT (medium, 1 thread; linear would give x2 per doubling):");
  for (int ns : nss) {
    // The name must equal the registered one, so 500 has to match curves * obs of the medium
    // shape.
    const std::string n = "grow_NT/engine/threads:1/NT:" + std::to_string(ns * 500);
    std::printf("  NT=%d %.2f ms (%.2f MB)", ns * 500, ms(n), mb(n));
  }
  const double lall = ms("large/engine/threads:" + all_name);
  // An engine efficiency of 0.72 where the probe reaches 0.90 prints as 0.80, the part of the
  // attainable scaling that the engine gets.
  std::printf("\nmachine: an independent compute loop runs on %d threads at %.2f of its one-thread "
              "speed per thread (the best efficiency this machine allows now); engine efficiency "
              "on large relative to it: %.2f",
              all, probe1 / probe_all, (l1 / (all * lall)) / (probe1 / probe_all));
  std::printf("\nload average (1, 5, 15 min) before the run: %s; after: %s\n", load_before.c_str(),
              load_after.c_str());
  std::printf("log scale (time of the log-scale core / natural-scale core, same shape and threads):");
  for (const char* shape : {"medium", "large", "reduced"})
    for (const std::string& n : {std::string("1"), all_name}) {
      // These names are rebuilt from the same parts as in the registrations above; a name changed
      // in one place only would print nan here.
      const std::string natural = std::string(shape) + "/engine/threads:" + n;
      const std::string log = std::string(shape) + "/log/threads:" + n;
      std::printf("\n  %-7s %2s threads: natural %9.3f ms, log %9.3f ms, ratio %.3f", shape,
                  n.c_str(), ms(natural), ms(log), ms(log) / ms(natural));
    }
  if (g_last.count("medium/log/threads:1") && g_last.count("medium/engine/threads:1"))
    std::printf("\nmedium: largest difference log vs natural scale (LOGLIK against log(LIK) "
                "relative to max(1, |LOGLIK|), the others to each output's largest magnitude): %.2e",
                log_difference(*g_last["medium/log/threads:1"], *g_last["medium/engine/threads:1"]));
  std::printf("\nlog scale, calls alternated with the natural scale (median of the paired ratios; "
              "ratio of the fastest times):");
  for (const auto& [label, p, pairs] :
       {std::tuple<const char*, const BenchProblem*, int>{"medium", medium.get(), 40},
        {"large", large.get(), 16}, {"reduced", reduced.get(), 40}}) {
    // The address tells which problem this is, and so whether the reduced or the full pair of
    // calls applies.
    const bool red = p == reduced.get();
    // A count of 0 asks for all threads and is printed as `all`.
    for (int n : {1, 0}) {
      const PairedRatio r = paired_ratio(*p, red ? call_reduced : call_full,
                                         red ? call_reduced_log : call_full_log, n, pairs);
      std::printf("\n  %-7s %2d threads: %.3f; %.3f", label, n == 0 ? all : 1, r.median, r.fastest);
    }
  }
  std::printf("\nexp and log calls of one call (all threads):");
  for (const auto& [label, p] : {std::pair<const char*, const BenchProblem*>{"medium", medium.get()},
                                 {"large", large.get()}, {"reduced", reduced.get()}}) {
    const bool red = p == reduced.get();
    const MathCounts nat = math_of(*p, red ? call_reduced : call_full);
    const MathCounts lg = math_of(*p, red ? call_reduced_log : call_full_log);
    // The counts are printed beside products of the dimensions to show what they grow with. NQ is
    // widened before multiplying, so the products are formed in long long rather than int.
    std::printf("\n  %-7s natural: %lld exp, %lld log; log scale: %lld exp, %lld log "
                "(NQ^2 NCV = %lld, NQ NCV = %lld, NQ NS = %lld)",
                label, static_cast<long long>(nat.exps), static_cast<long long>(nat.logs),
                static_cast<long long>(lg.exps), static_cast<long long>(lg.logs),
                static_cast<long long>(p->NQ) * p->NQ * p->NCV,
                static_cast<long long>(p->NQ) * p->NCV, static_cast<long long>(p->NQ) * p->NS);
  }
  std::printf("\nlikelihood kernel: %s (kernels this machine runs:",
              qs::best_likelihood_kernel().name);
  for (const qs::LikelihoodKernel& k : qs::likelihood_kernels()) std::printf(" %s", k.name);
  std::printf(")");
  using Named = std::pair<const char*, const BenchProblem*>;
  for (const auto& [label, p] : {Named{"medium", medium.get()}, Named{"large", large.get()}}) {
    // The printed text says 7 calls, so it has to change along with this argument.
    const Phases ph = phases_of(*p, 7);
    std::printf("\n  %-7s 1 thread: likelihood kernel %.3f ns and gathering %.3f ns per "
                "observation and node pair (%.0f%% and %.0f%% of a %.2f ms call; medians of 7 "
                "calls)",
                label, ph.kernel_ns, ph.gather_ns, 100 * ph.kernel_share, 100 * ph.gather_share,
                ph.call_ms);
  }
  std::printf("\ntables held (reserved):");
  // The shapes and seeds repeat those of `medium` and `large` at the top of main, so that the
  // sizes belong to the problems that were timed.
  for (const auto& [label, shape, seed] :
       {std::tuple<const char*, BenchShape, int>{"medium", medium_shape(), 11},
        {"large", large_shape(), 22}}) {
    const TableBytes b = table_bytes(*build_tables(shape, std::uint64_t(seed)));
    std::printf("  %s: pair tables %.2f MB (%.2f MB), group layouts %.2f MB (%.2f MB);", label,
                b.pairs / 1048576.0, b.pairs_reserved / 1048576.0, b.layout_used / 1048576.0,
                b.layout_reserved / 1048576.0);
  }
  std::printf("\n");
  // Times of 900 ms for the straightforward passes and 30 ms for the engine give a speedup of
  // 30.0. This has to stay the last line printed.
  std::printf("speedup_1t=%.1f speedup_all=%.1f efficiency_all=%.2f probe=%.2f\n", ref / m1,
              ref / mall, l1 / (all * lall), probe1 / probe_all);
  return 0;
}

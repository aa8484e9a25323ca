// Micro-benchmark of the likelihood kernels on the benchmark's medium and large shapes: the sums of
// squares of every node pair over the curves of a run of subjects, by every kernel this
// machine runs (the scalar path last), in ns per observation and node pair. Tables are built
// once; a run of a few subjects streams every group's layout as the likelihood pass does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench_problem.h"
#include "bench_tables.h"
#include "core/likelihood_kernel.h"
#include "core/pair_group_tables.h"

namespace qs::bench {
namespace {

// One pass over every group for the curves of subjects 0..nsub-1.
void run_kernel(benchmark::State& state, const Tables& t, LikelihoodKernel kernel, int nsub) {
  const BenchProblem& p = t.problem;
  const int curves = nsub * (p.NCV / p.NS);
  std::vector<std::uint32_t> start{0};
  for (int c = 0; c < curves; ++c)
    start.push_back(start.back() + std::uint32_t(p.NU[std::size_t(c)]));
  const RunObservations run{p.T.data(), p.X.data(), t.bucket.data(), start.data(), curves};
  std::vector<double> lane_ss(std::size_t(curves) * kGroupLanes);
  for (auto _ : state) {
    for (int q = 0; q < t.groups.ngroup; ++q) {
      group_sums(kernel, t.pairs, t.groups, q, run, lane_ss.data());
      benchmark::DoNotOptimize(lane_ss.data());
    }
  }
  const double work = double(start.back()) * double(t.pairs.npair);
  state.counters["ns_per_obs_pair"] = benchmark::Counter(
      work * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

}  // namespace
}  // namespace qs::bench

int main(int argc, char** argv) {
  using namespace qs;
  using namespace qs::bench;
  benchmark::Initialize(&argc, argv);
  const std::pair<const char*, std::shared_ptr<const Tables>> shapes[] = {
      {"medium", build_tables(BenchShape{}, 11)}, {"large", build_tables(large_shape(), 22)}};
  for (const auto& [label, t] : shapes) {
    double depth = 0.0, rows = 0.0, most = 0.0;
    for (int q = 0; q < t->groups.ngroup; ++q) {
      rows += double(t->groups.group(q).nrows);
      most = std::max(most, double(t->groups.group(q).nrows));
    }
    for (std::uint16_t k : t->bucket)
      for (int q = 0; q < t->groups.ngroup; ++q) depth += t->groups.group(q).bucket[k].depth;
    const TableBytes bytes = table_bytes(*t);
    std::printf(
        "%s: %d pairs in %d groups; layout %.1f MB used of %.1f MB reserved (pair tables %.1f "
        "MB held); mean depth per observation %.2f; rows per group %.0f on average, %.0f at most\n",
        label, t->pairs.npair, t->groups.ngroup, bytes.layout_used / 1048576.0,
        bytes.layout_reserved / 1048576.0, bytes.pairs / 1048576.0,
        depth / double(t->bucket.size()) / t->groups.ngroup, rows / t->groups.ngroup, most);
    for (const LikelihoodKernel& kernel : likelihood_kernels())
      for (int nsub : {1, 3, 16}) {
        const std::string name =
            std::string(label) + "/" + kernel.name + "/subjects:" + std::to_string(nsub);
        benchmark::RegisterBenchmark(name.c_str(), [t, kernel, nsub](benchmark::State& s) {
          run_kernel(s, *t, kernel, nsub);
        })->Unit(benchmark::kMillisecond);
      }
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

// Micro-benchmark of the likelihood kernels on the benchmark's medium and large shapes: the sums of
// squares of every node pair over the curves of a run of subjects, by every kernel this
// machine runs (the scalar path last), in ns per observation and node pair; and the gathering
// of a chunk's kept curves (gather_curve, group by group), in ns per kept observation and
// pair. Tables are built once; a run of a few subjects streams every group's layout as the
// likelihood pass does.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "bench_problem.h"
#include "bench_tables.h"
#include "core/grid_rows.h"
#include "core/likelihood_kernel.h"
#include "core/pair_gather.h"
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

// The gathering of the curves of subjects 0..nsub-1, each group's kept curves one after the
// other as a chunk's gathering does. A (curve, group) keeps lanes with probability `group_kept`,
// then each lane with probability `lane_kept` (at least one): on the medium shape about 2/3
// of the combinations keep 4 lanes of 8, on the large one about 1/7 keep 2.7.
void run_gather(benchmark::State& state, const Tables& t, LikelihoodKernel kernel, int nsub,
                double group_kept, double lane_kept) {
  const BenchProblem& p = t.problem;
  const int NQ = p.NQ, curves = nsub * (p.NCV / p.NS);
  const std::size_t row = std::size_t(kSlots) * 2;
  std::vector<double> u(std::size_t(NQ) * row, 0.0), v = u;
  std::vector<std::size_t> start{0};
  for (int c = 0; c < curves; ++c)
    start.push_back(start.back() + std::size_t(p.NU[std::size_t(c)]));
  std::mt19937_64 rng(5);
  std::uniform_real_distribution<double> u01(0.0, 1.0);
  std::vector<GatherLanes> lanes(std::size_t(t.groups.ngroup) * std::size_t(curves));
  double kept_obs = 0.0;
  for (int q = 0; q < t.groups.ngroup; ++q)
    for (int c = 0; c < curves; ++c) {
      GatherLanes& g = lanes[std::size_t(q) * std::size_t(curves) + std::size_t(c)];
      const int n = std::min(kGroupLanes, t.pairs.npair - q * kGroupLanes);
      g.has_v = p.KD > 0;
      if (u01(rng) >= group_kept) continue;
      for (int l = 0; l < n; ++l) {
        const int pair = q * kGroupLanes + l;
        g.u[l] = u.data() + std::size_t(pair / NQ) * row;
        g.v[l] = v.data() + std::size_t(pair % NQ) * row;
        g.w[l] = u01(rng);
        if (u01(rng) < lane_kept) g.kept |= 1u << l;
      }
      if (g.kept == 0) g.kept = 1u << int(u01(rng) * n);
      kept_obs +=
          double(std::popcount(g.kept)) * double(start[std::size_t(c) + 1] - start[std::size_t(c)]);
    }
  for (auto _ : state) {
    for (int q = 0; q < t.groups.ngroup; ++q)
      for (int c = 0; c < curves; ++c) {
        const GatherLanes& g = lanes[std::size_t(q) * std::size_t(curves) + std::size_t(c)];
        if (g.kept == 0) continue;
        const std::size_t o = start[std::size_t(c)];
        gather_curve(kernel, t.pairs, t.groups, q, g, p.T.data() + o, p.X.data() + o,
                     t.bucket.data() + o, int(start[std::size_t(c) + 1] - o));
      }
    benchmark::DoNotOptimize(u.data());
    benchmark::DoNotOptimize(v.data());
  }
  state.counters["ns_per_kept_obs_pair"] = benchmark::Counter(
      kept_obs * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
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
    const bool medium = std::string(label) == "medium";
    for (const LikelihoodKernel& kernel : likelihood_kernels()) {
      const std::string name = std::string(label) + "/gather/" + kernel.name;
      benchmark::RegisterBenchmark(name.c_str(), [t, kernel, medium](benchmark::State& s) {
        run_gather(s, *t, kernel, medium ? 20 : 16, medium ? 0.67 : 0.14, medium ? 0.5 : 0.33);
      })->Unit(benchmark::kMillisecond);
    }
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

// Micro-benchmark of the likelihood kernels on the benchmark's large shape: the sums of
// squares of every node pair over the curves of a run of subjects, by every kernel this
// machine runs (the scalar path last), in ns per observation and node pair. Tables are built
// once; a run of a few subjects streams every group's layout as the likelihood pass does.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "bench_problem.h"
#include "core/engine.h"
#include "core/likelihood_kernel.h"
#include "core/pair_group_tables.h"
#include "core/pair_setup.h"
#include "core/pair_tables.h"

namespace qs::bench {
namespace {

BenchShape large_shape() {
  BenchShape s;
  s.NS = 200;
  s.curves = 8;
  s.obs = 100;
  s.NQ = 24;
  s.NTH = 5;
  s.NK = 16;
  s.KC = 3;
  s.KD = 3;
  s.RU = 8;
  s.RV = 8;
  return s;
}

struct Tables {
  BenchProblem problem;
  PairSetup setup;
  PairTables pairs;
  GroupTables groups;
  std::vector<std::uint16_t> bucket;  // of every observation
};

std::unique_ptr<Tables> build_tables() {
  auto t = std::make_unique<Tables>();
  t->problem = draw_problem(large_shape(), 22);
  const BenchProblem& p = t->problem;
  const EngineInput in{p.T.data(), p.X.data(), p.RNG.data(), p.NK, p.OR, p.U.data(), p.RU,
                       p.V.data(), p.RV, p.THETA0.data(), p.M.data(), p.C.data(), p.D.data(),
                       p.SE, p.NU.data(), p.J.data(), p.NS, p.NCV, p.NT, p.NQ, p.KC, p.KD,
                       p.NTH, p.NM, p.RU, p.RV};
  form_pair_setup(in, t->setup);
  const PairInputs pin = pair_inputs(in, t->setup);
  size_pair_tables(pin, t->pairs);
  fill_pair_tables(pin, 0, t->pairs.npair, t->pairs);
  size_group_tables(t->pairs.npair, t->groups);
  for (int q = 0; q < t->groups.ngroup; ++q) fill_group(t->pairs, q, t->groups);
  for (double v : p.T) t->bucket.push_back(static_cast<std::uint16_t>(group_bucket_of(t->pairs, v)));
  return t;
}

// One pass over every group for the curves of subjects 0..nsub-1.
void run_kernel(benchmark::State& state, const Tables& t, LikelihoodKernel kernel, int nsub) {
  const BenchProblem& p = t.problem;
  const int curves = nsub * (p.NCV / p.NS);
  std::vector<std::uint32_t> start{0};
  for (int c = 0; c < curves; ++c) start.push_back(start.back() + std::uint32_t(p.NU[std::size_t(c)]));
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
  const std::shared_ptr<const Tables> t = build_tables();
  double depth = 0.0;
  for (std::uint16_t k : t->bucket)
    for (int q = 0; q < t->groups.ngroup; ++q) depth += t->groups.group(q).bucket[k].depth;
  std::printf("large: %d pairs in %d groups; layout %.1f MB (scalar tables %.1f MB); mean depth "
              "per observation %.2f\n",
              t->pairs.npair, t->groups.ngroup, double(group_tables_bytes(t->groups)) / 1048576.0,
              double(t->pairs.npair) * (kWarpStride * 8 + kSearchBuckets * 2 + kSlots * 8) / 1048576.0,
              depth / double(t->bucket.size()) / t->groups.ngroup);
  for (const LikelihoodKernel& kernel : likelihood_kernels())
    for (int nsub : {1, 3, 16}) {
      const std::string name = std::string("sums/") + kernel.name + "/subjects:" + std::to_string(nsub);
      benchmark::RegisterBenchmark(name.c_str(), [t, kernel, nsub](benchmark::State& s) {
        run_kernel(s, *t, kernel, nsub);
      })->Unit(benchmark::kMillisecond);
    }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

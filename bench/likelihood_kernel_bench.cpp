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

std::unique_ptr<Tables> build_tables(const BenchShape& shape, std::uint64_t seed) {
  auto t = std::make_unique<Tables>();
  t->problem = draw_problem(shape, seed);
  const BenchProblem& p = t->problem;
  const EngineInput in{.T = p.T.data(),
                       .X = p.X.data(),
                       .RNG = p.RNG.data(),
                       .NK = p.NK,
                       .OR = p.OR,
                       .U = NodeMatrix{p.U.data(), p.RU, p.RU, p.NQ},
                       .V = NodeMatrix{p.V.data(), p.RV, p.RV, p.NQ},
                       .THETA0 = p.THETA0.data(),
                       .M = p.M.data(),
                       .C = p.C.data(),
                       .D = p.D.data(),
                       .SE = p.SE,
                       .NU = p.NU.data(),
                       .J = p.J.data(),
                       .NS = p.NS,
                       .NCV = p.NCV,
                       .NT = p.NT,
                       .KC = p.KC,
                       .KD = p.KD,
                       .NTH = p.NTH,
                       .NM = p.NM};
  form_pair_setup(in, t->setup);
  const PairInputs pin = pair_inputs(in, t->setup);
  size_pair_tables(pin, t->pairs);
  PairScratch scratch;
  scratch.size(pin);
  for (int q = 0; q < t->pairs.npair; ++q) ensure_pair(pin, q, t->pairs, scratch);
  size_group_tables(t->pairs.npair, true, t->groups);
  for (int q = 0; q < t->groups.ngroup; ++q) fill_group(t->pairs, q, t->groups);
  for (double v : p.T)
    t->bucket.push_back(static_cast<std::uint16_t>(group_bucket_of(t->pairs, v)));
  return t;
}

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
    std::printf(
        "%s: %d pairs in %d groups; layout %.1f MB used (scalar tables %.1f MB); mean "
        "depth per observation %.2f; rows per group %.0f on average, %.0f at most\n",
        label, t->pairs.npair, t->groups.ngroup,
        double(t->groups.rows_used.load() * kGroupLanes * 8 +
               t->groups.ngroup * kGroupBuckets * 8) /
            1048576.0,
        double(t->pairs.npair) * (kWarpStride * 8 + kSearchBuckets * 2 + kSlots * 8) / 1048576.0,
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

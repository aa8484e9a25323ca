/*
 * Builds the engine's lookup tables for a drawn problem and reports how much memory they take.
 * build_tables runs in stages that depend on each other: the problem, the pair setup, the pair
 * tables, the group layouts made from them, and last the search bucket of each observation.
 * table_bytes then works from the finished tables.
 */
#include "bench_tables.h"

#include "core/engine.h"

namespace qs::bench {

std::unique_ptr<Tables> build_tables(const BenchShape& shape, std::uint64_t seed) {
  auto t = std::make_unique<Tables>();
  t->problem = draw_problem(shape, seed);
  const BenchProblem& p = t->problem;
  // The input holds pointers into t->problem, so its vectors must not be resized while in or pin
  // is in use.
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
  // Every pair is filled before the groups, since fill_group reads the pair tables.
  for (int q = 0; q < t->pairs.npair; ++q) ensure_pair(pin, q, t->pairs, scratch);
  size_group_tables(t->pairs.npair, true, t->groups);
  for (int q = 0; q < t->groups.ngroup; ++q) fill_group(t->pairs, q, t->groups);
  for (double v : p.T)
    t->bucket.push_back(static_cast<std::uint16_t>(group_bucket_of(t->pairs, v)));
  return t;
}

TableBytes table_bytes(const Tables& t) {
  const std::size_t npair = std::size_t(t.pairs.npair), ngroup = std::size_t(t.groups.ngroup);
  const std::size_t headers =
      ngroup * (sizeof(GroupBucket) + kGroupLanes * sizeof(std::uint16_t)) * kGroupBuckets;
  // With a shared fit one block of fitted values serves all pairs, so it is counted once instead
  // of npair times.
  const std::size_t nfit = t.pairs.shared_fit ? 1 : npair;
  return TableBytes{
      .pairs =
          double(npair * (kWarpStride * sizeof(double) + kSearchBuckets * sizeof(std::uint16_t)) +
                 nfit * kSlots * sizeof(double)),
      .pairs_reserved = pair_table_bytes(t.problem.NQ, t.pairs.shared_fit),
      .layout_used = double(headers + t.groups.rows_used.load() * kGroupLanes * sizeof(double)),
      .layout_reserved = double(group_tables_bytes(int(npair), true))};
}

}  // namespace qs::bench

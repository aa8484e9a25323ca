#pragma once
// The engine's shared tables of a benchmark problem, built outside a call as the engine builds
// them: every node pair's tables and every group's layout for the vector kernels, and the
// search bucket of every observation. For the kernel micro-benchmark and the table memory.

#include <cstdint>
#include <memory>
#include <vector>

#include "bench_problem.h"
#include "core/pair_group_tables.h"
#include "core/pair_setup.h"
#include "core/pair_tables.h"

namespace qs::bench {

struct Tables {
  BenchProblem problem;
  PairSetup setup;
  PairTables pairs;
  GroupTables groups;
  std::vector<std::uint16_t> bucket;  // group_bucket_of every observation
};

std::unique_ptr<Tables> build_tables(const BenchShape& shape, std::uint64_t seed);

// Bytes of the tables: the pair tables (tabulated warping, search table, fitted values) and
// the group layouts the pairs took from the row pool, each as held and as reserved (the
// allocations, whole 2 MB blocks for the large ones, with the room to align them).
struct TableBytes {
  double pairs = 0.0, pairs_reserved = 0.0, layout_used = 0.0, layout_reserved = 0.0;
};

TableBytes table_bytes(const Tables& t);

}  // namespace qs::bench

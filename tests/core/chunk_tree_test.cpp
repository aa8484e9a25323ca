// ChunkTree on its own and under stress as the engine drives it: workers claim increasing
// ranges of chunks from a shared counter, finish them in order with random (seeded) pauses,
// hand each to the tree and take spares for the next. The oracle is the tree written out
// straightforwardly: each value carries the expression of the chunks it combines, and the
// root's must be that of the tree fixed by the number of chunks, whatever the workers, the
// order or the timing. The values parked at once never exceed most_parked, every combine
// joins two adjacent ranges, and a spare is a value some combine has emptied. A watchdog fails
// a round that hangs.

#include "core/chunk_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/call_team.h"
#include "stress_watchdog.h"

namespace qs::test {
namespace {

// The result of chunks [lo, hi): the expression of how they were combined. A value emptied by
// a combine is spent (what spare() may hand back).
struct Partial {
  int lo = -1, hi = -1;
  std::string expr;
  bool spent = false;
};

// combine(into, from): the two must be adjacent ranges; the lower one is written first.
struct Combine {
  std::atomic<int>* bad = nullptr;
  void operator()(Partial& into, Partial& from) const {
    const Partial& left = into.lo < from.lo ? into : from;
    const Partial& right = into.lo < from.lo ? from : into;
    if (left.hi != right.lo || left.lo < 0 || into.spent || from.spent) ++*bad;
    Partial joined{left.lo, right.hi, "(" + left.expr + "+" + right.expr + ")", false};
    into = std::move(joined);
    from = Partial{.lo = -1, .hi = -1, .expr = {}, .spent = true};
  }
};

// The tree's expression for chunks [j 2^L, (j+1) 2^L) within [0, n), written out.
std::string expected(int L, long long j, int n) {
  if (L == 0) return std::to_string(j);
  const std::string left = expected(L - 1, 2 * j, n);
  if ((2 * j + 1) << (L - 1) >= n) return left;
  return "(" + left + "+" + expected(L - 1, 2 * j + 1, n) + ")";
}

std::string expected_root(int n) { return expected(ChunkTree<Partial>::levels(n), 0, n); }

TEST(ChunkTree, LevelsAndBound) {
  const struct {
    int n, levels;
  } cases[] = {{-3, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 3}, {1024, 10}, {1025, 11}};
  for (const auto& c : cases) EXPECT_EQ(ChunkTree<Partial>::levels(c.n), c.levels) << c.n;
  EXPECT_EQ(ChunkTree<Partial>::most_parked(0, 4), 0);
  EXPECT_EQ(ChunkTree<Partial>::most_parked(1, 4), 0);
  EXPECT_EQ(ChunkTree<Partial>::most_parked(3, 4), 3);          // all chunks at most
  EXPECT_EQ(ChunkTree<Partial>::most_parked(1024, 2), 5 * 10);  // (2 w + 1) levels
  EXPECT_EQ(ChunkTree<Partial>::most_parked(1024, 0), 3 * 10);  // at least one worker
}

// One thread, every order of arrival drawn from a seed: the root is the fixed tree, the last
// arrival (and only it) completes the root, and the spares are spent values.
TEST(ChunkTree, AnyOrderOfArrivalGivesTheFixedTree) {
  std::mt19937_64 rng(91);
  for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 15, 16, 17, 31, 33, 100}) {
    for (int round = 0; round < 20; ++round) {
      std::vector<int> order(static_cast<std::size_t>(n));
      std::iota(order.begin(), order.end(), 0);
      if (round == 1) std::reverse(order.begin(), order.end());
      if (round > 1) std::shuffle(order.begin(), order.end(), rng);
      std::atomic<int> bad{0};
      ChunkTree<Partial> tree(n);
      Partial root;
      int completed = 0;
      for (std::size_t i = 0; i < order.size(); ++i) {
        const int k = order[i];
        Partial value = tree.spare();
        ASSERT_TRUE(value.lo < 0 && (value.spent || value.expr.empty()));
        value = Partial{k, k + 1, std::to_string(k), false};
        if (tree.arrive(k, value, Combine{&bad})) {
          ++completed;
          ASSERT_EQ(i + 1, order.size()) << "the root completed before the last arrival";
          root = value;
        }
      }
      ASSERT_EQ(completed, 1);
      ASSERT_EQ(bad.load(), 0);
      ASSERT_EQ(root.lo, 0);
      ASSERT_EQ(root.hi, n);
      ASSERT_EQ(root.expr, expected_root(n)) << "n " << n << " round " << round;
    }
  }
}

void pause(std::mt19937_64& rng) {
  const int p = std::uniform_int_distribution<int>(0, 99)(rng);
  if (p < 50) return;
  if (p < 80) {
    volatile std::uint64_t x = 1;
    const int spins = std::uniform_int_distribution<int>(1, 3000)(rng);
    for (int i = 0; i < spins; ++i) x = x * 6364136223846793005ULL + 1;
  } else if (p < 97) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(p));
  }
}

struct StressCase {
  const char* name;
  int nchunks;
  int workers;   // 0: more than the CPUs
  int most_run;  // chunks a worker claims at once, at most
  int rounds;
};

void PrintTo(const StressCase& c, std::ostream* os) { *os << c.name; }

class ChunkTreeStress : public testing::TestWithParam<StressCase> {};

TEST_P(ChunkTreeStress, RootIsTheFixedTreeAndParkedStayBounded) {
  const StressCase& c = GetParam();
  const int cpus = std::max(1, static_cast<int>(std::thread::hardware_concurrency()));
  const int workers = c.workers > 0 ? c.workers : 2 * cpus + 3;
  const std::string want = c.nchunks > 0 ? expected_root(c.nchunks) : "";
  run_with_watchdog(std::string("ChunkTreeStress/") + c.name, [&] {
    for (int round = 0; round < c.rounds; ++round) {
      ChunkTree<Partial> tree(c.nchunks);
      std::atomic<int> next{0}, bad{0}, completed{0}, parked{0}, most{0}, spares_bad{0};
      std::vector<int> finished(std::size_t(std::max(c.nchunks, 0)), 0);  // plain: one writer
      Partial root;  // written once, by the worker completing the root
      run_team(workers, [&](int w) {
        std::mt19937_64 rng(std::uint64_t(round) * 7919 + std::uint64_t(w));
        Combine combine{&bad};
        auto counted = [&](Partial& into, Partial& from) {
          parked.fetch_sub(1);  // the parked sibling is taken
          combine(into, from);
        };
        for (int first; (first = next.fetch_add(1)) < c.nchunks;) {
          int last = first;
          const int run = std::uniform_int_distribution<int>(1, c.most_run)(rng);
          while (last - first + 1 < run) {
            int expected_next = last + 1;
            if (last + 1 >= c.nchunks || !next.compare_exchange_strong(expected_next, last + 2))
              break;
            ++last;
          }
          for (int k = first; k <= last; ++k) {
            pause(rng);
            Partial value = tree.spare();
            if (value.lo >= 0 || !(value.spent || value.expr.empty())) ++spares_bad;
            value = Partial{k, k + 1, std::to_string(k), false};
            finished[std::size_t(k)] += 1;
            if (tree.arrive(k, value, counted)) {
              ++completed;
              root = value;
            } else {
              // Counted once parked (a sibling may take it first: the count then dips for a
              // moment, never rises above the values really parked).
              const int now = parked.fetch_add(1) + 1;
              int seen = most.load();
              while (now > seen && !most.compare_exchange_weak(seen, now)) {
              }
            }
          }
        }
      });
      SCOPED_TRACE(std::string(c.name) + " round " + std::to_string(round));
      ASSERT_EQ(bad.load(), 0);
      ASSERT_EQ(spares_bad.load(), 0);
      for (int k = 0; k < c.nchunks; ++k) ASSERT_EQ(finished[std::size_t(k)], 1) << "chunk " << k;
      if (c.nchunks == 0) {
        ASSERT_EQ(completed.load(), 0);
        continue;
      }
      ASSERT_EQ(completed.load(), 1);
      ASSERT_EQ(parked.load(), 0);
      ASSERT_EQ(root.lo, 0);
      ASSERT_EQ(root.hi, c.nchunks);
      ASSERT_EQ(root.expr, want);
      ASSERT_LE(most.load(), ChunkTree<Partial>::most_parked(c.nchunks, workers));
    }
  });
}

const StressCase kStress[] = {
    {"NoChunks", 0, 4, 3, 50},
    {"OneChunk", 1, 4, 3, 300},
    {"TwoChunksManyWorkers", 2, 0, 1, 200},
    {"ThreeChunks", 3, 3, 2, 300},
    {"OneWorker", 300, 1, 5, 50},
    {"TwoWorkersSingleChunks", 1000, 2, 1, 60},
    {"PowerOfTwoRuns", 1024, 7, 6, 60},
    {"PastAPowerOfTwo", 1025, 5, 4, 60},
    {"ManyWorkersSingleChunks", 777, 0, 1, 60},
    {"ManyWorkersLongRuns", 2000, 0, 12, 40},
    {"MoreWorkersThanChunks", 9, 0, 3, 200},
};

INSTANTIATE_TEST_SUITE_P(Cases, ChunkTreeStress, testing::ValuesIn(kStress),
                         [](const testing::TestParamInfo<StressCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qs::test

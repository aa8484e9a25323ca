// run_team under stress on its own: every worker index runs once (worker 0 on the calling
// thread) on a thread of its own, every thread is joined before the call returns, work pulled
// from a shared counter is done exactly once, and an exception of any worker comes back to the
// caller only after every other worker has finished.

#include "core/call_team.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "stress_watchdog.h"

namespace qs::test {
namespace {

int cpus() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

// Team sizes: none, one, a few, the machine's CPUs, and several times more than the CPUs.
std::vector<int> team_sizes() { return {-1, 0, 1, 2, 3, cpus(), 3 * cpus() + 1}; }

// A number of the calling thread's own, distinct from every other thread's, also from one that
// has ended (whose id may be reused).
int thread_token() {
  static std::atomic<int> next{0};
  thread_local const int token = next.fetch_add(1);
  return token;
}

void short_pause(std::mt19937_64& rng) {
  const int p = std::uniform_int_distribution<int>(0, 3)(rng);
  if (p == 1) std::this_thread::yield();
  if (p == 2) std::this_thread::sleep_for(std::chrono::microseconds(50));
}

TEST(CallTeam, EveryWorkerRunsOnceAndIsJoined) {
  run_with_watchdog("CallTeam.EveryWorkerRunsOnceAndIsJoined", [] {
    for (int workers : team_sizes()) {
      for (int round = 0; round < 30; ++round) {
        const int n = std::max(1, workers);
        const int caller = thread_token();
        // Plain memory, written by each worker at its very end: reading it after the call is
        // a data race unless every thread was joined.
        std::vector<int> ran_on(static_cast<std::size_t>(n), -1);
        std::vector<int> runs(std::size_t(n), 0);
        std::atomic<int> out_of_range{0};
        run_team(workers, [&](int w) {
          if (w < 0 || w >= n) {
            ++out_of_range;
            return;
          }
          std::mt19937_64 rng(std::uint64_t(round) * 131 + std::uint64_t(w));
          short_pause(rng);
          ran_on[std::size_t(w)] = thread_token();
          ++runs[std::size_t(w)];
        });
        SCOPED_TRACE("workers " + std::to_string(workers) + " round " + std::to_string(round));
        ASSERT_EQ(out_of_range, 0);
        ASSERT_EQ(runs, std::vector<int>(std::size_t(n), 1));
        ASSERT_EQ(ran_on[0], caller);
        const std::set<int> distinct(ran_on.begin(), ran_on.end());
        ASSERT_EQ(distinct.size(), std::size_t(n));  // each worker on a thread of its own
      }
    }
  });
}

TEST(CallTeam, WorkPulledFromASharedCounterIsDoneExactlyOnce) {
  run_with_watchdog("CallTeam.WorkPulledFromASharedCounterIsDoneExactlyOnce", [] {
    constexpr int kTasks = 20000;
    for (int workers : team_sizes()) {
      std::atomic<int> next{0};
      std::unique_ptr<std::atomic<int>[]> done(new std::atomic<int>[kTasks]);
      for (int i = 0; i < kTasks; ++i) done[i] = 0;
      std::vector<long long> per_worker(std::size_t(std::max(1, workers)), 0);
      run_team(workers, [&](int w) {
        for (int i; (i = next.fetch_add(1)) < kTasks;) {
          ++done[i];
          ++per_worker[std::size_t(w)];  // plain: each worker its own element
        }
      });
      long long total = 0;
      for (long long c : per_worker) total += c;
      EXPECT_EQ(total, kTasks) << "workers " << workers;
      for (int i = 0; i < kTasks; ++i) ASSERT_EQ(done[i], 1) << "task " << i;
    }
  });
}

// Which workers throw, for a team of n.
struct ThrowCase {
  std::string name;
  int workers;
  std::vector<int> throwers;
};

void PrintTo(const ThrowCase& c, std::ostream* os) { *os << c.name; }

class CallTeamThrows : public ::testing::TestWithParam<ThrowCase> {};

// The exception rethrown is one that a worker threw, and it arrives only after every worker
// (the slow ones that do not throw, too) has returned.
TEST_P(CallTeamThrows, RethrowsOneFailureAfterEveryWorkerReturned) {
  const ThrowCase& c = GetParam();
  run_with_watchdog("CallTeamThrows/" + c.name, [&] {
    const std::set<int> throwers(c.throwers.begin(), c.throwers.end());
    for (int round = 0; round < 20; ++round) {
      std::atomic<int> returned{0};
      std::vector<int> finished(std::size_t(c.workers), 0);
      int caught = -1;
      try {
        run_team(c.workers, [&](int w) {
          std::mt19937_64 rng(std::uint64_t(round) * 977 + std::uint64_t(w));
          if (throwers.count(w)) {
            short_pause(rng);
            ++returned;
            throw std::runtime_error(std::to_string(w));
          }
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          finished[std::size_t(w)] = 1;
          ++returned;
        });
      } catch (const std::runtime_error& e) {
        caught = std::stoi(e.what());
        EXPECT_EQ(returned.load(), c.workers) << "rethrown before every worker returned";
      }
      SCOPED_TRACE(c.name + " round " + std::to_string(round));
      if (throwers.empty()) {
        EXPECT_EQ(caught, -1);
      } else {
        EXPECT_TRUE(throwers.count(caught)) << "rethrew the failure of worker " << caught;
      }
      for (int w = 0; w < c.workers; ++w)
        EXPECT_EQ(finished[std::size_t(w)], throwers.count(w) ? 0 : 1) << "worker " << w;
    }
  });
}

std::vector<ThrowCase> throw_cases() {
  const int many = 2 * cpus() + 3;
  std::vector<int> every(static_cast<std::size_t>(many)), odd;
  for (int w = 0; w < many; ++w) every[std::size_t(w)] = w;
  for (int w = 1; w < many; w += 2) odd.push_back(w);
  return {
      {"NoneThrow", 4, {}},       {"CallingThreadOnly", 4, {0}},
      {"LastWorkerOnly", 4, {3}}, {"AloneOnTheCallingThread", 1, {0}},
      {"HalfOfMany", many, odd},  {"EveryOneOfMany", many, every},
  };
}

INSTANTIATE_TEST_SUITE_P(Cases, CallTeamThrows, ::testing::ValuesIn(throw_cases()),
                         [](const ::testing::TestParamInfo<ThrowCase>& info) {
                           return info.param.name;
                         });

}  // namespace
}  // namespace qs::test

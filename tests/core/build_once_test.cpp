// build_once under stress: more threads than CPUs reach the same items in different orders,
// builders take random (seeded) times. Every item is built exactly once, and every thread that
// build_once returns to sees the builder's writes in full (plain memory: a missing
// happens-before is a data race under ThreadSanitizer, and a torn read here).

#include "core/build_once.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <latch>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/call_team.h"
#include "stress_watchdog.h"

namespace qs::test {
namespace {

int cpus() { return std::max(1, static_cast<int>(std::thread::hardware_concurrency())); }

constexpr int kPayload = 16;
double payload_value(int item, int j) { return item * 1000.0 + j; }

struct Items {
  explicit Items(int n)
      : n(n),
        state(new std::atomic<unsigned char>[std::size_t(n)]),
        builds(new std::atomic<int>[std::size_t(n)]),
        payload(std::size_t(n)) {
    for (int i = 0; i < n; ++i) {
      state[std::size_t(i)] = kOnceUnbuilt;
      builds[std::size_t(i)] = 0;
    }
  }
  int n;
  std::unique_ptr<std::atomic<unsigned char>[]> state;
  std::unique_ptr<std::atomic<int>[]> builds;
  std::vector<std::array<double, kPayload>> payload;  // plain, written by the builder only
};

// Random pause of the builder of `item` (nothing, spin, yield or sleep), fixed by the seed.
void builder_pause(std::uint64_t seed, int item) {
  std::mt19937_64 rng(seed * 7919 + std::uint64_t(item));
  const int p = std::uniform_int_distribution<int>(0, 99)(rng);
  if (p < 40) return;
  if (p < 75) {
    volatile std::uint64_t x = 1;
    for (int i = 0; i < 1000; ++i) x = x * 6364136223846793005ULL + 1;
  } else if (p < 90) {
    std::this_thread::yield();
  } else {
    std::this_thread::sleep_for(std::chrono::microseconds(p));
  }
}

// Every worker reaches every item, in an order of its own; returns the torn reads seen.
int run_round(Items& items, int workers, std::uint64_t seed) {
  std::atomic<int> torn{0};
  std::latch start(std::max(1, workers));
  run_team(workers, [&](int w) {
    std::vector<int> order(std::size_t(items.n));
    std::iota(order.begin(), order.end(), 0);
    std::mt19937_64 rng(seed + std::uint64_t(w));
    if (w % 2 == 1) std::shuffle(order.begin(), order.end(), rng);  // even workers: in order
    start.arrive_and_wait();
    for (int i : order) {
      build_once(items.state[std::size_t(i)], [&] {
        ++items.builds[std::size_t(i)];
        builder_pause(seed, i);
        for (int j = 0; j < kPayload; ++j)
          items.payload[std::size_t(i)][std::size_t(j)] = payload_value(i, j);
      });
      for (int j = 0; j < kPayload; ++j)
        if (items.payload[std::size_t(i)][std::size_t(j)] != payload_value(i, j)) ++torn;
    }
  });
  return torn;
}

struct OnceCase {
  std::string name;
  int items;
  int workers;
  int rounds;
};

void PrintTo(const OnceCase& c, std::ostream* os) { *os << c.name; }

class BuildOnceStress : public ::testing::TestWithParam<OnceCase> {};

TEST_P(BuildOnceStress, EachItemBuiltOnceAndSeenWhole) {
  const OnceCase& c = GetParam();
  run_with_watchdog("BuildOnceStress/" + c.name, [&] {
    for (int round = 0; round < c.rounds; ++round) {
      Items items(c.items);
      const std::uint64_t seed = 4242ULL * std::uint64_t(round + 1);
      ASSERT_EQ(run_round(items, c.workers, seed), 0) << "round " << round;
      for (int i = 0; i < c.items; ++i) {
        ASSERT_EQ(items.builds[std::size_t(i)].load(), 1) << "item " << i << " round " << round;
        ASSERT_EQ(items.state[std::size_t(i)].load(), kOnceReady) << "item " << i;
      }
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Cases, BuildOnceStress,
                         ::testing::ValuesIn(std::vector<OnceCase>{
                             {"OneItemManyWorkers", 1, 2 * cpus() + 3, 200},
                             {"FewItemsManyWorkers", 3, 2 * cpus() + 3, 100},
                             {"ManyItemsTwoWorkers", 2000, 2, 10},
                             {"ManyItemsManyWorkers", 2000, 2 * cpus() + 3, 10},
                             {"OneWorker", 500, 1, 5},
                         }),
                         [](const ::testing::TestParamInfo<OnceCase>& info) {
                           return info.param.name;
                         });

// Every thread arrives while the one builder is still at work: all of them block, none
// builds a second time, and all of them return once it is done.
TEST(BuildOnce, WaitersOfASlowBuilderAllReturn) {
  run_with_watchdog("BuildOnce.WaitersOfASlowBuilderAllReturn", [] {
    const int workers = 2 * cpus() + 3;
    for (int round = 0; round < 10; ++round) {
      std::atomic<unsigned char> state{kOnceUnbuilt};
      std::atomic<int> builds{0}, returned{0};
      std::atomic<bool> building{false};
      int value = 0;  // plain, written by the builder
      std::atomic<int> wrong{0};
      run_team(workers, [&](int w) {
        if (w != 0)
          while (!building.load()) std::this_thread::yield();  // worker 0 builds
        build_once(state, [&] {
          ++builds;
          building = true;
          std::this_thread::sleep_for(std::chrono::milliseconds(5));
          value = 17;
        });
        if (value != 17) ++wrong;
        ++returned;
      });
      ASSERT_EQ(builds.load(), 1);
      ASSERT_EQ(wrong.load(), 0);
      ASSERT_EQ(returned.load(), workers);
    }
  });
}

}  // namespace
}  // namespace qs::test

// The engine's outputs are the same bit for bit whatever the number of threads, and from run
// to run, on shapes with many chunks of subjects.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "affinity_mask.h"
#include "core/thread_count.h"
#include "engine_case.h"
#include "engine_shapes.h"

namespace qs::test {
namespace {

TEST(EngineThreads, FullModelBitwiseIdenticalForEveryThreadCount) {
  const EngineCase c = random_case(many_chunks_shape(), 515, false);
  const CallResult one = run_full(c, Impl::engine, 1);
  ASSERT_EQ(one.flag, 0);
  for (int n : {2, 3, 7, 0, 0}) {
    expect_identical(run_full(c, Impl::engine, n), one, "threads " + std::to_string(n));
  }
}

TEST(EngineThreads, ReducedModelBitwiseIdenticalForEveryThreadCount) {
  const EngineCase c = random_case(many_chunks_shape(), 616, true);
  const CallResult one = run_reduced(c, Impl::engine, 1);
  ASSERT_EQ(one.flag, 0);
  for (int n : {2, 3, 7, 0, 0}) {
    expect_identical(run_reduced(c, Impl::engine, n), one, "threads " + std::to_string(n));
  }
}

// More threads than the machine has, and than there are chunks, still give the same outputs.
TEST(EngineThreads, OversubscribedTeamGivesTheSameOutputs) {
  const EngineCase c = random_case(many_chunks_shape(), 717, false);
  const int many = 4 * static_cast<int>(std::thread::hardware_concurrency() + 1);
  expect_identical(run_full(c, Impl::engine, many), run_full(c, Impl::engine, 1), "oversubscribed");
}

// The count the engine takes from QUADSTATS_NUM_THREADS (bad values ignored) or from a
// one-CPU affinity mask changes no output either.
TEST(EngineThreads, CountFromTheVariableOrTheMaskGivesTheSameOutputs) {
  const EngineCase c = random_case(many_chunks_shape(), 818, false);
  const CallResult one = run_full(c, Impl::engine, 1);
  ASSERT_EQ(one.flag, 0);
  std::optional<std::string> saved;
  if (const char* v = std::getenv(kThreadCountVariable)) saved = v;
  for (const char* value : {"1", "2", "5", "16", "abc", "0"}) {
    ::setenv(kThreadCountVariable, value, 1);
    expect_identical(run_full(c, Impl::engine, 0), one, std::string("variable ") + value);
  }
  ::unsetenv(kThreadCountVariable);
  const std::vector<int> cpu = cpus_in_mask(1);
  ASSERT_EQ(cpu.size(), 1u);
  std::thread([&] {
    ASSERT_TRUE(restrict_calling_thread(cpu));
    expect_identical(run_full(c, Impl::engine, 0), one, "one-CPU mask");
  }).join();
  if (saved) ::setenv(kThreadCountVariable, saved->c_str(), 1);
}

}  // namespace
}  // namespace qs::test

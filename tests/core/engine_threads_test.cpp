// The engine's outputs are the same bit for bit whatever the number of threads, and from run
// to run, on shapes with many chunks of subjects.

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "engine_case.h"

namespace qs::test {
namespace {

Shape threaded_shape() {
  Shape s;
  s.NS = 400;
  s.max_curves = 4;
  s.max_obs = 30;
  s.NQ = 7;
  s.NTH = 3;
  s.KC = 2;
  s.KD = 2;
  s.extra_ru = 1;
  return s;
}

TEST(EngineThreads, FullModelBitwiseIdenticalForEveryThreadCount) {
  const EngineCase c = random_case(threaded_shape(), 515, false);
  const CallResult one = run_full(c, Impl::engine, 1);
  ASSERT_EQ(one.flag, 0);
  for (int n : {2, 3, 7, 0, 0}) {
    expect_identical(run_full(c, Impl::engine, n), one, "threads " + std::to_string(n));
  }
}

TEST(EngineThreads, ReducedModelBitwiseIdenticalForEveryThreadCount) {
  const EngineCase c = random_case(threaded_shape(), 616, true);
  const CallResult one = run_reduced(c, Impl::engine, 1);
  ASSERT_EQ(one.flag, 0);
  for (int n : {2, 3, 7, 0, 0}) {
    expect_identical(run_reduced(c, Impl::engine, n), one, "threads " + std::to_string(n));
  }
}

// More threads than the machine has, and than there are chunks, still give the same outputs.
TEST(EngineThreads, OversubscribedTeamGivesTheSameOutputs) {
  const EngineCase c = random_case(threaded_shape(), 717, false);
  const int many = 4 * static_cast<int>(std::thread::hardware_concurrency() + 1);
  expect_identical(run_full(c, Impl::engine, many), run_full(c, Impl::engine, 1), "oversubscribed");
}

}  // namespace
}  // namespace qs::test

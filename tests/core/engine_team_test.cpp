// The number of threads a call of the C++ entry really runs on, read back from the threads it
// starts: QUADSTATS_NUM_THREADS sets it, a one-CPU affinity mask (as `taskset -c 0`) gives a
// team of one, the C++ argument wins over both. The call's team is the calling thread plus the
// threads it starts; this executable counts them at pthread_create, whose definition here comes
// before the C library's (std::thread calls it), and forwards to the next definition.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <pthread.h>

#include <atomic>
#include <thread>
#include <utility>
#include <vector>

#include "affinity_mask.h"
#include "core/thread_count.h"
#include "engine_case.h"
#include "engine_shapes.h"
#include "thread_variable.h"

namespace {

std::atomic<int> g_threads_started{0};

}  // namespace

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*),
                              void* arg) noexcept {
  using Create = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);
  static const Create next = reinterpret_cast<Create>(dlsym(RTLD_NEXT, "pthread_create"));
  g_threads_started.fetch_add(1);
  return next(thread, attr, start, arg);
}

namespace qs::test {
namespace {

// Workers of one call with nthreads = `nthreads` from the calling thread: 1 + threads started.
int team_of_call(const EngineCase& c, int nthreads) {
  const int before = g_threads_started.load();
  const CallResult r = run_full(c, Impl::engine, nthreads);
  EXPECT_EQ(r.flag, 0);
  return 1 + g_threads_started.load() - before;
}

// The team of a call made on a thread restricted to the first `cpus` CPUs of the mask, as a
// process started under `taskset` is (the test process itself stays unrestricted).
int team_under_mask(const EngineCase& c, int cpus, int nthreads) {
  const std::vector<int> mask = cpus_in_mask(cpus);
  int team = -1;
  std::thread([&] {
    if (static_cast<int>(mask.size()) == cpus && restrict_calling_thread(mask))
      team = team_of_call(c, nthreads);
  }).join();
  return team;
}

class EngineTeam : public ThreadVariableUnset {
 protected:
  const EngineCase c_ = random_case(many_chunks_shape(), 919, false);
};

TEST_F(EngineTeam, VariableSetsTheTeamOfEveryCall) {
  for (const auto& [text, n] :
       std::vector<std::pair<const char*, int>>{{"3", 3}, {"1", 1}, {"5", 5}, {"2", 2}}) {
    set(text);
    EXPECT_EQ(team_of_call(c_, 0), n) << text;
  }
}

TEST_F(EngineTeam, OneCpuMaskGivesATeamOfOneUnlessTheVariableSaysOtherwise) {
  EXPECT_EQ(team_under_mask(c_, 1, 0), 1);
  for (const char* bad : {"abc", "0", "-2", ""}) {
    set(bad);
    EXPECT_EQ(team_under_mask(c_, 1, 0), 1) << "\"" << bad << "\"";
  }
  set("3");
  EXPECT_EQ(team_under_mask(c_, 1, 0), 3);
}

TEST_F(EngineTeam, TwoCpuMaskGivesATeamOfTwo) {
  if (cpus_in_mask(2).size() < 2) GTEST_SKIP() << "the process may run on one CPU only";
  const int quota = cgroup_cpu_limit();
  EXPECT_EQ(team_under_mask(c_, 2, 0), quota == 1 ? 1 : 2);
}

TEST_F(EngineTeam, ArgumentWinsOverTheVariableAndTheMask) {
  set("2");
  EXPECT_EQ(team_of_call(c_, 4), 4);
  EXPECT_EQ(team_under_mask(c_, 1, 3), 3);
}

}  // namespace
}  // namespace qs::test

// Allocation failure in the engine: std::bad_alloc leaves the call after every thread has
// been joined, whichever allocation fails (the sanitizer build also checks that nothing
// leaks). This executable replaces the global operator new to make allocations fail.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "core/quadstats.h"
#include "core/quadstats0.h"

#include "engine_case.h"

namespace {

std::atomic<long> g_countdown{-1};        // the allocation that meets 0 fails
std::atomic<bool> g_fail_off_main{false};  // every allocation off the main thread fails
std::thread::id g_main_thread;

void* allocate(std::size_t n) {
  if (g_fail_off_main.load() && std::this_thread::get_id() != g_main_thread) return nullptr;
  if (g_countdown.load() >= 0 && g_countdown.fetch_sub(1) == 0) return nullptr;
  return std::malloc(n ? n : 1);
}

// Out of line, so that the compiler does not pair a free() with an inlined new expression.
[[gnu::noinline]] void release(void* p) noexcept { std::free(p); }

}  // namespace

void* operator new(std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
  if (void* p = allocate(n)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace qs::test {
namespace {

struct Outcome {
  bool thrown = false;
  int flag = -1;
  std::string console;
};

// One engine call with its outputs allocated beforehand; `arm` makes allocations fail from
// the call's start, `disarm` ends that before the captured output is read.
template <class Arm, class Disarm>
Outcome call_engine(const EngineCase& c, bool reduced, int nthreads, Arm arm, Disarm disarm) {
  const std::size_t nm = std::size_t(c.NM), ns = std::size_t(c.NS), ncv = std::size_t(c.NCV);
  const std::size_t ru = std::size_t(reduced ? c.NTH : c.RU), rv = std::size_t(reduced ? c.NTH : c.RV);
  const std::size_t kc = std::size_t(c.KC), kd = std::size_t(c.KD);
  std::vector<double> SUU(ru * ru), SVV(rv * rv), SBB(nm * nm), SBX(nm), SRSS(1), SBBC(nm * nm * kc),
      SBRC(nm * kc), SBBD(nm * nm * kd), SBRD(nm * kd), LIK(ns), EU(ns * ru), EV(ncv * rv),
      EUU(ru * ru * ns), EVV(rv * rv * ncv);
  Outcome o;
  testing::internal::CaptureStdout();
  arm();
  try {
    if (reduced)
      quadstats0(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
                 c.THETA0.data(), c.M.data(), c.SE, c.NU.data(), c.J.data(), c.NS, c.NCV, c.NT,
                 c.NQ, c.NQ * c.NQ, c.NTH, c.NM, SUU.data(), SVV.data(), SBB.data(), SBX.data(),
                 SRSS.data(), LIK.data(), EU.data(), EV.data(), EUU.data(), EVV.data(), o.flag,
                 nthreads);
    else
      quadstats(c.T.data(), c.X.data(), c.RNG.data(), c.NK, c.OR, c.U.data(), c.V.data(),
                c.THETA0.data(), c.M.data(), c.C.data(), c.D.data(), c.SE, c.NU.data(),
                c.J.data(), c.NS, c.NCV, c.NT, c.NQ, c.NQ * c.NQ, c.KC, c.KD, c.NTH, c.NM, c.RU,
                c.RV, SUU.data(), SVV.data(), SBB.data(), SBX.data(), SRSS.data(), SBBC.data(),
                SBRC.data(), SBBD.data(), SBRD.data(), LIK.data(), EU.data(), EV.data(),
                EUU.data(), EVV.data(), o.flag, nthreads);
  } catch (const std::bad_alloc&) {
    o.thrown = true;
  }
  disarm();
  o.console = testing::internal::GetCapturedStdout();
  return o;
}

TEST(EngineAllocation, FailureInWorkerThreadsReachesTheCaller) {
  g_main_thread = std::this_thread::get_id();
  Shape s;
  s.NS = 300;
  s.max_curves = 3;
  s.max_obs = 20;
  s.NQ = 6;
  for (bool reduced : {false, true}) {
    const EngineCase c = random_case(s, 99, reduced);
    const Outcome o = call_engine(c, reduced, 4, [] { g_fail_off_main = true; },
                                  [] { g_fail_off_main = false; });
    EXPECT_TRUE(o.thrown) << (reduced ? "reduced" : "full");
    EXPECT_EQ(o.console, "") << "no console line from a call that failed";
  }
}

TEST(EngineAllocation, EveryAllocationOfTheCallingThreadMayFail) {
  g_main_thread = std::this_thread::get_id();
  Shape s;
  s.NS = 4;
  const EngineCase c = random_case(s, 5, false);
  int failures = 0;
  for (long k = 0;; ++k) {
    const Outcome o = call_engine(c, false, 1, [k] { g_countdown = k; }, [] { g_countdown = -1; });
    if (!o.thrown) {
      EXPECT_EQ(o.flag, 0) << "k=" << k;
      break;
    }
    EXPECT_EQ(o.console, "") << "k=" << k;
    ++failures;
    ASSERT_LT(k, 100000) << "the call never completes";
  }
  EXPECT_GT(failures, 5);
}

}  // namespace
}  // namespace qs::test

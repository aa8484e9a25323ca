// The scratch a call reserves for itself (engine_scratch, what engine_run compares with the
// memory it can be given) bounds the heap the call really takes, and is not far above it: an
// array left out of the estimate could get the process killed, a gross overestimate would
// refuse calls that fit. This executable replaces the global operator new to follow the live
// heap bytes and their peak.

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "engine_case.h"

namespace {

std::atomic<std::size_t> g_live{0}, g_peak{0};
constexpr std::size_t kHeader = 16;  // keeps the block aligned as malloc aligns

void* allocate(std::size_t n) {
  void* block = std::malloc(n + kHeader);
  if (block == nullptr) throw std::bad_alloc();
  *static_cast<std::size_t*>(block) = n;
  const std::size_t live = g_live.fetch_add(n) + n;
  std::size_t peak = g_peak.load();
  while (live > peak && !g_peak.compare_exchange_weak(peak, live)) {
  }
  return static_cast<char*>(block) + kHeader;
}

[[gnu::noinline]] void release(void* p) noexcept {
  if (p == nullptr) return;
  void* block = static_cast<char*>(p) - kHeader;
  g_live.fetch_sub(*static_cast<std::size_t*>(block));
  std::free(block);
}

}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { release(p); }
void operator delete[](void* p) noexcept { release(p); }
void operator delete(void* p, std::size_t) noexcept { release(p); }
void operator delete[](void* p, std::size_t) noexcept { release(p); }

namespace qs::test {
namespace {

struct ScratchCase {
  const char* name;
  Shape shape;
  bool reduced;
  int nthreads;
};

Shape with(Shape s, void (*edit)(Shape&)) {
  edit(s);
  return s;
}

const ScratchCase kCases[] = {
    {"pair_tables_shared_fit",
     with({},
          [](Shape& s) {
            s.NQ = 40;
            s.NS = 2;
            s.KC = s.KD = 0;
          }),
     false, 1},
    {"pair_tables_per_pair_fit",
     with({},
          [](Shape& s) {
            s.NQ = 40;
            s.NS = 2;
          }),
     false, 1},
    {"reduced",
     with({},
          [](Shape& s) {
            s.NQ = 30;
            s.NS = 3;
          }),
     true, 1},
    {"likelihoods_of_many_curves",
     with({},
          [](Shape& s) {
            s.NQ = 12;
            s.NS = 2;
            s.max_curves = 400;
            s.max_obs = 3;
          }),
     false, 1},
    {"many_chunks_four_threads",
     with({},
          [](Shape& s) {
            s.NQ = 8;
            s.NS = 300;
            s.max_curves = 4;
            s.max_obs = 30;
          }),
     false, 4},
};

void PrintTo(const ScratchCase& c, std::ostream* os) { *os << c.name; }

std::size_t sz(int n) { return n > 0 ? std::size_t(n) : 0; }

class EngineScratchBound : public testing::TestWithParam<ScratchCase> {};

TEST_P(EngineScratchBound, EstimateBoundsTheHeapOfTheCall) {
  const ScratchCase& sc = GetParam();
  const EngineCase c = random_case(sc.shape, 77, sc.reduced);
  const int ru = sc.reduced ? c.NTH : c.RU, rv = sc.reduced ? c.NTH : c.RV;
  const int kc = sc.reduced ? 0 : c.KC, kd = sc.reduced ? 0 : c.KD;
  const EngineInput in = engine_input(c);
  const std::size_t nm = sz(c.NM), ns = sz(c.NS), ncv = sz(c.NCV);
  std::vector<double> SUU(sz(ru * ru)), SVV(sz(rv * rv)), SBB(nm * nm), SBX(nm), SRSS(1),
      SBBC(nm * nm * sz(kc)), SBRC(nm * sz(kc)), SBBD(nm * nm * sz(kd)), SBRD(nm * sz(kd)), LIK(ns),
      EU(ns * sz(ru)), EV(ncv * sz(rv)), EUU(sz(ru * ru) * ns), EVV(sz(rv * rv) * ncv);
  const EngineOutput out{.SUU = SUU.data(),
                         .SVV = SVV.data(),
                         .SBB = SBB.data(),
                         .SBX = SBX.data(),
                         .SRSS = SRSS.data(),
                         .SBBC = SBBC.data(),
                         .SBRC = SBRC.data(),
                         .SBBD = SBBD.data(),
                         .SBRD = SBRD.data(),
                         .LIK = LIK.data(),
                         .EU = EU.data(),
                         .EV = EV.data(),
                         .EUU = EUU.data(),
                         .EVV = EVV.data()};
  const EngineScratch scratch = engine_scratch(in, sc.nthreads);
  const double reserved = scratch.need.total(scratch.workers);
  // Outside the estimate: the layout of the subjects and curves and the plan (proportional to
  // the input), the threads and a few small vectors.
  const double beside = 64.0 * double(ns + ncv) + 256.0 * 1024;

  const std::size_t before = g_live.load();
  g_peak.store(before);
  ASSERT_EQ(engine_run(in, out, sc.nthreads, ConsoleLines::quiet), EngineStatus::ok) << sc.name;
  const double used = double(g_peak.load() - before);
  EXPECT_LE(used, reserved + beside) << sc.name << ": the call took more than it reserved";
  EXPECT_GE(used, 0.4 * reserved) << sc.name << ": reserved " << reserved << " bytes, used "
                                  << used;
}

INSTANTIATE_TEST_SUITE_P(Shapes, EngineScratchBound, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ScratchCase>& info) {
                           return std::string(info.param.name);
                         });

// Many curves of one observation each: the chunks are cut by their curves, so what a worker
// holds per curve and node pair (weights, sums of squares, the cut's marks) stays a few MB
// however much work the data holds (a chunk of its share of the work would hold ~50 MB).
TEST(EngineScratch, ChunksOfManyShortCurvesKeepAWorkerSmall) {
  Shape shape;
  shape.NQ = 16;
  shape.NS = 1000;
  shape.min_curves = shape.max_curves = 200;
  shape.min_obs = shape.max_obs = 1;
  shape.fractional_counts = false;
  const EngineCase c = random_case(shape, 5, false);
  const EngineScratch scratch = engine_scratch(engine_input(c), 1);
  EXPECT_LE(scratch.need.per_worker, 8.0 * 1024 * 1024);
}

}  // namespace
}  // namespace qs::test

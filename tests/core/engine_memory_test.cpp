// Calls whose scratch exceeds what the machine can give end in std::bad_alloc before they
// touch it, with no address-space cap: the resident memory of the process does not grow; a call
// for which only its threads' scratch does not fit runs on fewer threads, with the same outputs.
// Each call runs in a forked child whose resident memory the parent polls: past kRssCap the
// child is killed and the test fails (a regression must not take the machine's memory), and a
// child that does not finish within kTimeLimit is killed too (a hang fails instead of blocking).

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/memory_budget.h"
#include "core/quadstats.h"
#include "core/quadstats0.h"
#include "memory_watchdog.h"
#include "sanitizer_build.h"

namespace qs::test {
namespace {

constexpr std::uint64_t kRssCap = std::uint64_t(1) << 30;
constexpr std::chrono::milliseconds kTimeLimit = std::chrono::seconds(60);
constexpr std::uint64_t kRssGrowthBound = std::uint64_t(32) << 20;

ChildOutcome guarded(const std::function<int()>& body) {
  return run_guarded(body, kRssCap, kTimeLimit);
}

// One call's shape: NQ nodes of NTH warping rows, NS subjects of `curves` curves of one
// observation each; NQ = 0 or curves = 0 are set from the memory this machine can give, so
// that the call needs about 1.5 times that with no single array larger than it (each array
// alone would be granted, and filled, under overcommit).
struct HugeCase {
  const char* name;
  bool reduced;
  int NQ, NTH, NS, curves, nthreads;
};

const HugeCase kHuge[] = {
    // 2^31 node pairs: their tables alone would take about 10 TB
    {"pair_tables_full", false, 46340, 1, 1, 1, 1},
    {"pair_tables_reduced", true, 46340, 1, 1, 1, 1},
    {"pair_tables_all_threads", false, 46340, 1, 1, 1, 0},
    // pair tables of 1.5 times the room (fitted values per pair, about 9 KB a pair)
    {"pair_tables_over_the_room", false, 0, 1, 1, 1, 1},
    // the tables fit (90000 pairs), one thread's likelihoods (16 bytes per curve and pair) do not
    {"one_thread_scratch_over_the_room", false, 300, 2, 1, 0, 1},
};

HugeCase sized_for_this_machine(HugeCase hc) {
  const double room = double(available_memory());
  if (hc.NQ == 0) hc.NQ = int(std::sqrt(1.5 * room / 9064.0)) + 1;
  if (hc.curves == 0) hc.curves = int(1.5 * room / (16.0 * hc.NQ * hc.NQ)) + 1;
  return hc;
}

void PrintTo(const HugeCase& c, std::ostream* os) { *os << c.name; }

// The inputs and outputs of a call of that shape (the full model with KC = KD = 1, the reduced
// model without amplitude terms); the observation times spread over the range.
struct Problem {
  HugeCase hc;
  int KC, KD, NK = 2, OR = 4, NM = NK + OR, RU, RV, NCV;
  std::vector<double> T, X, RNG = {0.0, 1.0}, THETA0, U, V, M, C, D, NU, J;
  std::vector<double> SUU, SVV, SBB, SBX, SRSS, SBBC, SBRC, SBBD, SBRD, LIK, EU, EV, EUU, EVV;

  explicit Problem(const HugeCase& c)
      : hc(c),
        KC(c.reduced ? 0 : 1),
        KD(c.reduced ? 0 : 1),
        RU(c.NTH + KC),
        RV(c.NTH + KD),
        NCV(c.NS * c.curves) {
    const std::size_t nq = std::size_t(c.NQ), ncv = std::size_t(NCV), ns = std::size_t(c.NS);
    const std::size_t nm = std::size_t(NM), ru = std::size_t(RU), rv = std::size_t(RV);
    T.resize(ncv);
    for (std::size_t i = 0; i < ncv; ++i) T[i] = double(i % 97) / 97.0;
    X.assign(ncv, 1.0);
    THETA0.assign(std::size_t(c.NTH), 0.0);
    U.assign(ru * nq, 0.01);
    V.assign(rv * nq, -0.01);
    for (std::size_t n = 0; n < nq; ++n) U[n * ru] = V[n * rv] = 0.02 * double(n % 7) - 0.06;
    M.assign(nm, 1.0);
    C.assign(nm * std::size_t(KC), 0.1);
    D.assign(nm * std::size_t(KD), 0.1);
    NU.assign(ncv, 1.0);
    J.assign(ns, double(c.curves));
    SUU.resize(ru * ru), SVV.resize(rv * rv), SBB.resize(nm * nm), SBX.resize(nm), SRSS.resize(1);
    SBBC.resize(nm * nm), SBRC.resize(nm), SBBD.resize(nm * nm), SBRD.resize(nm);
    LIK.resize(ns), EU.resize(ns * ru), EV.resize(ncv * rv), EUU.resize(ru * ru * ns);
    EVV.resize(rv * rv * ncv);
  }

  // One call through the C++ entry of its model; the flag it returned.
  int call(int nthreads) {
    int flag = -1;
    if (hc.reduced)
      quadstats0(T.data(), X.data(), RNG.data(), NK, OR, U.data(), V.data(), THETA0.data(),
                 M.data(), 1.0, NU.data(), J.data(), hc.NS, NCV, NCV, hc.NQ, hc.NQ * hc.NQ, hc.NTH,
                 NM, SUU.data(), SVV.data(), SBB.data(), SBX.data(), SRSS.data(), LIK.data(),
                 EU.data(), EV.data(), EUU.data(), EVV.data(), flag, nthreads, ConsoleLines::quiet);
    else
      quadstats(T.data(), X.data(), RNG.data(), NK, OR, U.data(), V.data(), THETA0.data(), M.data(),
                C.data(), D.data(), 1.0, NU.data(), J.data(), hc.NS, NCV, NCV, hc.NQ, hc.NQ * hc.NQ,
                KC, KD, hc.NTH, NM, RU, RV, SUU.data(), SVV.data(), SBB.data(), SBX.data(),
                SRSS.data(), SBBC.data(), SBRC.data(), SBBD.data(), SBRD.data(), LIK.data(),
                EU.data(), EV.data(), EUU.data(), EVV.data(), flag, nthreads, ConsoleLines::quiet);
    return flag;
  }

  // The same call as the engine takes it.
  EngineInput engine_input() const {
    return EngineInput{.T = T.data(),
                       .X = X.data(),
                       .RNG = RNG.data(),
                       .NK = NK,
                       .OR = OR,
                       .U = {.data = U.data(), .ld = RU, .rows = RU, .cols = hc.NQ},
                       .V = {.data = V.data(), .ld = RV, .rows = RV, .cols = hc.NQ},
                       .THETA0 = THETA0.data(),
                       .M = M.data(),
                       .C = C.data(),
                       .D = D.data(),
                       .SE = 1.0,
                       .NU = NU.data(),
                       .J = J.data(),
                       .NS = hc.NS,
                       .NCV = NCV,
                       .NT = NCV,
                       .KC = KC,
                       .KD = KD,
                       .NTH = hc.NTH,
                       .NM = NM};
  }

  // Every output, in order, as one vector (for bitwise comparison).
  std::vector<double> outputs() const {
    std::vector<double> all;
    for (const std::vector<double>* v :
         {&SUU, &SVV, &SBB, &SBX, &SRSS, &SBBC, &SBRC, &SBBD, &SBRD, &LIK, &EU, &EV, &EUU, &EVV})
      all.insert(all.end(), v->begin(), v->end());
    return all;
  }
};

// In the child: 0 when the call threw std::bad_alloc and the resident memory stayed within
// kRssGrowthBound; 1 no exception, 2 the memory grew, 3 another exception.
int call_and_expect_bad_alloc(const HugeCase& hc) {
  Problem p(hc);
  const std::uint64_t before = resident_bytes("self");
  try {
    p.call(hc.nthreads);
    return 1;
  } catch (const std::bad_alloc&) {
  } catch (...) {
    return 3;
  }
  const std::uint64_t after = resident_bytes("self");
  return after > before + kRssGrowthBound ? 2 : 0;
}

class EngineMemory : public testing::TestWithParam<HugeCase> {};

TEST_P(EngineMemory, MoreScratchThanTheMachineHasIsBadAllocWithoutGrowing) {
  const HugeCase hc = sized_for_this_machine(GetParam());
  const ChildOutcome o = guarded([&] { return call_and_expect_bad_alloc(hc); });
  ASSERT_FALSE(o.fork_failed);
  EXPECT_FALSE(o.killed_for_memory) << hc.name << ": resident memory passed 1 GB";
  EXPECT_FALSE(o.killed_for_time) << hc.name << ": the call did not return";
  EXPECT_EQ(o.exit_code, 0) << hc.name << " NQ " << hc.NQ << " curves " << hc.curves
                            << " (1: no std::bad_alloc, 2: memory grew, 3: other "
                            << "exception); peak resident " << (o.peak_rss >> 20) << " MB";
}

INSTANTIATE_TEST_SUITE_P(Calls, EngineMemory, testing::ValuesIn(kHuge),
                         [](const testing::TestParamInfo<HugeCase>& info) {
                           return std::string(info.param.name);
                         });

#ifndef QS_UNDER_SANITIZER
// Four subjects of 12500 one-observation curves, NQ = 16: four chunks of about 51 MB of
// likelihoods each. Asked for four threads under an address-space limit with room for the
// shared scratch and one and three quarter threads' scratch, the call runs on one thread (four
// would fail to allocate; the thread stacks alone would not fit) and returns the outputs of
// an unlimited one-thread call bit for bit.
const HugeCase kFourChunks = {"four_chunks", false, 16, 1, 4, 12500, 4};

// In the child: 0 on success; 1 the shape does not ask for what it should, 2 the limit could not
// be set, 3 the limited call threw, 4 its outputs differ, 5 a flag was raised.
int call_with_room_for_one_thread() {
  Problem p(kFourChunks);
  if (p.call(1) != 0) return 5;
  const std::vector<double> alone = p.outputs();
  const EngineScratch scratch = engine_scratch(p.engine_input(), kFourChunks.nthreads);
  const double room = scratch.need.shared + 1.75 * scratch.need.per_worker;
  if (scratch.workers != 4 || scratch.need.per_worker < 32e6 ||
      affordable_workers(scratch.need, 4, std::uint64_t(room)) != 1)
    return 1;
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = virtual_bytes() + rlim_t(room);
  if (setrlimit(RLIMIT_AS, &cap) != 0) return 2;
  std::fill(p.LIK.begin(), p.LIK.end(), -1.0);
  try {
    if (p.call(kFourChunks.nthreads) != 0) return 5;
  } catch (...) {
    return 3;
  }
  const std::vector<double> limited = p.outputs();
  return std::memcmp(alone.data(), limited.data(), alone.size() * sizeof(double)) == 0 ? 0 : 4;
}
#endif

TEST(EngineMemory, RoomForFewerThreadsThanAskedRunsOnFewerWithTheSameOutputs) {
#ifdef QS_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizer runtime reserves address space of its own";
#else
  const ChildOutcome o = guarded(call_with_room_for_one_thread);
  ASSERT_FALSE(o.fork_failed);
  EXPECT_FALSE(o.killed_for_memory) << "resident memory passed 1 GB";
  EXPECT_FALSE(o.killed_for_time) << "the call did not return";
  EXPECT_EQ(o.exit_code, 0) << "(1: the shape does not ask for four threads' scratch, 2: no "
                            << "limit, 3: the limited call threw, 4: outputs differ, 5: flag)";
#endif
}

}  // namespace
}  // namespace qs::test

// Calls whose scratch exceeds what the machine can give end in std::bad_alloc before they
// touch it, with no address-space cap: the resident memory of the process does not grow. Each
// call runs in a forked child whose resident memory the parent polls: past kRssCap the child
// is killed and the test fails (a regression must not take the machine's memory), and a child
// that does not finish within kTimeLimit is killed too (a hang fails instead of blocking).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "core/memory_budget.h"
#include "core/quadstats.h"
#include "core/quadstats0.h"

namespace qs::test {
namespace {

constexpr std::uint64_t kRssCap = std::uint64_t(1) << 30;
constexpr auto kTimeLimit = std::chrono::seconds(60);
constexpr std::uint64_t kRssGrowthBound = std::uint64_t(32) << 20;

// VmRSS of a process in bytes (0 when unreadable).
std::uint64_t rss_of(const std::string& pid) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("VmRSS:", 0) == 0) return std::stoull(line.substr(6)) * 1024;
  return 0;
}

struct ChildOutcome {
  int exit_code = -1;  // -1: killed
  bool killed_for_memory = false;
  bool killed_for_time = false;
  std::uint64_t peak_rss = 0;
};

// Runs body() in a forked child (its return value is the exit code) under the watchdog.
ChildOutcome run_guarded(const std::function<int()>& body) {
  ChildOutcome o;
  const pid_t pid = fork();
  if (pid == 0) _exit(body());
  if (pid < 0) {
    ADD_FAILURE() << "fork failed";
    return o;
  }
  const std::string id = std::to_string(pid);
  const auto start = std::chrono::steady_clock::now();
  int status = 0;
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const std::uint64_t rss = rss_of(id);
    o.peak_rss = rss > o.peak_rss ? rss : o.peak_rss;
    if (rss > kRssCap) o.killed_for_memory = true;
    if (std::chrono::steady_clock::now() - start > kTimeLimit) o.killed_for_time = true;
    if (o.killed_for_memory || o.killed_for_time) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      return o;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  if (WIFEXITED(status)) o.exit_code = WEXITSTATUS(status);
  return o;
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

// In the child: 0 when the call threw std::bad_alloc and the resident memory stayed within
// kRssGrowthBound; 1 no exception, 2 the memory grew, 3 another exception.
int call_and_expect_bad_alloc(const HugeCase& hc) {
  const std::size_t nq = std::size_t(hc.NQ), nth = std::size_t(hc.NTH);
  const std::size_t ncv = std::size_t(hc.NS) * std::size_t(hc.curves);
  const int KC = hc.reduced ? 0 : 1, KD = hc.reduced ? 0 : 1;
  const std::size_t ru = nth + std::size_t(KC), rv = nth + std::size_t(KD);
  const int NK = 2, OR = 4, NM = NK + OR;
  std::vector<double> T(ncv, 0.5), X(ncv, 1.0), RNG = {0.0, 1.0}, THETA0(nth, 0.0);
  std::vector<double> U(ru * nq, 0.01), V(rv * nq, -0.01), M(std::size_t(NM), 1.0);
  std::vector<double> C(std::size_t(NM * KC), 0.1), D(std::size_t(NM * KD), 0.1);
  std::vector<double> NU(ncv, 1.0), J(std::size_t(hc.NS), double(hc.curves));
  const std::size_t nm = std::size_t(NM), ns = std::size_t(hc.NS);
  std::vector<double> SUU(ru * ru), SVV(rv * rv), SBB(nm * nm), SBX(nm), SRSS(1), SBBC(nm * nm),
      SBRC(nm), SBBD(nm * nm), SBRD(nm), LIK(ns), EU(ns * ru), EV(ncv * rv), EUU(ru * ru * ns),
      EVV(rv * rv * ncv);
  const std::uint64_t before = rss_of("self");
  int flag = -1;
  int code = 1;
  try {
    if (hc.reduced)
      quadstats0(T.data(), X.data(), RNG.data(), NK, OR, U.data(), V.data(), THETA0.data(),
                 M.data(), 1.0, NU.data(), J.data(), hc.NS, int(ncv), int(ncv), hc.NQ,
                 hc.NQ * hc.NQ, hc.NTH, NM, SUU.data(), SVV.data(), SBB.data(), SBX.data(),
                 SRSS.data(), LIK.data(), EU.data(), EV.data(), EUU.data(), EVV.data(), flag,
                 hc.nthreads, ConsoleLines::quiet);
    else
      quadstats(T.data(), X.data(), RNG.data(), NK, OR, U.data(), V.data(), THETA0.data(), M.data(),
                C.data(), D.data(), 1.0, NU.data(), J.data(), hc.NS, int(ncv), int(ncv), hc.NQ,
                hc.NQ * hc.NQ, KC, KD, hc.NTH, NM, int(ru), int(rv), SUU.data(), SVV.data(),
                SBB.data(), SBX.data(), SRSS.data(), SBBC.data(), SBRC.data(), SBBD.data(),
                SBRD.data(), LIK.data(), EU.data(), EV.data(), EUU.data(), EVV.data(), flag,
                hc.nthreads, ConsoleLines::quiet);
  } catch (const std::bad_alloc&) {
    code = 0;
  } catch (...) {
    return 3;
  }
  if (code != 0) return code;
  const std::uint64_t after = rss_of("self");
  return after > before + kRssGrowthBound ? 2 : 0;
}

class EngineMemory : public testing::TestWithParam<HugeCase> {};

TEST_P(EngineMemory, MoreScratchThanTheMachineHasIsBadAllocWithoutGrowing) {
  const HugeCase hc = sized_for_this_machine(GetParam());
  const ChildOutcome o = run_guarded([&] { return call_and_expect_bad_alloc(hc); });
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

}  // namespace
}  // namespace qs::test

// Memory exhaustion inside the core: a call whose counts fit 32 bits but whose node-pair tables
// could never be allocated (NQ = 46340). Without a limit on the address space, the core's own
// check refuses it before it allocates anything: the module's out-of-memory error, the resident
// memory unchanged (in a child process under a resident-memory watchdog, so that a regression
// fails the test instead of taking the machine's memory). Under a capped address space the
// same call fails the same way, nothing is left allocated and the process goes on working.
// (Sanitizer runtimes reserve address space of their own and report a failed allocation
// themselves, so the capped test is skipped in sanitizer builds.)

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"
#include "memory_watchdog.h"
#include "sanitizer_build.h"

namespace qs::fixture {
namespace {

using host::make_double;
using host::make_row;
using host::make_scalar;
using test::ChildOutcome;
using test::resident_bytes;
using test::run_guarded;
using test::virtual_bytes;

constexpr std::uint64_t kRssCap = std::uint64_t(1) << 30;
constexpr std::chrono::milliseconds kTimeLimit = std::chrono::seconds(60);
constexpr std::uint64_t kRssGrowthBound = std::uint64_t(32) << 20;

// NQ = 46340 subject and curve nodes (NQ^2 = 2147395600 fits 32 bits), NTH = 1, one curve
// of one observation: the inputs are two 1 x 46340 node matrices, the tables of the node
// pairs would take about 10 TB.
Inputs huge_grid_inputs(const Module& m) {
  const std::size_t nq = 46340;
  Inputs in;
  in.push_back(make_scalar(0.5));  // T
  in.push_back(make_scalar(1));    // X
  in.push_back(make_row({0, 1}));
  in.push_back(make_double(1, 0));  // NK = 0
  in.push_back(make_scalar(0));     // OR = 1
  in.push_back(make_double(1, nq, std::vector<double>(nq, 0.0)));
  in.push_back(make_double(1, nq, std::vector<double>(nq, 0.0)));
  in.push_back(make_scalar(0));  // THETA0
  in.push_back(make_scalar(1));  // M
  if (m.full()) {
    in.push_back(make_double(1, 0));
    in.push_back(make_double(1, 0));
  }
  in.push_back(make_scalar(1));  // SE
  in.push_back(make_scalar(1));  // NU
  in.push_back(make_scalar(1));  // J
  return in;
}

// 0 when the call ended in the module's out-of-memory error with its text, created nothing
// and left nothing allocated; 1 another outcome, 2 arrays left.
int refused_as_out_of_memory(const Module& m, const Inputs& in) {
  const std::size_t live = host::live_array_count();
  const Outcome o = call(m, in);
  const std::string text =
      std::string("Out of memory: ") + m.desc->name + " could not allocate its scratch arrays.";
  if (!o.r.host_error || o.r.id != m.id("outOfMemory") || o.r.text != text) {
    std::fprintf(stderr, "%s: [%s] %s\n", m.name(), o.r.id.c_str(), o.r.text.c_str());
    return 1;
  }
  return o.r.created != 0 || host::live_array_count() != live ? 2 : 0;
}

// In the child, no limit on the address space: 0 when the call was refused (as above) and the
// resident memory stayed within kRssGrowthBound; 3 it grew.
int refused_without_a_cap(const Module& m) {
  const Inputs in = huge_grid_inputs(m);
  const std::uint64_t before = resident_bytes("self");
  if (const int bad = refused_as_out_of_memory(m, in)) return bad;
  return resident_bytes("self") > before + kRssGrowthBound ? 3 : 0;
}

TEST(ScratchExhaustion, RefusedBeforeAnythingIsTouchedWithoutAnAddressSpaceCap) {
  for (const Module* m : all_modules()) {
    const ChildOutcome o =
        run_guarded([&] { return refused_without_a_cap(*m); }, kRssCap, kTimeLimit);
    ASSERT_FALSE(o.fork_failed);
    EXPECT_FALSE(o.killed_for_memory) << m->name() << ": resident memory passed 1 GB";
    EXPECT_FALSE(o.killed_for_time) << m->name() << ": the call did not return";
    EXPECT_EQ(o.exit_code, 0) << m->name() << " (1: another outcome, 2: arrays left, 3: the "
                              << "resident memory grew); peak resident " << (o.peak_rss >> 20)
                              << " MB";
  }
}

#ifndef QS_UNDER_SANITIZER
// In the child, under a cap of 1 GB above the present address space: 0 when the call was
// refused (as above) and a normal call works afterwards; 4 no cap, 5 the normal call failed.
int exhaust_then_recover(const Module& m) {
  const Inputs in = huge_grid_inputs(m);
  const Inputs normal = base_inputs(m);
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = virtual_bytes() + (std::uint64_t{1} << 30);
  if (setrlimit(RLIMIT_AS, &cap) != 0) return 4;
  if (const int bad = refused_as_out_of_memory(m, in)) return bad;
  const Outcome after = call(m, normal);
  return after.r.ok ? 0 : 5;
}
#endif

TEST(ScratchExhaustion, OutOfMemoryErrorAndTheProcessGoesOn) {
#ifdef QS_UNDER_SANITIZER
  GTEST_SKIP() << "the sanitizer runtime handles failed allocations itself";
#else
  testing::FLAGS_gtest_death_test_style = "threadsafe";
  for (const Module* m : natural_modules()) {
    EXPECT_EXIT(std::exit(exhaust_then_recover(*m)), testing::ExitedWithCode(0), "") << m->name();
  }
#endif
}

}  // namespace
}  // namespace qs::fixture

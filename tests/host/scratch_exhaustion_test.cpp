// Memory exhaustion inside the core: a call whose counts fit 32 bits but whose node-pair tables
// cannot be allocated. Run in a child process whose address space is capped, so that nothing
// can take the machine's memory even if the core's own check before it allocates failed. The call
// must end in the module's out-of-memory error with nothing left allocated, and the process
// must go on working. (Sanitizer runtimes reserve address space of their own and report a
// failed allocation themselves, so the test is skipped in sanitizer builds.)

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define QS_UNDER_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define QS_UNDER_SANITIZER 1
#endif
#endif

namespace qs::fixture {
namespace {

#ifndef QS_UNDER_SANITIZER
using host::make_double;
using host::make_row;
using host::make_scalar;

// Address space of this process in bytes (VmSize).
std::size_t address_space() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoull(line.substr(7)) * 1024;
  }
  return 0;
}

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

// In the child: 0 when the call failed as it should and a normal call works afterwards.
int exhaust_then_recover(const Module& m) {
  const Inputs in = huge_grid_inputs(m);
  const Inputs normal = base_inputs(m);
  rlimit cap{};
  cap.rlim_cur = cap.rlim_max = address_space() + (std::size_t{1} << 30);
  if (setrlimit(RLIMIT_AS, &cap) != 0) return 10;
  const std::size_t live = host::live_array_count();
  const Outcome o = call(m, in);
  if (!o.r.host_error || o.r.id != m.id("outOfMemory")) {
    std::fprintf(stderr, "%s: [%s] %s\n", m.name(), o.r.id.c_str(), o.r.text.c_str());
    return 1;
  }
  if (o.r.created != 0 || host::live_array_count() != live) return 2;
  const Outcome after = call(m, normal);
  if (!after.r.ok) return 3;
  return 0;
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

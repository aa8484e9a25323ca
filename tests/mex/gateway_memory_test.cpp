// Scratch memory that cannot be obtained: the core's std::bad_alloc becomes the host error
// "Out of memory: ..." raised after the core's memory and the outputs are released; never a
// crash, never an escaping exception.
//
// This executable replaces the global operator new with one that fails every request of at least
// a threshold while the threshold is set (test-local state, nothing else uses it).

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "gateway_fixture.h"
#include "host_arrays.h"
#include "host_call.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_mex.h"

namespace {
std::atomic<std::size_t> g_fail_from{std::numeric_limits<std::size_t>::max()};

void* allocate(std::size_t n) {
  if (n >= g_fail_from.load(std::memory_order_relaxed)) throw std::bad_alloc();
  if (void* p = std::malloc(n == 0 ? 1 : n)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qs::gwtest {
namespace {

// While alive, every allocation of at least `bytes` fails.
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t bytes) { g_fail_from.store(bytes); }
  ~FailLargeAllocations() { g_fail_from.store(std::numeric_limits<std::size_t>::max()); }
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

constexpr std::size_t kNodes = 1000;  // NQ^2 = 10^6 node pairs of 2 knots: 16 MB of knot rows

std::vector<double> small_nodes(std::size_t rows) {
  std::vector<double> v(rows * kNodes);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.01 * static_cast<double>(i % 7) - 0.03;
  return v;
}

void expect_out_of_memory(const host::CallResult& r, const std::string& text,
                          const std::string& id) {
  EXPECT_TRUE(r.host_error) << (r.foreign_exception ? "foreign exception: " + r.text : r.text);
  EXPECT_EQ(r.text, text);
  EXPECT_EQ(r.id, id);
  EXPECT_EQ(r.created, 0u) << "arrays of the call alive when the error was raised";
  EXPECT_EQ(r.inputs_modified, 0u);
}

// No subject: the set-up still transforms the grid of NQ^2 node-pair knot rows.
TEST(ReducedGateway, ScratchThatCannotBeAllocatedIsAHostError) {
  const auto inputs = build(reduced_specs(), {{R_U, dbl(2, kNodes, small_nodes(2))},
                                              {R_V, dbl(2, kNodes, small_nodes(2))},
                                              {R_NU, dbl(0, 0)},
                                              {R_J, dbl(0, 0)}});
  const std::size_t live = host::live_array_count();
  host::CallResult r;
  {
    FailLargeAllocations fail(8u << 20);
    r = call(quadstats0_mex::mexfunction, inputs, 10);
  }
  expect_out_of_memory(r, "Out of memory: QUADSTATS0 could not allocate its scratch arrays.",
                       "quadstats0:outOfMemory");
  EXPECT_EQ(host::live_array_count(), live);

  // The same call with memory to spare succeeds: the failure came from the allocation.
  const host::CallResult ok = call(quadstats0_mex::mexfunction, inputs, 10);
  EXPECT_TRUE(ok.ok) << ok.text;
}

TEST(FullGateway, ScratchThatCannotBeAllocatedIsAHostError) {
  const auto inputs = build(full_specs(), {{F_U, dbl(4, kNodes, small_nodes(4))},
                                           {F_V, dbl(4, kNodes, small_nodes(4))},
                                           {F_NU, dbl(0, 0)},
                                           {F_J, dbl(0, 0)}});
  const std::size_t live = host::live_array_count();
  host::CallResult r;
  {
    FailLargeAllocations fail(8u << 20);
    r = call(quadstats_mex::mexfunction, inputs, 14);
  }
  expect_out_of_memory(r, "Out of memory: QUADSTATS could not allocate its scratch arrays.",
                       "quadstats:outOfMemory");
  EXPECT_EQ(host::live_array_count(), live);

  const host::CallResult ok = call(quadstats_mex::mexfunction, inputs, 14);
  EXPECT_TRUE(ok.ok) << ok.text;
}

}  // namespace
}  // namespace qs::gwtest

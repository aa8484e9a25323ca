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

namespace qs::fixture {
namespace {

// While alive, every allocation of at least `bytes` fails.
class FailLargeAllocations {
 public:
  explicit FailLargeAllocations(std::size_t bytes) { g_fail_from.store(bytes); }
  ~FailLargeAllocations() { g_fail_from.store(std::numeric_limits<std::size_t>::max()); }
  FailLargeAllocations(const FailLargeAllocations&) = delete;
  FailLargeAllocations& operator=(const FailLargeAllocations&) = delete;
};

// NQ^2 = 400 node pairs: their tabulated warpings take 1.6 MB, in one allocation.
constexpr std::size_t kNodes = 20;
constexpr std::size_t kLargeAllocation = 1u << 20;

host::ArrayDesc small_nodes(std::size_t rows) {
  std::vector<double> v(rows * kNodes);
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = 0.01 * static_cast<double>(i % 7) - 0.03;
  return dbl(rows, kNodes, v);
}

class GatewayMemory : public testing::TestWithParam<const Module*> {};

// One subject of one curve with one observation: the call builds the tables of all NQ^2 pairs.
TEST_P(GatewayMemory, ScratchThatCannotBeAllocatedIsAHostError) {
  const Module& m = *GetParam();
  const std::size_t rows = m.full() ? 3 : 2;
  const Inputs inputs = inputs_with(
      m,
      {{"U", small_nodes(rows)}, {"V", small_nodes(rows)}, {"NU", row({1.0})}, {"J", row({1.0})}});
  const std::size_t live = host::live_array_count();
  Outcome o;
  {
    FailLargeAllocations fail(kLargeAllocation);
    o = call(m, inputs);
  }
  EXPECT_TRUE(o.r.host_error) << (o.r.foreign_exception ? "foreign exception: " + o.r.text
                                                        : o.r.text);
  EXPECT_EQ(o.r.text, std::string("Out of memory: ") + m.desc->name +
                          " could not allocate its scratch arrays.");
  EXPECT_EQ(o.r.id, m.id("outOfMemory"));
  EXPECT_EQ(o.r.created, 0u) << "arrays of the call alive when the error was raised";
  EXPECT_EQ(o.r.inputs_modified, 0u);
  EXPECT_EQ(host::live_array_count(), live);

  // The same call with memory to spare succeeds: the failure came from the allocation.
  const Outcome ok = call(m, inputs);
  EXPECT_TRUE(ok.r.ok) << ok.r.text;
}

INSTANTIATE_TEST_SUITE_P(Modules, GatewayMemory, testing::ValuesIn(all_modules()),
                         module_param_name);

}  // namespace
}  // namespace qs::fixture

// Test-only switch of the likelihood kernel: with QS_TEST_KERNEL set to "scalar" or to the
// name of a vector kernel ("AVX2", "AVX3", ...), every engine call of this test program runs
// that kernel (Highway's own test hook limits the instruction sets the kernel choice sees). A
// kernel this machine cannot run skips every test.

#include <gtest/gtest.h>
#include <hwy/targets.h>

#include <cstdlib>
#include <string>

#include "core/likelihood_kernel.h"

namespace qs::test {
namespace {

class KernelSwitch : public testing::Environment {
 public:
  void SetUp() override {
    const char* name = std::getenv("QS_TEST_KERNEL");
    if (name == nullptr || *name == '\0') return;
    const std::string wanted = name;
    std::int64_t target = 0;
    for (const LikelihoodKernel& k : likelihood_kernels())
      if (wanted == k.name) target = k.vector() ? k.target : HWY_SCALAR;
    if (target == 0) GTEST_SKIP() << "kernel " << wanted << " does not run on this machine";
    hwy::SetSupportedTargetsForTest(target);
    ASSERT_EQ(std::string(best_likelihood_kernel().name), wanted) << "the switch must take effect";
  }
  void TearDown() override { hwy::SetSupportedTargetsForTest(0); }
};

[[maybe_unused]] testing::Environment* const kSwitch =
    testing::AddGlobalTestEnvironment(new KernelSwitch);

}  // namespace
}  // namespace qs::test

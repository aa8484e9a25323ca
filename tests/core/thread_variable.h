#pragma once
// A test fixture for tests of the thread count: each test starts with QUADSTATS_NUM_THREADS
// unset and leaves it as it found it.

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "core/thread_count.h"

namespace qs::test {

class ThreadVariableUnset : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* v = std::getenv(kThreadCountVariable)) saved_ = v;
    ::unsetenv(kThreadCountVariable);
  }
  void TearDown() override {
    if (saved_)
      ::setenv(kThreadCountVariable, saved_->c_str(), 1);
    else
      ::unsetenv(kThreadCountVariable);
  }
  static void set(const char* value) { ::setenv(kThreadCountVariable, value, 1); }

 private:
  std::optional<std::string> saved_;
};

}  // namespace qs::test

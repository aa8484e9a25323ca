// Every committed fuzz input (the seed corpus and the reduced findings in fuzz/regressions/)
// replayed through every gateway with the fuzz checks, so a fixed finding stays fixed in the
// ordinary and the sanitizer build. The seeds themselves must reach the cores.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host_arrays.h"
#include "host_call.h"
#include "modules.h"

namespace qs::fuzz {
namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  if (!fs::is_directory(dir)) return out;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.is_regular_file()) out.push_back(e.path());
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The folder of a module's fuzz target below fuzz/corpus and fuzz/regressions.
std::string target_of(const Module& m) { return std::string("fuzz_") + m.name(); }

std::string name_of(const testing::TestParamInfo<const Module*>& info) {
  return info.param->name();
}

// Regressions of the host stand-in itself: inputs whose arrays it must refuse to create (a sparse
// array whose column starts would not fit in memory), so they never decode into a call.
bool refused_by_the_host(const fs::path& file) {
  const std::string name = file.filename().string();
  return name == "host_sparse_2pow53_columns" || name == "host_sparse_huge_columns";
}

class FuzzReplay : public testing::TestWithParam<const Module*> {};

// An input that no longer decodes (the byte format changed) would test nothing: it fails, as
// does a host regression that decodes after all.
TEST_P(FuzzReplay, EveryCommittedInputPassesTheChecks) {
  const Module& m = *GetParam();
  const fs::path root = QS_SOURCE_DIR;
  std::size_t replayed = 0;
  for (const char* dir : {"fuzz/corpus", "fuzz/regressions"}) {
    for (const fs::path& file : files_in(root / dir / target_of(m))) {
      const std::vector<std::uint8_t> bytes = read_file(file);
      DecodedCall call;
      const bool decoded = decode_call(bytes.data(), bytes.size(), call);
      if (refused_by_the_host(file)) {
        EXPECT_FALSE(decoded) << file << ": the host stand-in created its arrays";
        continue;
      }
      if (!decoded) {
        ADD_FAILURE() << file << ": no longer decodes into a call";
        continue;
      }
      ASSERT_TRUE(within_budget(m, call)) << file << ": over the fuzz work budget";
      testing::internal::CaptureStdout();
      const std::string problem = check_call(m, call);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(problem, "") << file << "\n" << describe_call(call);
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u) << "no committed inputs for " << target_of(m);
}

// The seeds are valid calls: all but the rejected knot sequence return (the log-scale modules
// printing nothing), the one-observation example with its closed-form likelihood
// exp(-1/2) / sqrt(6.283185308), the long curves beyond the natural range.
TEST_P(FuzzReplay, SeedsReachTheCoresWithTheirExpectedOutcome) {
  const Module& m = *GetParam();
  const fs::path root = QS_SOURCE_DIR;
  struct Case {
    const char* seed;
    bool ok;
  } cases[] = {
      {"seed_one_observation", true},
      {"seed_small", true},
      {"seed_empty", true},
      {"seed_fractional_counts", true},
      {"seed_rejected_knots", false},
      {"seed_tiny_se", true},
      {"seed_huge_se", true},
      {"seed_long_curve_small_se", true},
      {"seed_long_curve_large_residuals", true},
  };
  for (const Case& c : cases) {
    const fs::path file = root / "fuzz/corpus" / target_of(m) / c.seed;
    const std::vector<std::uint8_t> bytes = read_file(file);
    DecodedCall call;
    ASSERT_TRUE(decode_call(bytes.data(), bytes.size(), call)) << file;
    ASSERT_EQ(call.inputs.size(), static_cast<std::size_t>(m.nrhs())) << file;
    testing::internal::CaptureStdout();
    host::CallResult r = host::call_gateway(m.gateway, call.nlhs, call.inputs);
    const std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(r.ok, c.ok) << file << ": [" << r.id << "] " << r.text;
    if (!c.ok && !m.log_scale()) {
      EXPECT_EQ(r.id, m.id("errorFlag")) << file;
      EXPECT_NE(console.find(" Knots outside range in HWARPINV"), std::string::npos) << console;
    }
    if (!c.ok && m.log_scale()) {
      EXPECT_EQ(r.id, m.id("knotsRejected")) << file;
    }
    if (m.log_scale()) {
      EXPECT_EQ(console, "") << file;
    }
    if (c.ok && std::string(c.seed) == "seed_one_observation") {
      const std::vector<double> lik = host::values_of(r.outputs[m.out(m.likelihood())].get());
      ASSERT_EQ(lik.size(), 1u);
      EXPECT_NEAR(m.log_scale() ? std::exp(lik[0]) : lik[0], 0.2419707245, 1e-10) << file;
    }
    // The long curves leave the natural range (LIK is Inf or 0); LOGLIK is finite beyond +-745.
    if (c.ok && std::string(c.seed).rfind("seed_long_curve", 0) == 0) {
      const std::vector<double> lik = host::values_of(r.outputs[m.out(m.likelihood())].get());
      ASSERT_EQ(lik.size(), 1u);
      if (m.log_scale()) {
        EXPECT_TRUE(std::isfinite(lik[0]) && std::abs(lik[0]) > 745) << file << ": " << lik[0];
      } else {
        EXPECT_TRUE(lik[0] == 0 || std::isinf(lik[0])) << file << ": " << lik[0];
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Modules, FuzzReplay, testing::ValuesIn(fixture::all_modules()), name_of);

}  // namespace
}  // namespace qs::fuzz

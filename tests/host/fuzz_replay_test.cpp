// Every committed fuzz input (the seed corpus and the reduced findings in fuzz/regressions/)
// replayed through both gateways with the fuzz checks, so a fixed finding stays fixed in the
// ordinary and the sanitizer build. The seeds themselves must reach the cores.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "host_arrays.h"
#include "host_call.h"
#include "mex/quadstats0_mex.h"
#include "mex/quadstats_mex.h"

namespace qs::fuzz {
namespace {

namespace fs = std::filesystem;

const Module kFull{"quadstats_mex", &qs::quadstats_mex::mexfunction, 14, 14, true};
const Module kReduced{"quadstats0_mex", &qs::quadstats0_mex::mexfunction, 12, 10, false};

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

struct Replay {
  const Module* module;
  const char* target;
};

class FuzzReplay : public testing::TestWithParam<Replay> {};

TEST_P(FuzzReplay, EveryCommittedInputPassesTheChecks) {
  const Replay& rp = GetParam();
  const fs::path root = QS_SOURCE_DIR;
  std::size_t replayed = 0;
  for (const char* dir : {"fuzz/corpus", "fuzz/regressions"}) {
    for (const fs::path& file : files_in(root / dir / rp.target)) {
      const std::vector<std::uint8_t> bytes = read_file(file);
      DecodedCall call;
      if (!decode_call(bytes.data(), bytes.size(), call)) continue;
      ASSERT_TRUE(within_budget(*rp.module, call)) << file << ": over the fuzz work budget";
      testing::internal::CaptureStdout();
      const std::string problem = check_call(*rp.module, call);
      testing::internal::GetCapturedStdout();
      EXPECT_EQ(problem, "") << file << "\n" << describe_call(call);
      ++replayed;
    }
  }
  EXPECT_GT(replayed, 0u) << "no committed inputs for " << rp.target;
}

INSTANTIATE_TEST_SUITE_P(BothModules, FuzzReplay,
                         testing::Values(Replay{&kFull, "fuzz_quadstats_mex"},
                                         Replay{&kReduced, "fuzz_quadstats0_mex"}),
                         [](const auto& info) { return std::string(info.param.module->name); });

// The seeds are valid calls: all but the rejected knot sequence return, the one-observation
// example with its closed-form likelihood exp(-1/2) / sqrt(6.283185308).
TEST(FuzzSeeds, ReachTheCoresWithTheirExpectedOutcome) {
  const fs::path root = QS_SOURCE_DIR;
  struct Case {
    const char* seed;
    bool ok;
  } cases[] = {
      {"seed_one_observation", true}, {"seed_small", true},   {"seed_empty", true},
      {"seed_fractional_counts", true}, {"seed_rejected_knots", false},
      {"seed_tiny_se", true},         {"seed_huge_se", true},
  };
  for (const Replay& rp : {Replay{&kFull, "fuzz_quadstats_mex"}, Replay{&kReduced, "fuzz_quadstats0_mex"}}) {
    for (const Case& c : cases) {
      const fs::path file = root / "fuzz/corpus" / rp.target / c.seed;
      const std::vector<std::uint8_t> bytes = read_file(file);
      DecodedCall call;
      ASSERT_TRUE(decode_call(bytes.data(), bytes.size(), call)) << file;
      ASSERT_EQ(call.inputs.size(), static_cast<std::size_t>(rp.module->nrhs)) << file;
      testing::internal::CaptureStdout();
      host::CallResult r = host::call_gateway(rp.module->gateway, call.nlhs, call.inputs);
      const std::string console = testing::internal::GetCapturedStdout();
      EXPECT_EQ(r.ok, c.ok) << file << ": [" << r.id << "] " << r.text;
      if (!c.ok) {
        EXPECT_NE(r.id.find("errorFlag"), std::string::npos) << file << ": " << r.id;
        EXPECT_NE(console.find(" Knots outside range in HWARPINV"), std::string::npos) << console;
      }
      if (c.ok && std::string(c.seed) == "seed_one_observation") {
        const std::vector<double> lik = host::values_of(r.outputs[rp.module->full ? 9 : 5].get());
        ASSERT_EQ(lik.size(), 1u);
        EXPECT_NEAR(lik[0], 0.2419707245, 1e-10) << file;
      }
    }
  }
}

}  // namespace
}  // namespace qs::fuzz

// Quiet calls of the engine: no console text at all, and the same outputs and flag, bit for
// bit, as the call that writes its lines (successful calls, a rejected knot sequence, no nodes,
// no data).

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "engine_case.h"

namespace qs::test {
namespace {

struct QuietCase {
  const char* name;
  void (*edit)(EngineCase&);
  int expected_flag;
};

// Its name, for the test lists.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

const QuietCase kQuietCases[] = {
    {"ordinary", [](EngineCase&) {}, 0},
    {"rejected_pair", [](EngineCase& c) { c.U[std::size_t(c.RU)] = 800.0; }, 1},
    {"rejected_mean_knots", [](EngineCase& c) { c.THETA0[0] = 800.0; }, 1},
    {"no_nodes", [](EngineCase& c) { c.NQ = 0; }, 0},
    {"no_subjects",
     [](EngineCase& c) {
       c.NS = 0;
       c.J.clear();
     },
     0},
};

class EngineQuiet : public testing::TestWithParam<QuietCase> {};

TEST_P(EngineQuiet, WritesNothingAndReturnsWhatTheWritingCallReturns) {
  const QuietCase& qc = GetParam();
  for (bool reduced : {false, true}) {
    Shape shape;
    shape.NS = 4;
    EngineCase c = random_case(shape, reduced ? 311 : 312, reduced);
    qc.edit(c);
    const std::string label = std::string(qc.name) + (reduced ? " reduced" : " full");
    const auto run = [&](ConsoleLines console) {
      return reduced ? run_reduced(c, Impl::engine, 0, console)
                     : run_full(c, Impl::engine, 0, console);
    };
    const CallResult written = run(ConsoleLines::write);
    CallResult quiet = run(ConsoleLines::quiet);
    EXPECT_EQ(written.flag, qc.expected_flag) << label;
    EXPECT_EQ(quiet.console, "") << label;
    if (qc.expected_flag == 1 || (c.NQ > 0 && c.NS > 0)) {
      EXPECT_NE(written.console, "") << label;
    }
    quiet.console = written.console;
    expect_identical(quiet, written, label);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, EngineQuiet, testing::ValuesIn(kQuietCases),
                         [](const testing::TestParamInfo<QuietCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace qs::test

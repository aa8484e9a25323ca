// console_repeat_line writes exactly the bytes of the same number of console_line calls.
#include "console/console.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

// Builds the output of n single-line calls and of one repeat call for the same text, each captured
// through gtest's stdout capture, so the two strings can be compared. A capture has to be closed
// by GetCapturedStdout before the next one starts, because gtest allows one stdout capture at a
// time. For n <= 0 the loop does not run, so the expected output is empty.
std::string single_lines(std::string_view text, std::int64_t n) {
  testing::internal::CaptureStdout();
  for (std::int64_t i = 0; i < n; ++i) qs::console_line(text);
  return testing::internal::GetCapturedStdout();
}

std::string repeated(std::string_view text, std::int64_t n) {
  testing::internal::CaptureStdout();
  qs::console_repeat_line(text, n);
  return testing::internal::GetCapturedStdout();
}

TEST(Console, LineIsTextAndNewline) {
  EXPECT_EQ(single_lines(" Knots outside range in HWARPINV", 1),
            " Knots outside range in HWARPINV\n");
  EXPECT_EQ(single_lines("", 1), "\n");
}

TEST(Console, RepeatLineEqualsSingleLines) {
  const std::string long_text(70000, 'x');  // longer than one bulk block
  struct Case {
    std::string_view text;
    std::int64_t n;
  };
  const Case cases[] = {{"0", 0},
                        {"0", 1},
                        {"0", 3},
                        {"0", 100003},
                        {" Knots outside range in HWARPINV", 54321},
                        {"", 7},
                        {long_text, 3},
                        {"abc", -2}};
  for (const Case& c : cases) {
    const std::string want = single_lines(c.text, c.n);
    const std::string got = repeated(c.text, c.n);
    EXPECT_EQ(got.size(), want.size()) << "text length " << c.text.size() << " n=" << c.n;
    // EXPECT_TRUE keeps a mismatch from dumping both strings, which reach well over a megabyte
    // here.
    EXPECT_TRUE(got == want) << "text length " << c.text.size() << " n=" << c.n;
  }
}

}  // namespace

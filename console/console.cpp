#include "console/console.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace qs {

void console_line(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

void console_repeat_line(std::string_view text, std::int64_t count) {
  if (count <= 0) return;
  const std::size_t line = text.size() + 1;
  const std::int64_t per_block =
      std::max<std::int64_t>(1, (1 << 16) / static_cast<std::int64_t>(line));
  std::string block;
  block.reserve(static_cast<std::size_t>(std::min(count, per_block)) * line);
  for (std::int64_t i = 0; i < std::min(count, per_block); ++i) {
    block.append(text);
    block.push_back('\n');
  }
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t n = std::min(left, per_block);
    std::fwrite(block.data(), 1, static_cast<std::size_t>(n) * line, stdout);
    left -= n;
  }
  std::fflush(stdout);
}

}  // namespace qs

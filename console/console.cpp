/*
 * Lines go out through stdio and are flushed before return; repeated lines are gathered into one
 * block of whole lines that is written as often as needed.
 */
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
  // A 31-character text makes 32-byte lines, so 65536 / 32 = 2048 fill a block. A line longer than
  // 65536 bytes divides to 0 and is raised to one per block.
  const std::int64_t per_block =
      std::max<std::int64_t>(1, (1 << 16) / static_cast<std::int64_t>(line));
  // The block of min(count, per_block) lines, doubled from one line by copies of itself.
  const std::size_t block_bytes = static_cast<std::size_t>(std::min(count, per_block)) * line;
  std::string block;
  block.reserve(block_bytes);
  block.append(text);
  block.push_back('\n');
  while (block.size() < block_bytes)
    block.append(block, 0, std::min(block.size(), block_bytes - block.size()));
  for (std::int64_t left = count; left > 0;) {
    const std::int64_t n = std::min(left, per_block);
    std::fwrite(block.data(), 1, static_cast<std::size_t>(n) * line, stdout);
    left -= n;
  }
  std::fflush(stdout);
}

}  // namespace qs

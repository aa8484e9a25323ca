#pragma once
// Console lines of the numerical routines.
//
// Every message of the system is one line on the process's standard output (file
// descriptor 1). Lines are written with stdio and flushed before the writing call
// returns, so the text reaches the host's terminal in order with the host's own output.
// Only the calling thread of a module writes console lines; worker threads never do.

#include <cstdint>
#include <string_view>

namespace qs {

// Whether a core call writes its console lines. The modules always write them; a caller that
// reports in its own way (the Python package) asks for quiet, with the same results and flag.
enum class ConsoleLines { write, quiet };

// Writes `text` followed by a newline to standard output and flushes.
void console_line(std::string_view text);

// Writes `count` copies of the line `text` (plus newline each) in bulk and flushes once.
// Same bytes on standard output as `count` calls of console_line(text).
void console_repeat_line(std::string_view text, std::int64_t count);

}  // namespace qs

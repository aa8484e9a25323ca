#pragma once
// Sends file descriptor 1 to /dev/null for the lifetime of the object (the console lines of
// the cores), restoring it afterwards. stdio is flushed on both sides.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace qs::bench {

class QuietStdout {
 public:
  QuietStdout() {
    std::fflush(stdout);
    saved_ = dup(1);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) {
      dup2(null, 1);
      close(null);
    }
  }
  ~QuietStdout() {
    std::fflush(stdout);
    if (saved_ >= 0) {
      dup2(saved_, 1);
      close(saved_);
    }
  }
  QuietStdout(const QuietStdout&) = delete;
  QuietStdout& operator=(const QuietStdout&) = delete;

 private:
  int saved_ = -1;
};

}  // namespace qs::bench

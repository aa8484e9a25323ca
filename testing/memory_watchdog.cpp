/*
 * Runs a function in a forked child and polls its resident memory and running time, killing it
 * once either passes its limit. The sizes come from the proc status file, whose reader also serves
 * the calling process itself.
 */
#include "memory_watchdog.h"

#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <thread>

namespace qs::test {

namespace {

// A "Name:  N kB" field of /proc/<pid>/status in bytes; 0 when it cannot be read.
std::uint64_t status_bytes(const std::string& pid, const std::string& field) {
  std::ifstream status("/proc/" + pid + "/status");
  std::string line;
  // The field name includes its colon and must start the line. stoull skips the padding and stops
  // at the unit.
  while (std::getline(status, line))
    if (line.rfind(field, 0) == 0) return std::stoull(line.substr(field.size())) * 1024;
  return 0;
}

}  // namespace

std::uint64_t resident_bytes(const std::string& pid) { return status_bytes(pid, "VmRSS:"); }

std::uint64_t virtual_bytes() { return status_bytes("self", "VmSize:"); }

ChildOutcome run_guarded(const std::function<int()>& body, std::uint64_t rss_cap,
                         std::chrono::milliseconds time_limit) {
  ChildOutcome o;
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  // _exit ends the child without running the exit handlers or flushing the stdio buffers it
  // inherited from the parent.
  if (pid == 0) _exit(body());
  if (pid < 0) {
    o.fork_failed = true;
    return o;
  }
  const std::string id = std::to_string(pid);
  int status = 0;
  // WNOHANG returns 0 while the child runs. Memory is sampled about every 2 ms, so a shorter peak
  // can go unseen.
  while (waitpid(pid, &status, WNOHANG) == 0) {
    const std::uint64_t rss = resident_bytes(id);
    o.peak_rss = rss > o.peak_rss ? rss : o.peak_rss;
    if (rss > rss_cap) o.killed_for_memory = true;
    if (std::chrono::steady_clock::now() - start > time_limit) o.killed_for_time = true;
    if (o.killed_for_memory || o.killed_for_time) {
      kill(pid, SIGKILL);
      // Waits for the killed child so that it does not remain a zombie.
      waitpid(pid, &status, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  o.elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::steady_clock::now() - start);
  if (!o.killed_for_memory && !o.killed_for_time && WIFEXITED(status))
    o.exit_code = WEXITSTATUS(status);
  return o;
}

}  // namespace qs::test

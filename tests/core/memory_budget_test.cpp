// The memory a call may take: the room read from /proc and the cgroup files (on trees written
// here, one per kind of machine), and the number of workers that fits in it.

#include "core/memory_budget.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <new>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace qs::test {
namespace {

// Two table-driven suites check the two halves of one decision: how many bytes are free, and how
// many workers those bytes can hold. The first writes each Tree to a temporary directory, points
// available_memory at it as if it were the file system root, and compares the result in bytes. The
// second feeds plain numbers to affordable_workers, so it needs no files. Two further tests run
// against the real machine and can therefore assert only bounds, a kept count or a refusal.
constexpr std::uint64_t kMiB = std::uint64_t(1) << 20;
// The largest 64-bit value stands for "no limit found", so taking the minimum with any real limit
// replaces it.
constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

struct Tree {
  const char* name;
  // Paths have no leading slash: joining an absolute path to the root would discard the root and
  // write to the real file system.
  std::vector<std::pair<std::string, std::string>> files;  // path under the root, content
  std::uint64_t expected;
};

// MemTotal and MemFree are fixed and differ from the expected rooms, so reading the wrong line
// shows up: meminfo(4096) must give 4 MiB, not the MemFree figure.
std::string meminfo(std::uint64_t available_kb) {
  return "MemTotal:       24678068 kB\nMemFree:         1000000 kB\nMemAvailable:   " +
         std::to_string(available_kb) + " kB\nBuffers:           1234 kB\n";
}

// A hybrid layout: the memory controller has its own v1 mount while a cgroup2 mount exists beside
// it, so finding cgroup2 alone does not settle where the limits are.
const std::string kV1Mounts =
    "25 24 0:22 / /sys/fs/cgroup rw - tmpfs tmpfs rw,mode=755\n"
    "30 25 0:27 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "33 25 0:30 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "40 25 0:37 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";
// The optional field shared:9 before the dash shifts the later fields, so the file system type has
// to be located from the separator.
const std::string kV2Mounts =
    "30 24 0:26 / /sys/fs/cgroup rw,nosuid shared:9 - cgroup2 cgroup2 rw\n";

// Room in a group is its limit minus its usage, floored at 0, and the least over the group, its
// parents and MemAvailable wins. In v2_limit_on_the_group, 1073741824 - 268435456 = 805306368
// bytes, which is 768 MiB and less than the machine's 8 GiB. A limit of 1000 with 5000 used gives
// 0 rather than wrapping around. The table must stay below the mount strings, because globals in
// one file are initialized in order.
const Tree kTrees[] = {
    {"meminfo_only", {{"proc/meminfo", meminfo(4096)}}, 4 * kMiB},
    {"nothing_readable", {}, kUnknown},
    {"v2_limit_on_the_group",
     {{"proc/meminfo", meminfo(8 * 1024 * 1024)},
      {"proc/self/mountinfo", kV2Mounts},
      {"proc/self/cgroup", "0::/jobs/one\n"},
      {"sys/fs/cgroup/jobs/one/memory.max", "1073741824\n"},
      {"sys/fs/cgroup/jobs/one/memory.current", "268435456\n"}},
     768 * kMiB},
    {"v2_tighter_limit_on_a_parent",
     {{"proc/meminfo", meminfo(8 * 1024 * 1024)},
      {"proc/self/mountinfo", kV2Mounts},
      {"proc/self/cgroup", "0::/jobs/one\n"},
      {"sys/fs/cgroup/jobs/one/memory.max", "max\n"},
      {"sys/fs/cgroup/jobs/one/memory.current", "100\n"},
      {"sys/fs/cgroup/jobs/memory.max", "536870912\n"},
      {"sys/fs/cgroup/jobs/memory.current", "134217728\n"}},
     384 * kMiB},
    {"v2_usage_past_the_limit",
     {{"proc/meminfo", meminfo(8 * 1024 * 1024)},
      {"proc/self/mountinfo", kV2Mounts},
      {"proc/self/cgroup", "0::/jobs/one\n"},
      {"sys/fs/cgroup/jobs/one/memory.max", "1000\n"},
      {"sys/fs/cgroup/jobs/one/memory.current", "5000\n"}},
     0},
    {"v2_no_limit_machine_decides",
     {{"proc/meminfo", meminfo(2 * 1024 * 1024)},
      {"proc/self/mountinfo", kV2Mounts},
      {"proc/self/cgroup", "0::/\n"}},
     2048 * kMiB},
    {"v2_container_mount_shows_its_own_group",
     {{"proc/meminfo", meminfo(8 * 1024 * 1024)},
      {"proc/self/mountinfo", "30 24 0:26 /docker/abc /sys/fs/cgroup rw - cgroup2 cgroup2 rw\n"},
      {"proc/self/cgroup", "0::/docker/abc\n"},
      {"sys/fs/cgroup/memory.max", "2147483648\n"},
      {"sys/fs/cgroup/memory.current", "1073741824\n"}},
     1024 * kMiB},
    {"v1_memory_controller_of_a_hybrid_machine",
     {{"proc/meminfo", meminfo(8 * 1024 * 1024)},
      {"proc/self/mountinfo", kV1Mounts},
      {"proc/self/cgroup", "9:name=systemd:/\n4:memory:/api/x\n1:cpu:/\n0::/\n"},
      {"sys/fs/cgroup/memory/api/x/memory.limit_in_bytes", "3221225472\n"},
      {"sys/fs/cgroup/memory/api/x/memory.usage_in_bytes", "1073741824\n"},
      {"sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n"},
      {"sys/fs/cgroup/memory/memory.usage_in_bytes", "4294967296\n"}},
     2048 * kMiB},
    {"v1_unlimited_group",
     {{"proc/meminfo", meminfo(1024 * 1024)},
      {"proc/self/mountinfo", kV1Mounts},
      {"proc/self/cgroup", "4:memory:/api/x\n"},
      {"sys/fs/cgroup/memory/api/x/memory.limit_in_bytes", "9223372036854771712\n"},
      {"sys/fs/cgroup/memory/api/x/memory.usage_in_bytes", "1073741824\n"}},
     1024 * kMiB},
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in place of the
// object's raw bytes.
void PrintTo(const Tree& t, std::ostream* os) { *os << t.name; }

class MemoryTree : public testing::TestWithParam<Tree> {};

TEST_P(MemoryTree, AvailableIsTheLeastRoomOfEveryLimit) {
  const Tree& t = GetParam();
  // The process id and case name keep test processes running at the same time out of each other's
  // trees.
  const std::filesystem::path root = std::filesystem::temp_directory_path() /
                                     ("qs_memory_" + std::to_string(getpid()) + "_" + t.name);
  // Files left under a reused process id would add limits that the case does not describe.
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root);
  for (const auto& [path, content] : t.files) {
    std::filesystem::create_directories((root / path).parent_path());
    // The temporary stream closes at the end of the statement, so the content is on file before
    // available_memory reads it.
    std::ofstream(root / path) << content;
  }
  // The expected values come from the tree alone, so the address_space source is switched off. A
  // non-fatal EXPECT lets the cleanup below run after a mismatch.
  EXPECT_EQ(available_memory(MemorySources{.root = root.string(), .address_space = false}),
            t.expected)
      << t.name;
  std::filesystem::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Trees, MemoryTree, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<Tree>& info) {
                           // The name becomes part of the test name, so it must be unique within
                           // the table and use only letters, digits and underscores.
                           return std::string(info.param.name);
                         });

// This process's own limits: something is readable here, and no more than the machine has.
TEST(AvailableMemory, ThisMachineGivesAtMostItsPhysicalMemory) {
  const std::uint64_t room = available_memory();
  const std::uint64_t physical =
      std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGESIZE));
  EXPECT_GT(room, 0u);
  // This bound also fails if no limit could be read, since kUnknown exceeds any physical size.
  EXPECT_LE(room, physical);
}

struct WorkerCase {
  const char* name;
  ScratchNeed need;
  int wanted;
  std::uint64_t available;
  int expected;  // 0: std::bad_alloc
};

// The count is the whole part of (available - shared) / per_worker, capped at wanted: 179 gives 79
// / 10, hence 7, and 109 leaves 9, too little for one. Zero per_worker must not be divided by. In
// beyond_2_to_64 the need is 4e19; 64-bit arithmetic would wrap it to about 3e18 and wrongly
// accept it.
const WorkerCase kWorkers[] = {
    {"all_fit", {.shared = 100, .per_worker = 10}, 8, 1000, 8},
    {"exactly_all", {.shared = 100, .per_worker = 10}, 8, 180, 8},
    {"one_short_of_all", {.shared = 100, .per_worker = 10}, 8, 179, 7},
    {"only_one", {.shared = 100, .per_worker = 10}, 8, 110, 1},
    {"not_even_one", {.shared = 100, .per_worker = 10}, 8, 109, 0},
    {"shared_alone_too_big", {.shared = 1e20, .per_worker = 0}, 4, kUnknown - 1, 0},
    {"no_per_worker_scratch", {.shared = 5, .per_worker = 0}, 15, 5, 15},
    {"beyond_2_to_64", {.shared = 1e19, .per_worker = 3e19}, 1, kUnknown, 0},
    {"wanted_below_one_is_one", {.shared = 0, .per_worker = 10}, 0, 100, 1},
};

void PrintTo(const WorkerCase& c, std::ostream* os) { *os << c.name; }

class Workers : public testing::TestWithParam<WorkerCase> {};

TEST_P(Workers, MostWorkersThatFitOrBadAlloc) {
  const WorkerCase& c = GetParam();
  // Zero can serve as the marker for a throw because a successful call returns at least one
  // worker.
  if (c.expected == 0) {
    EXPECT_THROW(affordable_workers(c.need, c.wanted, c.available), std::bad_alloc) << c.name;
  } else {
    EXPECT_EQ(affordable_workers(c.need, c.wanted, c.available), c.expected) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, Workers, testing::ValuesIn(kWorkers),
                         [](const testing::TestParamInfo<WorkerCase>& info) {
                           return std::string(info.param.name);
                         });

// Small calls do not read the limits; large ones are refused against the real room.
TEST(WorkersForMemory, SmallScratchKeepsTheWantedCountLargeIsRefused) {
  EXPECT_EQ(workers_for_memory({.shared = 1e6, .per_worker = 1e6}, 15), 15);
  // 1e18 is below kUnknown, so the refusal has to come from a limit that was really read.
  EXPECT_THROW(workers_for_memory({.shared = 1e18, .per_worker = 1e6}, 2), std::bad_alloc);
}

}  // namespace
}  // namespace qs::test

// The thread count of a call: the C++ argument, then QUADSTATS_NUM_THREADS (read at every
// call, bad values ignored), then the CPUs the process may run on (affinity mask, cgroup CPU
// quota, hardware threads). team_size is what the engine calls to size its team, so these
// tests read back the count the engine uses.

#include "core/thread_count.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "affinity_mask.h"
#include "core/call_team.h"
#include "thread_variable.h"

namespace qs::test {
namespace {

// Checks how a worker count is chosen, from parsing the variable's text, through the fallback
// order, to the cap by number of tasks. The ThreadCount tests run against the real process: they
// change the environment variable and, on short-lived threads, the CPU mask, then compare
// call_thread_count, team_size and default_thread_count. The CgroupQuota tests instead write small
// /proc and /sys trees under a temporary root and pass that root to cgroup_cpu_limit, so their
// results do not depend on the host. In both parts 0 stands for "no value from this source", which
// lets the next source decide.
constexpr long long kManyTasks = 1 << 20;

// Gives these tests their own suite name over the shared fixture. Each body starts with the
// variable unset, so a default read before the first set() is the true fallback.
class ThreadCount : public ThreadVariableUnset {};

TEST(ParseThreadCount, AcceptsPositiveDecimalIntegersOnly) {
  // The expected 0 means "rejected". The upper limit is inclusive, so 1024 passes and 1025 does
  // not, and the longest digit string exceeds 64 bits, so overflow must also end in 0 rather than
  // wrap to a plausible count.
  const std::vector<std::pair<const char*, int>> cases = {
      {"1", 1},          {"4", 4},          {"04", 4},
      {"1024", 1024},    {"1025", 0},       {"0", 0},
      {"00", 0},         {"-3", 0},         {"+4", 0},
      {"abc", 0},        {"4x", 0},         {"x4", 0},
      {"4.0", 0},        {"2e3", 0},        {"", 0},
      {" 4", 0},         {"4 ", 0},         {"4\n", 0},
      {"2147483647", 0}, {"2147483648", 0}, {"99999999999999999999999", 0},
  };
  for (const auto& [text, expected] : cases)
    EXPECT_EQ(parse_thread_count(text), expected) << "\"" << text << "\"";
  EXPECT_EQ(parse_thread_count(nullptr), 0);
}

TEST_F(ThreadCount, VariableSetsTheCountAndIsReadAtEveryCall) {
  // The values go up and down within one process, so a count cached from an earlier call, or kept
  // as a maximum, would fail at 7 followed by 2.
  for (const auto& [text, n] : std::vector<std::pair<const char*, int>>{
           {"1", 1}, {"3", 3}, {"7", 7}, {"2", 2}, {"64", 64}, {"1024", 1024}}) {
    set(text);
    EXPECT_EQ(call_thread_count(0), n) << text;
    EXPECT_EQ(team_size(0, kManyTasks), n) << text;
    // With five tasks the six values give 1, 3, 5, 2, 5 and 5 workers.
    EXPECT_EQ(team_size(0, 5), std::min(n, 5)) << text;  // never more workers than tasks
  }
  ::unsetenv(kThreadCountVariable);
  EXPECT_EQ(team_size(0, kManyTasks), default_thread_count());
}

TEST_F(ThreadCount, BadValuesAreIgnored) {
  // Must be read before the loop sets anything, while the fixture still has the variable unset.
  const int fallback = default_thread_count();
  for (const char* bad : {"0", "-3", "abc", "4x", "", " ", "1.5", "1025", "99999999999999999999"}) {
    set(bad);
    EXPECT_EQ(call_thread_count(0), fallback) << "\"" << bad << "\"";
    EXPECT_EQ(team_size(0, kManyTasks), fallback) << "\"" << bad << "\"";
  }
}

TEST_F(ThreadCount, ExplicitArgumentWinsOverTheVariable) {
  set("3");
  EXPECT_EQ(call_thread_count(5), 5);
  EXPECT_EQ(team_size(5, kManyTasks), 5);
  // 2000 is above the 1024 that the variable accepts, so the limit belongs to parsing the text and
  // not to sizing the team.
  EXPECT_EQ(team_size(2000, kManyTasks), 2000);  // a C++ caller's count is not capped
  EXPECT_EQ(call_thread_count(0), 3);
  EXPECT_EQ(call_thread_count(-1), 3);  // zero or less: not a request
}

TEST_F(ThreadCount, OneWorkerForOneTaskOrNone) {
  set("8");
  // Zero and negative task counts still yield one worker, even with an explicit request for six.
  for (long long tasks : {-1LL, 0LL, 1LL}) {
    EXPECT_EQ(team_size(0, tasks), 1) << tasks;
    EXPECT_EQ(team_size(6, tasks), 1) << tasks;
  }
  EXPECT_EQ(team_size(6, 2), 2);
}

TEST_F(ThreadCount, DefaultStaysWithinTheMachineAndTheMask) {
  const int n = default_thread_count();
  EXPECT_GE(n, 1);
  // The standard lets hardware_concurrency return 0 when the count is unknown, so the bound is
  // tested only for a positive value.
  const unsigned hw = std::thread::hardware_concurrency();
  if (hw > 0) {
    EXPECT_LE(n, static_cast<int>(hw));
  }
  const int mask = affinity_cpu_count();
  ASSERT_GE(mask, 1);
  EXPECT_LE(n, mask);
  const int quota = cgroup_cpu_limit();
  // A limit of 0 means no quota was found; comparing against it would fail on a machine without
  // one.
  if (quota > 0) {
    EXPECT_LE(n, quota);
  }
}

// As under `taskset -c N` (on a thread of its own, see affinity_mask.h).
TEST_F(ThreadCount, OneCpuMaskGivesOneWorker) {
  const std::vector<int> one = cpus_in_mask(1);
  ASSERT_EQ(one.size(), 1u);
  // The mask applies to the calling thread, so the test's main thread keeps its own. The join in
  // the same statement keeps the captured vector alive and means the main thread does not touch
  // the environment while set() runs here.
  std::thread([&] {
    ASSERT_TRUE(restrict_calling_thread(one));
    EXPECT_EQ(affinity_cpu_count(), 1);
    EXPECT_EQ(default_thread_count(), 1);
    EXPECT_EQ(team_size(0, kManyTasks), 1);
    set("4");  // the variable still sets the count
    EXPECT_EQ(team_size(0, kManyTasks), 4);
    EXPECT_EQ(team_size(2, kManyTasks), 2);
  }).join();
}

TEST_F(ThreadCount, TwoCpuMaskGivesTwoWorkers) {
  const std::vector<int> two = cpus_in_mask(2);
  if (two.size() < 2) GTEST_SKIP() << "the process may run on one CPU only";
  const int quota = cgroup_cpu_limit();
  std::thread([&] {
    ASSERT_TRUE(restrict_calling_thread(two));
    EXPECT_EQ(affinity_cpu_count(), 2);
    // A quota of one CPU is tighter than the mask of two. No quota (0) or a quota of two or more
    // leaves the mask to decide.
    EXPECT_EQ(team_size(0, kManyTasks), quota == 1 ? 1 : 2);
  }).join();
}

// --- cgroup CPU quotas, on directory trees that stand in for /proc and /sys/fs/cgroup ---------

// One /proc/self/mountinfo line (with an optional tag field before the separator).
std::string mount_line(const std::string& root, const std::string& point, const std::string& fstype,
                       const std::string& super) {
  // After the lone "-" come the filesystem type, the mount source (here the type again) and the
  // super options, which for cgroup v1 name the controllers.
  return "30 25 0:27 " + root + " " + point + " rw,nosuid,nodev shared:9 - " + fstype + " " +
         fstype + " " + super + "\n";
}

// Mounts with no cgroup among them: alone they mean no quota can be located, and ahead of a cgroup
// line they must be skipped.
const std::string kOtherMounts =
    "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "25 22 0:23 / /sys rw,nosuid - sysfs sysfs rw\n";
const std::string kV2At = mount_line("/", "/sys/fs/cgroup", "cgroup2", "rw,nsdelegate");

struct CgroupCase {
  // Becomes part of both the test name and the directory name, so it must be unique and hold only
  // letters, digits or underscores.
  std::string name;
  std::string proc_cgroup;  // /proc/self/cgroup; "" leaves the file out
  std::string mountinfo;
  std::vector<std::pair<std::string, std::string>> files;  // cgroup files: path, content
  int expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const CgroupCase& c, std::ostream* os) { *os << c.name; }

// The expected count is quota divided by period, rounded up, and the smallest along the path to
// the root: 150000/100000 gives 2, 300000/50000 gives 6, and a parent at 2 wins over a child at
// "max". Some cases plant a decoy file: V2MountedSubtree must strip the mount root /docker/x from
// the path and read 2 at the mount point, not 1 from the nested copy.
std::vector<CgroupCase> cgroup_cases() {
  const std::string v1_cpu =
      mount_line("/", "/sys/fs/cgroup/cpu,cpuacct", "cgroup", "rw,cpu,cpuacct");
  // Must match the mount point in v1_cpu, since the files are looked up below it.
  const std::string v1_dir = "/sys/fs/cgroup/cpu,cpuacct";
  return {
      {"V2NoQuota",
       "0::/\n",
       kOtherMounts + kV2At,
       {{"/sys/fs/cgroup/cpu.max", "max 100000\n"}},
       0},
      {"V2QuotaRoundsUp",
       "0::/job\n",
       kV2At,
       {{"/sys/fs/cgroup/job/cpu.max", "150000 100000\n"}},
       2},
      {"V2QuotaBelowOneCpu",
       "0::/job\n",
       kV2At,
       {{"/sys/fs/cgroup/job/cpu.max", "50000 100000\n"}},
       1},
      {"V2WholeCpus", "0::/job\n", kV2At, {{"/sys/fs/cgroup/job/cpu.max", "400000 100000\n"}}, 4},
      {"V2AncestorTighter",
       "0::/a/b\n",
       kV2At,
       {{"/sys/fs/cgroup/a/cpu.max", "200000 100000\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "max 100000\n"}},
       2},
      {"V2ChildTighter",
       "0::/a/b\n",
       kV2At,
       {{"/sys/fs/cgroup/a/cpu.max", "800000 100000\n"},
        {"/sys/fs/cgroup/a/b/cpu.max", "300000 50000\n"}},
       6},
      // A container without a cgroup namespace: its own cgroup is what is mounted.
      {"V2MountedSubtree",
       "0::/docker/x\n",
       mount_line("/docker/x", "/sys/fs/cgroup", "cgroup2", "rw"),
       {{"/sys/fs/cgroup/cpu.max", "200000 100000\n"},
        {"/sys/fs/cgroup/docker/x/cpu.max", "100000 100000\n"}},
       2},
      {"V2PathOutsideTheMount",
       "0::/elsewhere\n",
       mount_line("/docker/x", "/sys/fs/cgroup", "cgroup2", "rw"),
       {{"/sys/fs/cgroup/cpu.max", "300000 100000\n"}},
       3},
      {"V2GarbageQuota", "0::/\n", kV2At, {{"/sys/fs/cgroup/cpu.max", "abc 100000\n"}}, 0},
      {"V2ZeroPeriod", "0::/\n", kV2At, {{"/sys/fs/cgroup/cpu.max", "100000 0\n"}}, 0},
      {"V2OneField", "0::/\n", kV2At, {{"/sys/fs/cgroup/cpu.max", "100000\n"}}, 0},
      {"V2NoFiles", "0::/job\n", kV2At, {}, 0},
      {"V2NotMounted",
       "0::/job\n",
       kOtherMounts,
       {{"/sys/fs/cgroup/job/cpu.max", "100000 100000"}},
       0},
      {"V1Quota",
       "5:memory:/m\n4:cpu,cpuacct:/slurm/job1\n",
       v1_cpu,
       {{v1_dir + "/slurm/job1/cpu.cfs_quota_us", "300000\n"},
        {v1_dir + "/slurm/job1/cpu.cfs_period_us", "100000\n"}},
       3},
      {"V1NoQuota",
       "4:cpu,cpuacct:/\n",
       v1_cpu,
       {{v1_dir + "/cpu.cfs_quota_us", "-1\n"}, {v1_dir + "/cpu.cfs_period_us", "100000\n"}},
       0},
      {"V1AncestorTighter",
       "4:cpu,cpuacct:/slurm/job1\n",
       v1_cpu,
       {{v1_dir + "/slurm/cpu.cfs_quota_us", "100000\n"},
        {v1_dir + "/slurm/cpu.cfs_period_us", "100000\n"},
        {v1_dir + "/slurm/job1/cpu.cfs_quota_us", "-1\n"},
        {v1_dir + "/slurm/job1/cpu.cfs_period_us", "100000\n"}},
       1},
      // cpuset and cpuacct are not the cpu controller, whatever their files hold.
      {"V1OtherControllersOnly",
       "3:cpuset:/x\n2:cpuacct:/x\n",
       mount_line("/", "/sys/fs/cgroup/cpuset", "cgroup", "rw,cpuset") +
           mount_line("/", "/sys/fs/cgroup/cpuacct", "cgroup", "rw,cpuacct"),
       {{"/sys/fs/cgroup/cpuacct/x/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuacct/x/cpu.cfs_period_us", "100000\n"},
        {"/sys/fs/cgroup/cpuset/x/cpu.cfs_quota_us", "100000\n"},
        {"/sys/fs/cgroup/cpuset/x/cpu.cfs_period_us", "100000\n"}},
       0},
      // v1 controllers with the unified hierarchy beside them (no cpu controller there).
      {"HybridNoQuota",
       "4:memory:/m\n1:cpu:/\n0::/\n",
       mount_line("/", "/sys/fs/cgroup/cpu", "cgroup", "rw,cpu") +
           mount_line("/", "/sys/fs/cgroup/unified", "cgroup2", "rw"),
       {{"/sys/fs/cgroup/cpu/cpu.cfs_quota_us", "-1\n"},
        {"/sys/fs/cgroup/cpu/cpu.cfs_period_us", "100000\n"}},
       0},
      {"HybridV1Quota",
       "1:cpu:/batch\n0::/\n",
       mount_line("/", "/sys/fs/cgroup/cpu", "cgroup", "rw,cpu") +
           mount_line("/", "/sys/fs/cgroup/unified", "cgroup2", "rw"),
       {{"/sys/fs/cgroup/cpu/batch/cpu.cfs_quota_us", "250000\n"},
        {"/sys/fs/cgroup/cpu/batch/cpu.cfs_period_us", "100000\n"}},
       3},
      {"NoProcFile", "", kV2At, {{"/sys/fs/cgroup/cpu.max", "100000 100000\n"}}, 0},
  };
}

class CgroupQuota : public ::testing::TestWithParam<CgroupCase> {};

TEST_P(CgroupQuota, CpusFromTheQuota) {
  const CgroupCase& c = GetParam();
  namespace fs = std::filesystem;
  // The case name and process id keep test processes running at the same time out of each other's
  // trees.
  const fs::path root =
      fs::path(::testing::TempDir()) / ("qs_cgroup_" + c.name + "_" + std::to_string(::getpid()));
  // Clears what an interrupted run with the same process id may have left; a stale quota file
  // would change the result.
  fs::remove_all(root);
  auto write = [&](const std::string& path, const std::string& text) {
    // Joining an absolute path with operator/ would discard root and aim at the real /proc or
    // /sys, so the leading slash is dropped first.
    const fs::path p = root / fs::path(path).relative_path();
    fs::create_directories(p.parent_path());
    // The temporary stream closes at the end of the statement, so the text is on disk before
    // cgroup_cpu_limit reads it.
    std::ofstream(p) << text;
  };
  if (!c.proc_cgroup.empty()) write("/proc/self/cgroup", c.proc_cgroup);
  write("/proc/self/mountinfo", c.mountinfo);
  for (const auto& [path, text] : c.files) write(path, text);
  // EXPECT rather than ASSERT, so a mismatch still reaches the cleanup below.
  EXPECT_EQ(cgroup_cpu_limit(root.string()), c.expected);
  fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(Cases, CgroupQuota, ::testing::ValuesIn(cgroup_cases()),
                         [](const ::testing::TestParamInfo<CgroupCase>& info) {
                           // Replaces the default numeric suffix, so a failure or a test filter
                           // names the case directly.
                           return info.param.name;
                         });

}  // namespace
}  // namespace qs::test

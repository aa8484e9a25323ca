#include "core/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>
#include <vector>

namespace qs {

int parse_thread_count(const char* text) {
  if (text == nullptr || *text == '\0') return 0;
  const std::string_view s(text);
  if (!std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; })) return 0;
  int n = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n);
  if (ec != std::errc() || end != s.data() + s.size()) return 0;  // out of range of int
  return n >= 1 && n <= kMaxThreadCount ? n : 0;
}

int affinity_cpu_count() {
  // The mask may be wider than cpu_set_t on very large machines: widen until the kernel's fits.
  for (int ncpu = CPU_SETSIZE; ncpu <= (1 << 20); ncpu *= 2) {
    cpu_set_t* set = CPU_ALLOC(ncpu);
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(ncpu);
    const int rc = sched_getaffinity(0, size, set);
    const int err = errno;
    const int count = rc == 0 ? CPU_COUNT_S(size, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return count;
    if (err != EINVAL) return 0;
  }
  return 0;
}

namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return {};
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string_view> split(std::string_view s, char sep) {
  std::vector<std::string_view> parts;
  for (std::size_t at = 0;;) {
    const std::size_t next = s.find(sep, at);
    if (next == std::string_view::npos) {
      parts.push_back(s.substr(at));
      return parts;
    }
    parts.push_back(s.substr(at, next - at));
    at = next + 1;
  }
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\n' || s.front() == '\t'))
    s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\t'))
    s.remove_suffix(1);
  return s;
}

// A whole (trimmed) decimal integer; false when there is none.
bool to_int64(std::string_view s, std::int64_t& value) {
  s = trim(s);
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return !s.empty() && ec == std::errc() && end == s.data() + s.size();
}

// CPUs for quota microseconds per period: ceil(quota / period); 0 when either is not positive.
int quota_cpus(std::int64_t quota, std::int64_t period) {
  if (quota <= 0 || period <= 0) return 0;
  const std::int64_t n = quota / period + (quota % period != 0 ? 1 : 0);
  return static_cast<int>(std::min<std::int64_t>(n, 1 << 30));
}

// cgroup v2 cpu.max: "max PERIOD" (no quota) or "QUOTA PERIOD".
int cpu_max_cpus(const std::string& text) {
  const std::vector<std::string_view> f = split(trim(text), ' ');
  std::int64_t quota = 0, period = 0;
  if (f.size() != 2 || !to_int64(f[0], quota) || !to_int64(f[1], period)) return 0;
  return quota_cpus(quota, period);
}

// cgroup v1: cpu.cfs_quota_us (-1: no quota) over cpu.cfs_period_us.
int cfs_cpus(const std::string& quota_text, const std::string& period_text) {
  std::int64_t quota = 0, period = 0;
  if (!to_int64(quota_text, quota) || !to_int64(period_text, period)) return 0;
  return quota_cpus(quota, period);
}

// The smaller of two limits where 0 means none.
int tighter(int a, int b) { return a == 0 ? b : b == 0 ? a : std::min(a, b); }

struct Mount {
  std::string root, point;  // the hierarchy's directory mounted, and where
};

// Mounts of cgroup2 (v2) and of the v1 hierarchy that carries the cpu controller, from
// /proc/self/mountinfo: "ID PARENT MAJ:MIN ROOT POINT OPTIONS [TAGS...] - FSTYPE SOURCE SUPER".
void find_mounts(const std::string& mountinfo, Mount& v2, Mount& v1_cpu) {
  for (std::string_view line : split(mountinfo, '\n')) {
    const std::vector<std::string_view> f = split(line, ' ');
    const auto dash = std::find(f.begin(), f.end(), std::string_view("-"));
    if (f.size() < 5 || dash == f.end() || f.end() - dash < 4) continue;
    const std::string_view fstype = dash[1], super = dash[3];
    if (fstype == "cgroup2" && v2.point.empty()) {
      v2 = {std::string(f[3]), std::string(f[4])};
    } else if (fstype == "cgroup" && v1_cpu.point.empty()) {
      const std::vector<std::string_view> opts = split(super, ',');
      if (std::find(opts.begin(), opts.end(), std::string_view("cpu")) != opts.end())
        v1_cpu = {std::string(f[3]), std::string(f[4])};
    }
  }
}

// Directory of cgroup `path` under `mount`, then each ancestor up to the mount point, as
// paths below `root`. A path outside the mounted directory (another cgroup namespace) is read
// at the mount point itself.
std::vector<std::string> cgroup_dirs(const std::string& root, const Mount& mount,
                                     std::string_view path) {
  std::string rel(path);
  if (mount.root != "/") {
    if (rel.compare(0, mount.root.size(), mount.root) == 0 &&
        (rel.size() == mount.root.size() || rel[mount.root.size()] == '/'))
      rel.erase(0, mount.root.size());
    else
      rel.clear();
  }
  while (!rel.empty() && rel.back() == '/') rel.pop_back();
  std::vector<std::string> dirs;
  for (;;) {
    dirs.push_back(root + mount.point + rel);
    if (rel.empty()) return dirs;
    rel.erase(rel.rfind('/'));
  }
}

}  // namespace

int cgroup_cpu_limit(const std::string& root) {
  const std::string cgroups = read_file(root + "/proc/self/cgroup");
  if (cgroups.empty()) return 0;
  Mount v2, v1_cpu;
  find_mounts(read_file(root + "/proc/self/mountinfo"), v2, v1_cpu);
  int limit = 0;
  // Lines "ID:CONTROLLERS:PATH"; v2 is "0::PATH".
  for (std::string_view line : split(cgroups, '\n')) {
    const std::size_t c1 = line.find(':'), c2 = line.find(':', c1 + 1);
    if (c1 == std::string_view::npos || c2 == std::string_view::npos) continue;
    const std::string_view controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const std::string_view path = trim(line.substr(c2 + 1));
    if (line.substr(0, c1) == "0" && controllers.empty()) {
      if (v2.point.empty()) continue;
      for (const std::string& dir : cgroup_dirs(root, v2, path))
        limit = tighter(limit, cpu_max_cpus(read_file(dir + "/cpu.max")));
    } else {
      const std::vector<std::string_view> names = split(controllers, ',');
      if (v1_cpu.point.empty() ||
          std::find(names.begin(), names.end(), std::string_view("cpu")) == names.end())
        continue;
      for (const std::string& dir : cgroup_dirs(root, v1_cpu, path))
        limit = tighter(limit, cfs_cpus(read_file(dir + "/cpu.cfs_quota_us"),
                                        read_file(dir + "/cpu.cfs_period_us")));
    }
  }
  return limit;
}

int default_thread_count() {
  const unsigned hw = std::thread::hardware_concurrency();
  int n = tighter(affinity_cpu_count(), cgroup_cpu_limit());
  if (hw > 0) n = tighter(n, static_cast<int>(std::min(hw, 1u << 30)));
  return std::max(1, n);
}

int call_thread_count(int nthreads) {
  if (nthreads > 0) return nthreads;
  if (const int n = parse_thread_count(std::getenv(kThreadCountVariable)); n > 0) return n;
  return default_thread_count();
}

}  // namespace qs

/*
 * Estimates how many bytes the process can still obtain and how many workers' scratch fits in
 * them. Each source gives a limit or an unknown marker, and the smallest value wins, so an
 * unreadable source does not constrain the result. The worker count then comes from dividing what
 * remains after the shared scratch, and small calls skip the reading altogether.
 */
#include "core/memory_budget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <limits>
#include <new>
#include <sstream>
#include <vector>

namespace qs {

namespace {

// The largest value, so that std::min drops an unknown source without a special case.
constexpr std::uint64_t kUnknown = std::numeric_limits<std::uint64_t>::max();

// The first whole number of a file ("max" and unreadable files give kUnknown).
std::uint64_t read_number(const std::string& path) {
  std::ifstream in(path);
  std::uint64_t v = 0;
  if (!(in >> v)) return kUnknown;
  return v;
}

// Value in kB of the line "key: N kB" of a /proc file, in bytes.
std::uint64_t read_kb_field(const std::string& path, const std::string& key) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // The colon must follow the key directly, so a longer field name that starts with the key does
    // not match.
    if (line.compare(0, key.size(), key) != 0 || line.size() <= key.size() ||
        line[key.size()] != ':')
      continue;
    std::istringstream fields(line.substr(key.size() + 1));
    std::uint64_t kb = 0;
    if (fields >> kb) return kb * 1024;
  }
  return kUnknown;
}

// An unknown usage leaves the whole limit as room. Usage at or above the limit gives 0, where the
// unsigned subtraction could wrap to a huge value.
std::uint64_t room(std::uint64_t limit, std::uint64_t used) {
  if (limit == kUnknown) return kUnknown;
  if (used == kUnknown) return limit;
  return limit > used ? limit - used : 0;
}

// A cgroup hierarchy mounted at `mount` showing the group `mount_root`.
struct CgroupMount {
  bool v2 = false;
  std::string mount, mount_root;
};

std::vector<CgroupMount> memory_mounts(const std::string& root) {
  std::vector<CgroupMount> mounts;
  std::ifstream in(root + "/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent dev root mountpoint options [optional...] - fstype source superoptions
    std::istringstream fields(line);
    std::string id, parent, dev, mount_root, mount, options, word;
    if (!(fields >> id >> parent >> dev >> mount_root >> mount >> options)) continue;
    // The number of optional fields varies from line to line, so the filesystem type can only be
    // located after the lone dash.
    while (fields >> word && word != "-") {
    }
    std::string fstype, source, super;
    if (!(fields >> fstype >> source >> super)) continue;
    // Commas added at both ends let the search match memory as a whole option, wherever it stands
    // in the list.
    const bool v1_memory =
        fstype == "cgroup" && ("," + super + ",").find(",memory,") != std::string::npos;
    if (fstype == "cgroup2" || v1_memory)
      mounts.push_back(
          CgroupMount{.v2 = fstype == "cgroup2", .mount = mount, .mount_root = mount_root});
  }
  return mounts;
}

// The process's group in the v2 hierarchy ("0::path") or in the v1 memory hierarchy.
std::string group_path(const std::string& root, bool v2) {
  std::ifstream in(root + "/proc/self/cgroup");
  std::string line;
  while (std::getline(in, line)) {
    const std::size_t c1 = line.find(':');
    const std::size_t c2 = c1 == std::string::npos ? c1 : line.find(':', c1 + 1);
    if (c2 == std::string::npos) continue;
    const std::string controllers = line.substr(c1 + 1, c2 - c1 - 1);
    const bool match = v2 ? line.compare(0, c1, "0") == 0 && controllers.empty()
                          : ("," + controllers + ",").find(",memory,") != std::string::npos;
    if (match) return line.substr(c2 + 1);
  }
  return {};
}

// The least room under the limits of the group and of its ancestors within the mount.
std::uint64_t cgroup_room(const std::string& root, const CgroupMount& m) {
  std::string group = group_path(root, m.v2);
  if (group.empty()) return kUnknown;
  // The mount shows only the tree below mount_root, so that prefix is not part of the directory
  // path: with mount_root /a, group /a/b is found at /b under the mount.
  if (m.mount_root != "/" && group.compare(0, m.mount_root.size(), m.mount_root) == 0)
    group = group.substr(m.mount_root.size());
  const char* limit_file = m.v2 ? "/memory.max" : "/memory.limit_in_bytes";
  const char* usage_file = m.v2 ? "/memory.current" : "/memory.usage_in_bytes";
  std::uint64_t least = kUnknown;
  // Walks upwards, since an ancestor's limit also binds: /x/y is followed by /x and then /, which
  // is the mount directory itself. An empty group, left when the group equals mount_root, is that
  // directory too and ends the walk.
  while (true) {
    while (group.size() > 1 && group.back() == '/') group.pop_back();
    const std::string dir = root + m.mount + (group == "/" ? "" : group);
    least = std::min(least, room(read_number(dir + limit_file), read_number(dir + usage_file)));
    if (group.empty() || group == "/") break;
    const std::size_t slash = group.rfind('/');
    group = slash == 0 || slash == std::string::npos ? "/" : group.substr(0, slash);
  }
  return least;
}

}  // namespace

std::uint64_t available_memory(const MemorySources& sources) {
  const std::string& root = sources.root;
  std::uint64_t least = read_kb_field(root + "/proc/meminfo", "MemAvailable");
  // The machine's own memory is used only with an empty root, so a substitute tree is not mixed
  // with real figures.
  if (least == kUnknown && root.empty()) {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page > 0) least = std::uint64_t(pages) * std::uint64_t(page);
  }
  for (const CgroupMount& m : memory_mounts(root)) least = std::min(least, cgroup_room(root, m));
  if (sources.address_space) {
    rlimit cap{};
    if (getrlimit(RLIMIT_AS, &cap) == 0 && cap.rlim_cur != RLIM_INFINITY)
      least = std::min(least, room(std::uint64_t(cap.rlim_cur),
                                   read_kb_field(root + "/proc/self/status", "VmSize")));
  }
  return least;
}

int affordable_workers(const ScratchNeed& need, int wanted, std::uint64_t available) {
  const int most = std::max(1, wanted);
  const double room = double(available);
  // Written as a negation so that a NaN total also throws.
  if (!(need.total(1) <= room)) throw std::bad_alloc();
  if (need.per_worker <= 0.0) return most;
  const double fit = std::floor((room - need.shared) / need.per_worker);
  // With room 1000, shared 200 and 300 per worker, 800 / 300 gives 2 workers. The comparison is
  // made in double because a tiny per_worker can give a quotient too large for int; the lower
  // bound of 1 holds even if rounding brings the quotient below 1, as one worker was already found
  // to fit.
  return fit >= double(most) ? most : std::max(1, static_cast<int>(fit));
}

int workers_for_memory(const ScratchNeed& need, int wanted) {
  const int most = std::max(1, wanted);
  // The test uses the full worker count, so a call returning here gets all the workers it wanted
  // and cannot throw.
  if (need.total(most) < kSmallScratchBytes) return most;
  return affordable_workers(need, most, available_memory());
}

}  // namespace qs

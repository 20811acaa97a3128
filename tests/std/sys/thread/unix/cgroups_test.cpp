// The control-group CPU quota and available_parallelism: the cgroup file's
// line rules, both hierarchies over fixture trees laid out like the
// kernel's files (the roots are parameters), the mount search, and the
// real machine's answer under taskset.
#include "std/src/sys/thread/unix/cgroups.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "std/src/sys/thread/unix/available_parallelism.h"
#include "std/src/thread/available_parallelism.h"
#include "support/process.h"
#include "support/text.h"

namespace {

namespace cgroups = nolm::std::sys::thread::unix::cgroups;
using cgroups::NO_LIMIT;

nolm::Slice<const nolm::u8> bytes(const std::string& s) {
  return nolm::Slice<const nolm::u8>(reinterpret_cast<const nolm::u8*>(s.data()), s.size());
}
using nolm_test::text;

// A directory tree standing in for /proc/self and /sys/fs/cgroup, removed
// at the end of the test.
class Tree {
 public:
  Tree() {
    char tmpl[] = "/tmp/nolm-cgroups-XXXXXX";
    root_ = mkdtemp(tmpl);
    std::filesystem::create_directories(root_ + "/proc");
    std::filesystem::create_directories(root_ + "/cgroup");
  }
  ~Tree() { std::filesystem::remove_all(root_); }

  std::string proc() const { return root_ + "/proc"; }
  std::string cgroup() const { return root_ + "/cgroup"; }
  cgroups::Roots roots() const {
    proc_ = proc();
    cgroup_ = cgroup();
    return {nolm::Str(proc_.data(), proc_.size()), nolm::Str(cgroup_.data(), cgroup_.size())};
  }

  // Writes `content` at `path` below the tree's root, making directories.
  void file(const std::string& path, const std::string& content) const {
    const std::filesystem::path p = root_ + "/" + path;
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
  }
  void dir(const std::string& path) const {
    std::filesystem::create_directories(root_ + "/" + path);
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
  mutable std::string proc_, cgroup_;
};

TEST(CgroupFileTest, LineRulesPickTheGroupPath) {
  struct Case {
    const char* text;
    std::optional<std::pair<const char*, int>> expected;
  };
  const Case cases[] = {
      {"0::/user.slice/app\n", {{"user.slice/app", 2}}},
      {"0::/\n", {{"", 2}}},
      {"4:cpu,cpuacct:/docker/abc\n", {{"docker/abc", 1}}},
      {"4:cpuacct,cpu:/x\n", {{"x", 1}}},
      // Only the exact controller "cpu" counts.
      {"4:cpuacct:/x\n3:cpuset:/y\n", std::nullopt},
      // A later version-1 "cpu" line replaces a version-2 path taken first...
      {"0::/v2\n4:cpu:/v1\n", {{"v1", 1}}},
      // ...but a version-2 line never replaces what was taken.
      {"4:cpu:/v1\n0::/v2\n", {{"v1", 1}}},
      {"0::/first\n0::/second\n", {{"first", 2}}},
      // A "cpu" line without a path clears the record.
      {"0::/v2\n4:cpu\n", std::nullopt},
      {"0::/v2\n4:cpu:\n", std::nullopt},
      // Lines without ":", or ending at their first ":", are skipped.
      {"garbage\n7:\n0::/ok", {{"ok", 2}}},
      // An empty path field is no path.
      {"0::\n", std::nullopt},
      // The path keeps any further ":" characters.
      {"0::/a:b\n", {{"a:b", 2}}},
      // Controllers that are not UTF-8 are skipped, the rest is read.
      {"4:\xff,cpu:/bad\n0::/good\n", {{"good", 2}}},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    auto got = cgroups::parse_cgroup_file(bytes(c.text));
    if (!c.expected) {
      EXPECT_TRUE(got.is_none()) << c.text << " gave " << text(got->path);
      continue;
    }
    ASSERT_TRUE(got.is_some()) << c.text;
    EXPECT_EQ(text(got->path), c.expected->first) << c.text;
    EXPECT_EQ(got->version, c.expected->second) << c.text;
  }
}

TEST(CgroupQuotaTest, UnifiedHierarchyTakesTheSmallestQuotientUpToTheRoot) {
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // below cgroup/
    size_t expected;
  };
  const Case cases[] = {
      {"half a CPU", {{"a/b/cpu.max", "50000 100000\n"}}, 0},
      {"twice the period", {{"a/b/cpu.max", "200000 100000\n"}}, 2},
      {"a tighter parent wins",
       {{"a/b/cpu.max", "400000 100000\n"}, {"a/cpu.max", "100000 100000\n"}},
       1},
      {"the root itself counts",
       {{"a/b/cpu.max", "400000 100000\n"}, {"cpu.max", "300000 100000"}},
       3},
      {"max is no limit", {{"a/b/cpu.max", "max 100000\n"}}, NO_LIMIT},
      {"a zero period is no limit", {{"a/b/cpu.max", "100000 0\n"}}, NO_LIMIT},
      {"a plus sign parses", {{"a/b/cpu.max", "+300000 +100000\n"}}, 3},
      {"only the first line counts", {{"a/b/cpu.max", "max 100000\n100000 100000\n"}}, NO_LIMIT},
      {"one field is no limit", {{"a/b/cpu.max", "100000\n"}}, NO_LIMIT},
      {"not UTF-8 is no limit", {{"a/b/cpu.max", "100000 100000\xff\n"}}, NO_LIMIT},
      {"no file is no limit", {}, NO_LIMIT},
  };
  for (const Case& c : cases) {
    Tree t;
    t.file("proc/cgroup", "0::/a/b\n");
    t.file("cgroup/a/b/cgroup.controllers", "cpu memory\n");
    for (const auto& [path, content] : c.files) t.file("cgroup/" + path, content);
    EXPECT_EQ(cgroups::quota(t.roots()), c.expected) << c.name;
  }
}

TEST(CgroupQuotaTest, UnifiedHierarchyNeedsTheControllersFile) {
  Tree t;
  t.file("proc/cgroup", "0::/a\n");
  t.file("cgroup/a/cpu.max", "100000 100000\n");
  EXPECT_EQ(cgroups::quota(t.roots()), NO_LIMIT);
  t.file("cgroup/a/cgroup.controllers", "");
  EXPECT_EQ(cgroups::quota(t.roots()), 1u);
}

TEST(CgroupQuotaTest, LegacyHierarchyUnderEachMountCandidate) {
  struct Case {
    const char* name;
    const char* mount;                                       // below cgroup/
    std::vector<std::pair<std::string, std::string>> files;  // below the mount
    size_t expected;
  };
  const Case cases[] = {
      {"cpu mount",
       "cpu",
       {{"g/cpu.cfs_quota_us", "150000\n"}, {"g/cpu.cfs_period_us", "100000\n"}},
       1},
      {"cpu,cpuacct mount",
       "cpu,cpuacct",
       {{"g/cpu.cfs_quota_us", " 400000 \n"}, {"g/cpu.cfs_period_us", "100000"}},
       4},
      {"-1 is no limit",
       "cpu",
       {{"g/cpu.cfs_quota_us", "-1\n"}, {"g/cpu.cfs_period_us", "100000\n"}},
       NO_LIMIT},
      {"a parent's limit applies",
       "cpu",
       {{"g/cpu.cfs_quota_us", "-1\n"},
        {"g/cpu.cfs_period_us", "100000\n"},
        {"cpu.cfs_quota_us", "200000\n"},
        {"cpu.cfs_period_us", "100000\n"}},
       2},
      {"a zero period is no limit",
       "cpu",
       {{"g/cpu.cfs_quota_us", "1\n"}, {"g/cpu.cfs_period_us", "0\n"}},
       NO_LIMIT},
      {"a missing period is no limit", "cpu", {{"g/cpu.cfs_quota_us", "100000\n"}}, NO_LIMIT},
  };
  for (const Case& c : cases) {
    Tree t;
    t.file("proc/cgroup", "0::/\n5:cpu,cpuacct:/g\n");
    t.dir(std::string("cgroup/") + c.mount + "/g");
    for (const auto& [path, content] : c.files)
      t.file(std::string("cgroup/") + c.mount + "/" + path, content);
    EXPECT_EQ(cgroups::quota(t.roots()), c.expected) << c.name;
  }
}

TEST(CgroupQuotaTest, LegacyHierarchyStopsAtTheFirstMountWhoseGroupExists) {
  Tree t;
  t.file("proc/cgroup", "1:cpu:/g\n");
  // cgroup/cpu exists but holds no directory for the group: the next
  // candidate is used.
  t.dir("cgroup/cpu");
  t.file("cgroup/cpu,cpuacct/g/cpu.cfs_quota_us", "300000");
  t.file("cgroup/cpu,cpuacct/g/cpu.cfs_period_us", "100000");
  EXPECT_EQ(cgroups::quota(t.roots()), 3u);
  // Once cgroup/cpu/g exists it is the one used, limit or not.
  t.dir("cgroup/cpu/g");
  EXPECT_EQ(cgroups::quota(t.roots()), NO_LIMIT);
}

// A mountinfo line for a legacy cgroup mount at `mount_point` with root
// `root` and super options `options`.
std::string mount_line(const std::string& root, const std::string& mount_point,
                       const std::string& fs = "cgroup",
                       const std::string& options = "rw,cpu,cpuacct") {
  return "33 32 0:30 " + root + " " + mount_point + " rw,nosuid,nodev,noexec,relatime shared:9 - " +
         fs + " cgroup " + options + "\n";
}

TEST(CgroupMountTest, MountinfoFindsTheCpuHierarchy) {
  Tree t;
  const std::string elsewhere = t.root() + "/mnt/cpu";
  t.file("proc/cgroup", "1:cpu:/docker/abc/inner\n");
  t.file("proc/mountinfo", mount_line("/", t.root() + "/mnt/memory", "cgroup", "rw,memory") +
                               mount_line("/", t.root() + "/mnt/tmp", "tmpfs", "rw,cpu") +
                               mount_line("/docker/abc", elsewhere));
  t.file("mnt/cpu/inner/cpu.cfs_quota_us", "500000\n");
  t.file("mnt/cpu/inner/cpu.cfs_period_us", "100000\n");
  t.file("mnt/cpu/cpu.cfs_quota_us", "700000\n");
  t.file("mnt/cpu/cpu.cfs_period_us", "100000\n");

  auto found = cgroups::find_mountpoint(t.roots(), bytes("docker/abc/inner"));
  ASSERT_TRUE(found.is_some());
  EXPECT_EQ(text(found->mount), elsewhere);
  EXPECT_EQ(text(found->group), "inner");
  EXPECT_EQ(cgroups::quota(t.roots()), 5u);
}

TEST(CgroupMountTest, MountinfoSearchEndsWithNothing) {
  struct Case {
    const char* name;
    std::string mountinfo;
  };
  const Case cases[] = {
      {"no cpu cgroup",
       mount_line("/", "/x", "cgroup", "rw,cpuacct") + mount_line("/", "/y", "cgroup2", "rw,cpu")},
      {"a root the group is not under", mount_line("/other", "/x")},
      {"a root that only shares a prefix", mount_line("/g", "/x")},
      {"a line that is not UTF-8 before the match",
       "33 32 0:30 / /\xff\xfe rw - tmpfs tmpfs rw\n" + mount_line("/", "/x")},
      {"a line with too few fields", "33 32 0:30 / /x - cgroup\n" + mount_line("/", "/x")},
      {"an empty file", ""},
  };
  for (const Case& c : cases) {
    Tree t;
    t.file("proc/mountinfo", c.mountinfo);
    EXPECT_TRUE(cgroups::find_mountpoint(t.roots(), bytes("gx/y")).is_none()) << c.name;
  }
  Tree none;
  EXPECT_TRUE(cgroups::find_mountpoint(none.roots(), bytes("g")).is_none()) << "no mountinfo file";
}

TEST(CgroupMountTest, AMountAtTheFileSystemRootEndsTheSearch) {
  // The walk up the group tree stops when no component is left, so a cpu
  // hierarchy listed at "/" cannot keep it going.
  Tree t;
  t.file("proc/cgroup", "1:cpu:/\n");
  t.file("proc/mountinfo", mount_line("/", "/"));
  EXPECT_EQ(cgroups::quota(t.roots()), NO_LIMIT);
}

TEST(CgroupQuotaTest, NoReadableCgroupFileIsNoLimit) {
  Tree t;
  EXPECT_EQ(cgroups::quota(t.roots()), NO_LIMIT);
  t.file("proc/cgroup", "1:memory:/m\n");
  EXPECT_EQ(cgroups::quota(t.roots()), NO_LIMIT);
}

// The kernel's own cgroup file reports a size of 0. Every group it lists
// gets a limit of 3 CPUs in a fixture tree for both hierarchies, so the
// quota is 3 exactly when the file was read to its end and its group
// followed, whichever line the rules pick.
TEST(CgroupQuotaTest, TheKernelsCgroupFileIsReadWholeDespiteItsSize) {
  ASSERT_EQ(std::filesystem::file_size("/proc/self/cgroup"), 0u);
  std::ifstream in("/proc/self/cgroup");
  std::vector<std::string> groups;
  for (std::string line; std::getline(in, line);) {
    const size_t second = line.find(':', line.find(':') + 1);
    if (second == std::string::npos) continue;
    const std::string group = line.substr(second + 1);
    if (group.find("..") != std::string::npos) GTEST_SKIP() << "group outside the namespace";
    groups.push_back(group);
  }
  ASSERT_FALSE(groups.empty());

  Tree t;
  for (const std::string& g : groups) {
    t.file("cgroup" + g + "/cgroup.controllers", "cpu\n");
    t.file("cgroup" + g + "/cpu.max", "300000 100000\n");
    for (const char* mount : {"cpu", "cpu,cpuacct"}) {
      t.file("cgroup/" + std::string(mount) + g + "/cpu.cfs_quota_us", "300000\n");
      t.file("cgroup/" + std::string(mount) + g + "/cpu.cfs_period_us", "100000\n");
    }
  }
  const std::string cgroup = t.cgroup();
  const cgroups::Roots roots = {"/proc/self", nolm::Str(cgroup.data(), cgroup.size())};
  EXPECT_EQ(cgroups::quota(roots), 3u);
}

// Runs `f` with the calling thread's affinity set to the first `n` CPUs it
// may use; false when there are fewer.
template <class F>
bool with_affinity(int n, F f) {
  cpu_set_t saved;
  if (sched_getaffinity(0, sizeof saved, &saved) != 0 || CPU_COUNT(&saved) < n) return false;
  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < n; ++cpu)
    if (CPU_ISSET(cpu, &saved)) {
      CPU_SET(cpu, &narrowed);
      ++taken;
    }
  EXPECT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
  f();
  EXPECT_EQ(sched_setaffinity(0, sizeof saved, &saved), 0);
  return true;
}

size_t parallelism(const cgroups::Roots& roots) {
  auto r = nolm::std::sys::thread::unix::available_parallelism_with(roots);
  EXPECT_TRUE(r.is_ok());
  return r.is_ok() ? r.value().get() : 0;
}

TEST(AvailableParallelismTest, AffinityCountCappedByTheQuota) {
  Tree t;
  t.file("proc/cgroup", "0::/a\n");
  t.file("cgroup/a/cgroup.controllers", "");
  const bool ran = with_affinity(3, [&] {
    EXPECT_EQ(parallelism(t.roots()), 3u) << "no limit";
    t.file("cgroup/a/cpu.max", "200000 100000\n");
    EXPECT_EQ(parallelism(t.roots()), 2u) << "a limit of 2";
    t.file("cgroup/a/cpu.max", "50000 100000\n");
    EXPECT_EQ(parallelism(t.roots()), 1u) << "half a CPU counts as one";
    t.file("cgroup/a/cpu.max", "900000 100000\n");
    EXPECT_EQ(parallelism(t.roots()), 3u) << "a limit above the affinity";
  });
  if (!ran) GTEST_SKIP() << "fewer than 3 CPUs";
}

size_t affinity_cpus() {
  cpu_set_t set;
  EXPECT_EQ(sched_getaffinity(0, sizeof set, &set), 0);
  return static_cast<size_t>(CPU_COUNT(&set));
}

// The machine's own answer, from a fixture process started under taskset,
// against the C library's count of the mask. A quota of this machine's
// control group (none on a plain machine) caps the expected count.
TEST(AvailableParallelismTest, RealMachineMatchesTheAffinityUnderTaskset) {
  const size_t all = affinity_cpus();
  size_t quota = cgroups::quota(cgroups::REAL_ROOTS);
  if (quota == 0) quota = 1;
  cpu_set_t mine;
  ASSERT_EQ(sched_getaffinity(0, sizeof mine, &mine), 0);
  std::vector<int> cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &mine)) cpus.push_back(cpu);

  struct Case {
    std::string list;
    size_t count;
  };
  std::vector<Case> cases = {{std::to_string(cpus[0]), 1}};
  if (cpus.size() >= 2)
    cases.push_back({std::to_string(cpus[0]) + "," + std::to_string(cpus[1]), 2});
  std::string every;
  for (int cpu : cpus) every += (every.empty() ? "" : ",") + std::to_string(cpu);
  cases.push_back({every, all});

  for (const Case& c : cases) {
    nolm_test::RunResult r = nolm_test::run_program(
        "/usr/bin/taskset",
        {.args = {"-c", c.list, nolm_test::fixture_path("available_parallelism")}});
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.describe() << r.err;
    EXPECT_EQ(r.out, std::to_string(c.count < quota ? c.count : quota) + "\n")
        << "taskset -c " << c.list;
  }
  auto in_process = nolm::std::thread::available_parallelism();
  ASSERT_TRUE(in_process.is_ok());
  EXPECT_EQ(in_process.value().get(), all < quota ? all : quota);
}

}  // namespace

// Faults while writing, through the built orvex binary: a full disk during `a`
// and `d` (a small tmpfs, mounted when the test may mount one), a write error
// (the file-size limit makes every write past it fail with EFBIG), and SIGKILL
// at spread points during `a`, `d` and `x`. The archive or file at the target
// is never damaged or lost, no ".tmp" is left except after SIGKILL, and a rerun
// succeeds.
#include <gtest/gtest.h>

#include <chrono>

#include "robust_support.h"
#include "../windows_skip.h"

namespace orvex::robustness {
namespace {

using testing_support::TempTree;

// A temporary archive, or the part file of an extraction.
bool has_tmp_file(const std::string& dir) {
  for (const auto& p : paths_under(dir))
    if (p.ends_with(".tmp") || p.ends_with(".orvex-part")) return true;
  return false;
}

// Incompressible bytes (a stored archive of them fills the disk byte for byte).
std::string noise(std::size_t n, std::uint32_t seed) {
  std::string s(n, '\0');
  std::uint64_t x = 0x9E3779B97F4A7C15ull ^ seed;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    c = char(x >> 24);
  }
  return s;
}

// Runs orvex under /bin/sh with a file-size limit (in 512-byte blocks) and
// SIGXFSZ ignored, so the writes beyond the limit fail with EFBIG.
OrvexRun run_with_size_limit(unsigned blocks, const std::vector<std::string>& args) {
  std::string script = "ulimit -f " + std::to_string(blocks) + "; trap '' XFSZ; exec \"$0\" \"$@\"";
  std::vector<std::string> argv = {"/bin/sh", "-c", script, ORVEX_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions o;
  o.env_set = {{"ORVEX_PASSWORD", TEST_PASSWORD}};
  o.kill_after_ms = 60000;
  auto r = platform::run_process(argv, o);
  if (!r) return {};
  return {r->exit_code, r->stdout_text, r->stderr_text, r->killed_by_deadline, 0};
}

class SmallDisk {
 public:
  explicit SmallDisk(const std::string& dir, const std::string& size) : dir_(dir) {
    EXPECT_TRUE(platform::make_dirs(dir));
    auto r = platform::run_process({"/usr/bin/mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", dir});
    mounted_ = r && r->exit_code == 0;
    if (!mounted_) reason_ = r ? r->stderr_text : r.error().text();
  }
  ~SmallDisk() {
    if (mounted_) (void)platform::run_process({"/usr/bin/umount", dir_});
  }
  bool mounted() const { return mounted_; }
  const std::string& reason() const { return reason_; }

 private:
  std::string dir_;
  bool mounted_ = false;
  std::string reason_;
};

TEST(WriteFaults, DiskFullDuringAddAndDelete) {
  TempTree tree;
  const std::string disk = tree.path("disk");
  SmallDisk small(disk, "640k");
  if (!small.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs (needs root): " << small.reason();
  // An existing archive on the small disk.
  write_file(tree.path("small.txt"), "a small file that fits\n");
  const std::string archive = disk + "/arch.orv";
  ASSERT_EQ(run_orvex({"a", "-q", "-m0", archive, tree.path("small.txt")}).code, 0);
  const std::string before = read_file(archive);

  // a: the new archive does not fit.
  ASSERT_TRUE(platform::make_dirs(tree.path("big")));
  write_file(tree.path("big/noise1"), noise(400000, 1));
  write_file(tree.path("big/noise2"), noise(400000, 2));
  for (const char* level : {"-m0", "-m1", "-m5"}) {
    OrvexRun r = run_orvex({"a", "-q", "-o+", level, archive, tree.path("big")});
    EXPECT_EQ(r.code, 2) << level << ": " << r.err;
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
    EXPECT_EQ(read_file(archive), before) << level << ": the existing archive changed";
    EXPECT_FALSE(has_tmp_file(disk)) << level << ": a temporary archive was left";
  }

  // d: an archive that fills more than half the disk cannot be rewritten.
  write_file(tree.path("big/small2.txt"), "another small file\n");
  ASSERT_TRUE(platform::remove_file(tree.path("big/noise2")));
  OrvexRun made = run_orvex({"a", "-q", "-o+", "-m0", archive, tree.path("big")});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string full = read_file(archive);
  OrvexRun d = run_orvex({"d", "-q", archive, "*small2.txt"});
  EXPECT_EQ(d.code, 2) << d.err;
  EXPECT_EQ(read_file(archive), full) << "the archive changed after a failed delete";
  EXPECT_FALSE(has_tmp_file(disk));
  // Rerun once there is room: the delete succeeds.
  write_file(tree.path("spare.orv"), full);
  ASSERT_TRUE(platform::remove_file(archive));
  write_file(archive, read_file(tree.path("spare.orv")).substr(0, 0));
  ASSERT_EQ(run_orvex({"a", "-q", "-o+", "-m0", archive, tree.path("small.txt"), tree.path("big/small2.txt")}).code, 0);
  OrvexRun d2 = run_orvex({"d", "-q", archive, "*small2.txt"});
  EXPECT_EQ(d2.code, 0) << d2.err;
  EXPECT_EQ(run_orvex({"t", "-q", archive}).code, 0);
}

TEST(WriteFaults, WriteErrorLeavesTheTargetAlone) {
  ORVEX_SKIP_ON_WINDOWS("the failing writes come from a file-size limit (RLIMIT_FSIZE), a POSIX matter");
  TempTree tree;
  make_input_tree(tree.path("in"));
  write_file(tree.path("in/noise"), noise(300000, 3));
  const std::string archive = tree.path("arch.orv");
  write_file(tree.path("old.txt"), "the old archive's only file\n");
  ASSERT_EQ(run_orvex({"a", "-q", "-m1", archive, tree.path("old.txt")}).code, 0);
  const std::string before = read_file(archive);
  // 200 blocks of 512 bytes: writes beyond 100 KiB fail.
  for (const char* level : {"-m0", "-m1", "-m5"}) {
    OrvexRun r = run_with_size_limit(200, {"a", "-q", "-o+", level, archive, tree.path("in")});
    EXPECT_EQ(r.code, 2) << level << ": " << r.err;
    EXPECT_NE(r.err.find("ERROR: "), std::string::npos) << r.err;
    EXPECT_EQ(read_file(archive), before) << level;
    EXPECT_FALSE(has_tmp_file(tree.root())) << level;
  }
  // d over a large archive under the limit.
  const std::string big = tree.path("big.orv");
  ASSERT_EQ(run_orvex({"a", "-q", "-m0", big, tree.path("in")}).code, 0);
  const std::string big_before = read_file(big);
  OrvexRun d = run_with_size_limit(200, {"d", "-q", big, "*short.txt"});
  EXPECT_EQ(d.code, 2) << d.err;
  EXPECT_EQ(read_file(big), big_before);
  EXPECT_FALSE(has_tmp_file(tree.root()));
  // x: the file being written is removed, earlier ones stay whole.
  const std::string dest = tree.path("dest");
  OrvexRun x = run_with_size_limit(200, {"x", "-q", big, "-d", dest});
  EXPECT_EQ(x.code, 2) << x.err;
  const auto inputs = files_under(tree.path("in"));
  for (const auto& [rel, content] : files_under(dest)) {
    bool whole = false;
    for (const auto& [r2, c2] : inputs) whole = whole || c2 == content;
    EXPECT_TRUE(whole) << "partial file kept: " << rel;
  }
  EXPECT_FALSE(has_tmp_file(dest));
  // Reruns without the limit succeed.
  EXPECT_EQ(run_orvex({"a", "-q", "-o+", "-m5", archive, tree.path("in")}).code, 0);
  EXPECT_EQ(run_orvex({"d", "-q", big, "*short.txt"}).code, 0);
  EXPECT_EQ(run_orvex({"x", "-q", "-o+", big, "-d", dest}).code, 0);
}

// A copy of the inputs' contents, to tell whole files from partial ones.
bool whole_or_old(const std::string& content, const std::map<std::string, std::string>& inputs,
                  const std::string& old) {
  if (content == old) return true;
  for (const auto& [rel, c] : inputs)
    if (c == content) return true;
  return false;
}

TEST(WriteFaults, KillAtSpreadPointsLosesNothing) {
  ORVEX_SKIP_ON_WINDOWS("under wine the timed kills land unreliably and the run takes minutes; not checked on Windows");
  TempTree tree;
  const std::string in = tree.path("in");
  make_input_tree(in);
  write_file(in + "/noise", noise(700000, 4));
  write_file(in + "/text.txt", read_file("/usr/share/common-licenses/GPL-3") + noise(100000, 5));
  const auto inputs = files_under(in);
  const std::string archive = tree.path("arch.orv");
  write_file(tree.path("old.txt"), "the old archive\n");

  struct Op {
    const char* name;
  };
  // How long each operation takes here decides where the kills land.
  auto timed = [&](std::vector<std::string> args) {
    OrvexRun r = run_orvex(args);
    EXPECT_EQ(r.code, 0) << r.err;
  };
  const double fractions[] = {0.05, 0.35, 0.65, 0.95};

  // a over an existing archive.
  ASSERT_EQ(run_orvex({"a", "-q", "-m1", archive, tree.path("old.txt")}).code, 0);
  const std::string old_archive = read_file(archive);
  auto t0 = std::chrono::steady_clock::now();
  timed({"a", "-q", "-o+", "-m5", tree.path("probe.orv"), in});
  const auto add_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  int kills = 0;
  for (double f : fractions) {
    OrvexRun r = run_orvex({"a", "-q", "-o+", "-m5", archive, in}, std::uint32_t(std::max<long long>(1, add_ms * f)));
    kills += r.hung;
    const std::string now = read_file(archive);
    if (now != old_archive) {
      // Killed after the move: the new archive is complete.
      EXPECT_EQ(run_orvex({"t", "-q", archive}).code, 0) << "add killed at " << f;
    }
    // Rerun after the kill succeeds; then back to the old archive.
    EXPECT_EQ(run_orvex({"a", "-q", "-o+", "-m5", archive, in}).code, 0);
    write_file(archive, old_archive);
    (void)platform::remove_file(archive + ".tmp");
  }

  // d of a large archive.
  const std::string big = tree.path("big.orv");
  ASSERT_EQ(run_orvex({"a", "-q", "-m5", big, in}).code, 0);
  const std::string big_before = read_file(big);
  t0 = std::chrono::steady_clock::now();
  write_file(tree.path("probe.orv"), big_before);
  timed({"d", "-q", tree.path("probe.orv"), "*short.txt"});
  const auto del_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  for (double f : fractions) {
    OrvexRun r = run_orvex({"d", "-q", big, "*short.txt"}, std::uint32_t(std::max<long long>(1, del_ms * f)));
    kills += r.hung;
    const bool unchanged = read_file(big) == big_before;
    if (!unchanged) {
      EXPECT_EQ(run_orvex({"t", "-q", big}).code, 0) << "delete killed at " << f;
    }
    // The rerun deletes the entry, or finds it already gone (nothing matched).
    EXPECT_EQ(run_orvex({"d", "-q", big, "*short.txt"}).code, unchanged ? 0 : 10) << f;
    write_file(big, big_before);
    (void)platform::remove_file(big + ".tmp");
  }

  // x -o+ over an existing tree: every file at the target is the old one or a whole new one.
  const std::string dest = tree.path("dest");
  ASSERT_EQ(run_orvex({"x", "-q", big, "-d", dest}).code, 0);
  const auto extracted = files_under(dest);
  const std::string old_content = "an older file at the target\n";
  auto reset_dest = [&] {
    for (const auto& [rel, c] : extracted) write_file(dest + "/" + rel, old_content);
  };
  t0 = std::chrono::steady_clock::now();
  reset_dest();
  timed({"x", "-q", "-o+", big, "-d", dest});
  const auto x_ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0).count();
  for (double f : fractions) {
    reset_dest();
    OrvexRun r = run_orvex({"x", "-q", "-o+", big, "-d", dest}, std::uint32_t(std::max<long long>(1, x_ms * f)));
    kills += r.hung;
    for (const auto& [rel, c] : extracted) {
      const std::string now = read_file(dest + "/" + rel);
      EXPECT_TRUE(whole_or_old(now, inputs, old_content) && platform::path_exists(dest + "/" + rel))
          << "x killed at " << f << ": '" << rel << "' is damaged or lost";
    }
    EXPECT_EQ(run_orvex({"x", "-q", "-o+", big, "-d", dest}).code, 0);
  }
  std::printf("[faults] %d of %zu runs were killed before their end\n", kills, 3 * std::size(fractions));
}

}  // namespace
}  // namespace orvex::robustness

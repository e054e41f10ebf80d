// Load tests (label "load", not in the default run: ctest --preset load):
// 100,000 small files, one 8 GiB sparse file, a 4096-byte name, more than
// 1000 warnings, and extraction over an existing tree under every overwrite
// mode. Each must complete; the peak resident set of every run is printed
// (and must stay bounded: memory may not grow with the number or size of the
// files).
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "robust_support.h"

namespace orvex::robustness {
namespace {

using testing_support::TempTree;

// Generous: the decoder's buffers, zstd's window and the sanitizers' shadow.
constexpr std::uint64_t RSS_BOUND_KIB = 1536 * 1024;

// Runs one command with a 30-minute deadline (1,800,000 ms) and checks what holds for all load
// runs: an orderly end and bounded memory. The exit code is left to the caller, since some tests
// accept more than one. The checks are EXPECTs because gtest's ASSERT macros return without a
// value and cannot be used in a function that returns one.
OrvexRun measured(const std::string& what, std::vector<std::string> args, const std::string& stdin_text = {}) {
  const auto t0 = std::chrono::steady_clock::now();
  OrvexRun r = run_orvex(std::move(args), 1800000, stdin_text);
  const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // Printed ahead of the checks, so the figures are there for a failing run too.
  std::printf("[load] %-40s exit %d, %.1f s, peak RSS %.1f MiB\n", what.c_str(), r.code, s,
              double(r.peak_rss_kib) / 1024.0);
  std::string why;
  EXPECT_FALSE(abnormal(r, why)) << what << ": " << why << "\n" << r.err.substr(0, 2000);
  EXPECT_LT(r.peak_rss_kib, RSS_BOUND_KIB) << what;
  return r;
}

TEST(Load, HundredThousandSmallFiles) {
  TempTree tree;
  const std::string in = tree.path("many");
  for (int d = 0; d < 100; ++d) {
    const std::string dir = in + "/d" + std::to_string(d);
    ASSERT_TRUE(platform::make_dirs(dir));
    // Each file has its own text: folder 7, file 42 holds "file 7042".
    for (int f = 0; f < 1000; ++f)
      write_file(dir + "/f" + std::to_string(f) + ".txt", "file " + std::to_string(d * 1000 + f) + "\n");
  }
  const std::string archive = tree.path("many.orv");
  for (const char* level : {"-m1", "-m5"}) {
    // Both levels write to the same path, so the list, extract and delete below work on what the
    // -m5 pass left.
    OrvexRun a = measured(std::string("a ") + level + " 100,000 files", {"a", "-q", "-o+", level, archive, in});
    ASSERT_EQ(a.code, 0) << a.err;
    EXPECT_EQ(measured("t 100,000 files", {"t", "-q", archive}).code, 0);
  }
  EXPECT_EQ(measured("l 100,000 files", {"lb", archive}).code, 0);
  OrvexRun x = measured("x 100,000 files", {"x", "-q", archive, "-d", tree.path("out")});
  EXPECT_EQ(x.code, 0) << x.err;
  // Comes last because it changes the archive. The slash after d7 keeps d70 to d79 out of the
  // match.
  EXPECT_EQ(measured("d 1,000 of 100,000 files", {"d", "-q", archive, "*/d7/*"}).code, 0);
}

TEST(Load, EightGibSparseFile) {
  TempTree tree;
  const std::string big = tree.path("sparse.bin");
  // truncate sets the length without writing data, so the file takes next to no disk space while
  // still reading as 8 GiB of zeros.
  auto made = platform::run_process({"/usr/bin/truncate", "-s", "8G", big});
  ASSERT_TRUE(made && made->exit_code == 0);
  const std::string archive = tree.path("sparse.orv");
  OrvexRun a = measured("a -m1 one 8 GiB sparse file", {"a", "-q", "-m1", archive, big});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(measured("t one 8 GiB file", {"t", "-q", archive}).code, 0);
  OrvexRun l = measured("v one 8 GiB file", {"v", archive});
  // 8 * 1024^3 = 8589934592, which is exactly twice 2^32: a size cut to 32 bits anywhere on the
  // way would show as 0.
  EXPECT_NE(l.out.find("8589934592"), std::string::npos) << l.out;
}

TEST(Load, NameOf4096Bytes) {
  TempTree tree;
  const std::string ok = tree.path("long.orv"), bad = tree.path("toolong.orv");
  // The archives are built by hand because the name need not exist on disk that way. The two
  // lengths sit on either side of the limit: 4096 must be read and 4097 refused.
  write_file(ok, stored_archive({{long_name(4096), "content of the long-named file\n"}}));
  write_file(bad, stored_archive({{long_name(4097), "content of the long-named file\n"}}));
  EXPECT_EQ(measured("t a 4096-byte name", {"t", "-q", ok}).code, 0);
  EXPECT_EQ(measured("l a 4096-byte name", {"lb", ok}).code, 0);
  // The path on disk is longer than the system allows: a warning and exit 1, or success.
  OrvexRun x = measured("x a 4096-byte name", {"x", "-q", ok, "-d", tree.path("o")});
  EXPECT_TRUE(x.code == 0 || x.code == 1) << x.err;
  OrvexRun t = measured("t a 4097-byte name", {"t", "-q", bad});
  EXPECT_EQ(t.code, 3);
  EXPECT_NE(t.err.find("Archive is damaged (bad name length)."), std::string::npos) << t.err;
}

TEST(Load, ThousandsOfWarnings) {
  TempTree tree;
  const std::string in = tree.path("w");
  const int n = 1200;
  for (int i = 0; i < n; ++i) {
    ASSERT_TRUE(platform::make_dirs(in + "/d" + std::to_string(i)));
    write_file(in + "/d" + std::to_string(i) + "/f", "x");
  }
  const std::string archive = tree.path("w.orv");
  ASSERT_EQ(run_orvex({"a", "-q", "-m1", archive, in}).code, 0);
  // A file stands where each folder should be: every entry gives a warning.
  const std::string dest = tree.path("dest");
  // A trial extraction shows where the archive's folders land under dest, so the test need not
  // assume how the input path was stored.
  OrvexRun probe = run_orvex({"x", "-q", archive, "-d", dest});
  ASSERT_EQ(probe.code, 0);
  std::string base;
  // Finds the parent of folder d0. The leading slash rules out d10 or d100, and dropping three
  // characters turns "a/w/d0" into "a/w". With no match base stays empty and the assert below
  // stops the test.
  for (const auto& p : paths_under(dest))
    if (p.ends_with("/d0")) base = dest + "/" + p.substr(0, p.size() - 3);
  ASSERT_FALSE(base.empty());
  // The probe's folders must go first, or the plain files written below could not take their
  // names.
  remove_tree(dest);
  ASSERT_TRUE(platform::make_dirs(base));
  for (int i = 0; i < n; ++i) write_file(base + "/d" + std::to_string(i), "in the way");
  OrvexRun x = measured("x with 1200 warnings", {"x", "-q", "-o-", archive, "-d", dest});
  std::size_t warnings = 0;
  // Each search resumes one character past the last hit, so the loop counts occurrences and ends
  // at npos.
  for (std::size_t p = x.err.find("WARNING: "); p != std::string::npos; p = x.err.find("WARNING: ", p + 1)) ++warnings;
  std::printf("[load] %zu warnings printed, exit %d\n", warnings, x.code);
  EXPECT_TRUE(x.code == 1 || x.code == 0) << x.err.substr(0, 500);
  // A lower bound, since a blocked folder and the file inside it may each give a warning.
  EXPECT_GE(warnings, std::size_t(n)) << x.err.substr(0, 500);
}

TEST(Load, ExtractOverAnExistingTreeInEveryMode) {
  TempTree tree;
  const std::string in = tree.path("in");
  make_input_tree(in);
  for (int d = 0; d < 20; ++d) {
    ASSERT_TRUE(platform::make_dirs(in + "/t" + std::to_string(d)));
    for (int f = 0; f < 100; ++f) {
      // The letter tells the folder and the length tells the file: t3/n20 is 1020 times 'd', so no
      // two of these 2000 files are equal.
      write_file(in + "/t" + std::to_string(d) + "/n" + std::to_string(f), std::string(1000 + f, char('a' + d)));
    }
  }
  const std::string archive = tree.path("tree.orv");
  ASSERT_EQ(run_orvex({"a", "-q", "-m5", archive, in}).code, 0);
  struct Mode {
    const char* name;
    std::vector<std::string> sw;
    std::string stdin_text;
  };
  // The last two modes pass no switch and differ in standard input alone: one line with an answer,
  // or nothing to read.
  const Mode modes[] = {
      {"-o+", {"-o+"}, ""}, {"-o-", {"-o-"}, ""}, {"-or", {"-or"}, ""}, {"-y", {"-y"}, ""},
      {"ask, answered all", {}, "a\n"}, {"ask, no answer", {}, ""},
  };
  for (const Mode& m : modes) {
    // m refers to the array element itself, so the pointer difference is its index and the modes
    // get dest-0 to dest-5, each with a fresh tree.
    const std::string dest = tree.path(std::string("dest-") + std::to_string(&m - modes));
    // This first extraction lays down the tree; the measured one further down goes over it.
    ASSERT_EQ(run_orvex({"x", "-q", archive, "-d", dest}).code, 0);
    std::vector<std::string> args = {"x", "-q"};
    args.insert(args.end(), m.sw.begin(), m.sw.end());
    args.insert(args.end(), {archive, "-d", dest});
    OrvexRun r = measured(std::string("x over the tree, ") + m.name, args, m.stdin_text);
    // Codes up to 2 pass here, but measured() has already required an ERROR line for a 2.
    EXPECT_LE(r.code, 2) << m.name << ": " << r.err.substr(0, 500);
    // Without this, an empty destination would pass the content loop below unchecked.
    EXPECT_FALSE(paths_under(dest).empty());
    // Whatever the mode, the tree at the target is whole: every file there is complete.
    const auto inputs = files_under(in);
    std::set<std::string> contents;
    for (const auto& [k, v] : inputs) contents.insert(v);
    // Contents are compared and names are not, so a file kept under another name passes as long as
    // it is whole.
    for (const auto& [rel, c] : files_under(dest)) EXPECT_TRUE(contents.count(c)) << m.name << ": " << rel;
  }
}

}  // namespace
}  // namespace orvex::robustness

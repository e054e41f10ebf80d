/*
 * Checks how collect_add_inputs turns the names, path mode and exclusions of an add into an
 * ordered list of entries plus warnings. The tests build a small tree on disk through the fixture,
 * make the request with options(), run it through scan() and compare the result of stored() with
 * exact name lists, so order and duplicates count. The scan also works with PROGRESS, which
 * outlives a single test: the counting test therefore measures a difference, and the cancelling
 * test puts the flag back.
 */
#include "ops/input_scan.h"

#include <gtest/gtest.h>

#include "archive/errors.h"
#include "../temp_tree.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

using testing_support::TempTree;
using Names = std::vector<std::string>;

struct Scan {
  AddInputs outcome;
  Names warnings;
};

// The check in here runs for every test that scans: the skipped count must equal the number of
// warnings. An input dropped without a warning, such as an excluded one, must therefore not be
// counted as skipped.
Scan scan(const AddOptions& o) {
  Scan s;
  s.outcome = collect_add_inputs(o, [&](const std::string& w) { s.warnings.push_back(w); });
  EXPECT_EQ(s.outcome.skipped, s.warnings.size());
  return s;
}

Names stored(const Scan& s) {
  Names out;
  for (const auto& e : s.outcome.entries) out.push_back(e.stored_name);
  return out;
}

class ScanTest : public ::testing::Test {
 protected:
  // The archive path lies inside the scanned tree, though only the archive test creates a file
  // there.
  AddOptions options(Names names, PathMode mode = PathMode::Full) {
    AddOptions o;
    o.archive = t.path("out.orv");
    o.names = std::move(names);
    o.path_mode = mode;
    return o;
  }
  // The stored form of a path under the tree: its components without the root '/'.
  std::string under(const std::string& rel) { return t.root().substr(1) + "/" + rel; }
  TempTree t;
};

TEST_F(ScanTest, FolderOrderAndPathModes) {
  ORVEX_SKIP_ON_WINDOWS("expects the stored names of Linux paths (Windows drops the drive, so the temporary folder's names show)");
  t.file("docs/b.txt");
  t.file("docs/A.txt", "hello");
  t.file("docs/sub/c.txt");
  t.dir("docs/empty");

  auto full = scan(options({t.path("docs")}));
  EXPECT_TRUE(full.warnings.empty());
  // A folder comes before its contents, and files and folders share one name order: "empty" sits
  // between "b.txt" and "sub".
  EXPECT_EQ(stored(full), (Names{under("docs"), under("docs/A.txt"), under("docs/b.txt"), under("docs/empty"),
                                 under("docs/sub"), under("docs/sub/c.txt")}));
  const auto& folder = full.outcome.entries[0];
  EXPECT_TRUE(folder.is_dir);
  EXPECT_EQ(folder.size, 0u);
  EXPECT_EQ(folder.mode, 0755u);
  EXPECT_EQ(folder.source_path, t.path("docs"));
  const auto& a = full.outcome.entries[1];
  EXPECT_FALSE(a.is_dir);
  EXPECT_EQ(a.size, 5u);
  EXPECT_EQ(a.mode, 0644u);
  EXPECT_EQ(a.source_path, t.path("docs/A.txt"));

  auto no_base = scan(options({t.path("docs")}, PathMode::NoBaseFolder));
  EXPECT_EQ(stored(no_base), (Names{"A.txt", "b.txt", "empty", "sub", "sub/c.txt"}));

  // Only the last component of a given name is kept, but a folder's contents stay below it:
  // "docs/sub" gives "sub" and "sub/c.txt".
  auto names_only = scan(options({t.path("docs/sub/c.txt"), t.path("docs/sub")}, PathMode::NamesOnly));
  EXPECT_EQ(stored(names_only), (Names{"c.txt", "sub", "sub/c.txt"}));

  // ".." and "." never reach a stored name.
  auto dotted = scan(options({t.path("docs/sub/../A.txt"), t.path("./docs/./b.txt")}));
  // The ".." is dropped, not resolved: "docs/sub/../A.txt" is stored as "docs/sub/A.txt", although
  // the file read is docs/A.txt.
  EXPECT_EQ(stored(dotted), (Names{under("docs/sub/A.txt"), under("docs/b.txt")}));
  EXPECT_TRUE(dotted.warnings.empty());
}

TEST_F(ScanTest, WarningsAndSkips) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  t.file("dir/ok.txt");
  t.link("ok.txt", "dir/link");
  t.file("dir/\xFF.bin");
  auto s = scan(options({t.path("missing.txt"), t.path("dir"), t.path("nomatch*"), t.path("bad[x"),
                         t.path("dir/link")}));
  // The link is met twice, once while walking "dir" and once by its own name, so it is warned
  // about twice and never stored.
  EXPECT_EQ(stored(s), (Names{under("dir"), under("dir/ok.txt")}));
  // Pattern messages come first, in order; then the others as they occur.
  EXPECT_EQ(s.warnings, (Names{"No files match '" + t.path("nomatch*") + "'",
                               "Invalid wildcard pattern '" + t.path("bad[x") + "'",
                               "Cannot find '" + t.path("missing.txt") + "'",
                               "Skipping symbolic link '" + t.path("dir/link") + "'",
                               "Skipping non-Unicode file name in '" + t.path("dir") + "'",
                               "Skipping symbolic link '" + t.path("dir/link") + "'"}));
}

TEST_F(ScanTest, ExclusionsDropSilently) {
  t.file("p/keep.txt");
  t.file("p/skip.tmp");
  t.file("p/cache/big.bin");
  auto o = options({t.path("p")}, PathMode::NoBaseFolder);
  // "cache" matches a folder, and this also removes what is below it: neither "cache" nor
  // "cache/big.bin" is stored.
  o.exclusions = {"*.tmp", "cache"};
  auto s = scan(o);
  EXPECT_EQ(stored(s), (Names{"keep.txt"}));
  EXPECT_TRUE(s.warnings.empty());
}

TEST_F(ScanTest, ArchiveAndItsTemporaryFileAreNeverStored) {
  ORVEX_SKIP_ON_WINDOWS("expects the stored names of Linux paths (Windows drops the drive, so the temporary folder's names show)");
  t.file("in.txt");
  t.file("out.orv", "old archive");
  t.file("out.orv.tmp", "left over");
  t.file("out.orv.tmp2");
  auto s = scan(options({t.root()}, PathMode::NoBaseFolder));
  // "out.orv.tmp2" stays, so the temporary file is matched by its whole name and not by a prefix.
  EXPECT_EQ(stored(s), (Names{"in.txt", "out.orv.tmp2"}));
  auto w = scan(options({t.path("*")}, PathMode::NamesOnly));
  EXPECT_EQ(stored(w), (Names{"in.txt", "out.orv.tmp2"}));
  // Another path to the same folder, and the archive named directly.
  t.link(t.root(), "again");
  auto o = options({t.path("out.orv"), t.path("out.orv.tmp")});
  // The archive is now spelled through the link while the inputs use the direct path, so comparing
  // path texts alone would miss that they are the same files.
  o.archive = t.path("again/out.orv");
  auto d = scan(o);
  EXPECT_TRUE(stored(d).empty());
  EXPECT_TRUE(d.warnings.empty());
}

TEST_F(ScanTest, DuplicatesAreKept) {
  t.file("one.txt");
  auto s = scan(options({t.path("one.txt"), t.path("one.txt")}, PathMode::NamesOnly));
  EXPECT_EQ(stored(s), (Names{"one.txt", "one.txt"}));
}

TEST_F(ScanTest, ModesTimesAndCounts) {
  t.file("ro.txt");
  t.file("old.txt");
  t.file("now.txt");
  ASSERT_TRUE(platform::set_mode(t.path("ro.txt"), 0444));
  ASSERT_TRUE(platform::set_mtime(t.path("old.txt"), -86400));
  ASSERT_TRUE(platform::set_mtime(t.path("now.txt"), 1700000000));
  auto before = PROGRESS.files_found.load();
  auto s = scan(options({t.path("ro.txt"), t.path("old.txt"), t.path("now.txt")}, PathMode::NamesOnly));
  ASSERT_EQ(s.outcome.entries.size(), 3u);
  EXPECT_EQ(s.outcome.entries[0].mode, 0444u);
  // A time before 1970 is stored as 0: here -86400, one day before the epoch.
  EXPECT_EQ(s.outcome.entries[1].mtime, 0);
  EXPECT_EQ(s.outcome.entries[2].mtime, 1700000000);
  EXPECT_EQ(PROGRESS.files_found.load() - before, 3u);
}

TEST_F(ScanTest, CancelStopsBeforeListing) {
  t.file("c/inner.txt");
  // Set before the scan starts, so the folder named directly still gets its entry but its contents
  // are not listed.
  PROGRESS.cancel.store(1);
  auto s = scan(options({t.path("c")}, PathMode::NamesOnly));
  // Must be cleared before the test ends, or later scans in the same process would start out
  // cancelled.
  PROGRESS.cancel.store(0);
  EXPECT_EQ(stored(s), (Names{"c"}));
}

TEST_F(ScanTest, UnreadableFolderKeepsItsEntry) {
  t.file("locked/secret.txt");
  ASSERT_TRUE(platform::set_mode(t.path("locked"), 0));
  // Mode 0 does not stop a user such as root from reading, and then the expected warning would not
  // appear.
  if (platform::list_dir(t.path("locked"))) GTEST_SKIP() << "running with rights that read any folder";
  auto s = scan(options({t.path("locked")}, PathMode::NamesOnly));
  EXPECT_EQ(stored(s), (Names{"locked"}));
  ASSERT_EQ(s.warnings.size(), 1u);
  EXPECT_EQ(s.warnings[0], "Cannot read folder '" + t.path("locked") + "': Permission denied (os error 13)");
}

TEST_F(ScanTest, LinkCycleDoesNotLoop) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  t.dir("loop");
  // The link leads back to the folder that holds "loop", so following it would reach "loop" again
  // without end.
  t.link("..", "loop/up");
  auto s = scan(options({t.path("loop")}, PathMode::NamesOnly));
  EXPECT_EQ(stored(s), (Names{"loop"}));
  EXPECT_EQ(s.warnings, (Names{"Skipping symbolic link '" + t.path("loop/up") + "'"}));
}

TEST_F(ScanTest, ControlCharactersInPathsAreEscaped) {
  auto s = scan(options({t.path("gone\x1b" "X\x7f")}));
  // Control bytes turn into visible text in the message: the single byte 0x1b becomes the four
  // characters \x1b.
  EXPECT_EQ(s.warnings, (Names{"Cannot find '" + t.path("gone\\x1bX\\x7f") + "'"}));
}

}  // namespace
}  // namespace orvex

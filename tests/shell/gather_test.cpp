// Gathering in one process: the leader's election, the stale-leader rule, the
// reading of item files and the private meeting folder.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/session.h"
#include "shell/shell.h"
#include "util/file_uri.h"
#include "shell_test_support.h"
#include "../windows_skip.h"

namespace orvex::shell::test {
namespace {

std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// A private XDG_RUNTIME_DIR (Linux) and temporary folder (Windows) for one
// test, so no real gathering is disturbed.
struct Meeting {
  Scratch scratch;
  EnvOverride runtime{"XDG_RUNTIME_DIR", scratch.root().string()};
  EnvOverride tmp{"TMP", scratch.root().string()}, temp{"TEMP", scratch.root().string()};
  fs::path root() const { return scratch.root() / "orvex-shell"; }
  fs::path folder(std::string_view mode, const std::string& first) const {
    return root() / rendezvous_name(mode, first);
  }
};

std::vector<std::string> item_files(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(folder, ec))
    if (e.path().extension() == ".item") names.push_back(e.path().filename().string());
  return names;
}

TEST(Gather, NoItemsGiveNothingToDo) {
  Meeting m;
  EXPECT_EQ(gather_shell_instances("add", {}), std::nullopt);
}

TEST(Gather, SoleProcessLeadsWithItsOwnItem) {
  Meeting m;
  auto got = gather_shell_instances("add-here", {"/work/a.txt"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::vector<std::string>{"/work/a.txt"});
  // The meeting folder was moved away, read and removed.
  EXPECT_FALSE(fs::exists(m.folder("add-here", "/work/a.txt")));
  EXPECT_TRUE(fs::is_empty(m.root()));
#ifndef _WIN32
  EXPECT_EQ(fs::status(m.root()).permissions() & fs::perms::all, fs::perms::owner_all);
#endif
  EXPECT_TRUE(platform::is_private_folder(m.root().string()));
}

TEST(Gather, LeaderFileOlderThanThirtySecondsIsTakenOver) {
  struct Case {
    int age_seconds;
    bool leads;
  } cases[] = {{31, true}, {29, false}, {-60, false}};  // a time in the future counts as fresh
  for (const auto& c : cases) {
    Meeting m;
    const fs::path folder = m.folder("add-here", "/work/a.txt");
    fs::create_directories(folder);
    const fs::path leader = folder / "leader";
    write_file(leader, "");
    ASSERT_TRUE(platform::set_modified_time_ns(leader.string(), now_ns() - std::int64_t(c.age_seconds) * 1000000000));
    auto got = gather_shell_instances("add-here", {"/work/a.txt"});
    if (c.leads) {
      ASSERT_TRUE(got) << c.age_seconds;
      EXPECT_EQ(*got, std::vector<std::string>{"/work/a.txt"});
      EXPECT_FALSE(fs::exists(folder));
    } else {
      EXPECT_EQ(got, std::nullopt) << c.age_seconds;
      auto names = item_files(folder);
      ASSERT_EQ(names.size(), 1u) << c.age_seconds;
      EXPECT_EQ(read_file(folder / names[0]), "/work/a.txt\n");
      EXPECT_EQ(names[0].rfind(std::to_string(::getpid()) + "-", 0), 0u) << names[0];
      EXPECT_TRUE(fs::exists(leader));
    }
  }
}

TEST(Gather, LeaderReadsItemFilesInByteOrderWithoutDuplicates) {
  Meeting m;
  const std::string own = "/w/a";
  const fs::path folder = m.folder("add", own);
  fs::create_directories(folder);
  // Process 12's file sorts before process 9's: the order is by bytes.
  write_file(folder / "12-5.item", "/w/b\r\n\r\n/w/c\r\n/w/a//\n");
  write_file(folder / "9-5.item", "/w/d\n/w/a\n /w/e \n");
  write_file(folder / "7-1.item.part", "/w/half-written\n");
  write_file(folder / "8-1.Item", "/w/wrong-case\n");
  write_file(folder / ".item", "/w/hidden-name\n");
  auto got = gather_shell_instances("add", {own});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"/w/a", "/w/b", "/w/c", "/w/d", " /w/e "}));
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(m.root()));
}

TEST(Gather, ItemFilesLeftByAnEndedLeaderAreCollectedNextTime) {
  Meeting m;
  const fs::path folder = m.folder("add", "/w/a");
  fs::create_directories(folder);
  write_file(folder / "99-1.item", "/w/left-behind\n");
  auto got = gather_shell_instances("add", {"/w/a"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, (std::vector<std::string>{"/w/a", "/w/left-behind"}));
}

TEST(Gather, CountsOnlyItemFiles) {
  Scratch s;
  for (const char* name : {"1-1.item", "2-2.item", "3-3.item.part", "leader", "x.items", ".item"})
    write_file(s.root() / name, "");
  EXPECT_EQ(count_folder_entries(s.root().string()), 2u);
  EXPECT_EQ(count_folder_entries(s / "missing"), 0u);
}

TEST(Gather, RendezvousNames) {
  EXPECT_EQ(rendezvous_hash("", ""), 0xcbf29ce484222325ull);
  // The key and the mode word are hashed back to back.
  EXPECT_EQ(rendezvous_hash("a", ""), 0xaf63dc4c8601ec8cull);
  EXPECT_EQ(rendezvous_hash("", "a"), 0xaf63dc4c8601ec8cull);
  const std::string add = rendezvous_name("add", "/Work/x.txt");
  ASSERT_EQ(add.size(), 4u + 16u);
  EXPECT_EQ(add.substr(0, 4), "add-");
  EXPECT_EQ(add.find_first_not_of("0123456789abcdef", 4), std::string::npos);
  EXPECT_EQ(rendezvous_name("add", "/Work/y.txt"), add);         // one folder, one meeting
  EXPECT_NE(rendezvous_name("add-here", "/Work/x.txt").substr(9), add.substr(4));  // per mode
#ifndef _WIN32
  EXPECT_NE(rendezvous_name("add", "/work/x.txt"), add);         // Linux names are case-sensitive
  EXPECT_EQ(rendezvous_name("add", "/Work/x.txt"),
            fmt::format("add-{:016x}", rendezvous_hash("/Work", "add")));
#endif
}

// Explorer's items: Windows ignores letter case in names and takes both
// separators, so the folder's key is lower-cased and paths compare by their
// parts (letter case still counts there, as the items are passed on as given).
TEST(Gather, WindowsFoldersMeetWhateverTheirLetterCase) {
#ifndef _WIN32
  GTEST_SKIP() << "Windows' paths: drives, '\\' separators and names without letter case";
#else
  const std::string add = rendezvous_name("add-here", "C:\\Work\\a.txt");
  EXPECT_EQ(add, fmt::format("add-here-{:016x}", rendezvous_hash("c:\\work", "add-here")));
  EXPECT_EQ(rendezvous_name("add-here", "c:\\work\\b.txt"), add);
  EXPECT_EQ(rendezvous_name("add-here", "C:\\WORK\\c.txt"), add);
  EXPECT_NE(rendezvous_name("add", "C:\\Work\\a.txt").substr(4), add.substr(9));
  // Beyond ASCII too: Ärger, ÄRGER and ärger are one folder; Ωmega and ωmega too.
  EXPECT_EQ(rendezvous_name("extract", "D:\\\xc3\x84rger\\x.orv"), rendezvous_name("extract", "d:\\\xc3\xa4RGER\\y.orv"));
  EXPECT_EQ(rendezvous_name("extract", "D:\\\xce\xa9mega\\x.orv"), rendezvous_name("extract", "D:\\\xcf\x89mega\\y.orv"));

  EXPECT_TRUE(same_shell_path("C:\\a\\b", "C:/a//b\\"));
  EXPECT_TRUE(same_shell_path("\\\\server\\share\\x", "//server/share/x"));
  EXPECT_FALSE(same_shell_path("C:\\a\\b", "C:\\a\\B"));
  EXPECT_FALSE(same_shell_path("C:\\a", "C:a"));
  EXPECT_FALSE(same_shell_path("C:\\a", "D:\\a"));
  EXPECT_EQ(without_repeated_paths({"C:\\a\\x", "C:/a/x", "C:\\a\\y", "C:\\a\\x\\"}),
            (std::vector<std::string>{"C:\\a\\x", "C:\\a\\y"}));

  const std::string cwd = platform::current_dir();
  EXPECT_EQ(collect_shell_items({"C:\\x", "--all-users", "", "rel\\y", "\\\\srv\\s\\z"}),
            (std::vector<std::string>{"C:\\x", platform::join_paths(cwd, "rel\\y"), "\\\\srv\\s\\z"}));
#endif
}

TEST(Gather, CollectsPathsAfterTheMenuWord) {
  ORVEX_SKIP_ON_WINDOWS("its paths are Linux's: '/w/a' is relative to the drive on Windows");
  const std::string cwd = platform::current_dir();
  EXPECT_EQ(collect_shell_items({"/x", "--all-users", "", "rel/y", "--"}),
            (std::vector<std::string>{"/x", cwd + "/rel/y"}));
}

TEST(Gather, FileUrisAndTheNautilusVariableGiveTheirPaths) {
  ORVEX_SKIP_ON_WINDOWS("file URIs and the Nautilus variable are the Linux file managers' ways of passing items");
  const std::string cwd = platform::current_dir();
  EnvOverride none("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", std::nullopt);
  EXPECT_EQ(collect_shell_items({"file:///w/a%20report%20%22final%22%20100%25.txt", "FILE://localhost/w/caf%C3%A9",
                                 "sftp://host/w/remote", "file://otherhost/w/x", "file:///w/bad%2", "file:///w/nul%00",
                                 "file:///w/b#1"}),
            (std::vector<std::string>{"/w/a report \"final\" 100%.txt", "/w/caf\xC3\xA9", "/w/b#1"}));
  EnvOverride listed("NAUTILUS_SCRIPT_SELECTED_FILE_PATHS", std::string("/w/one\n/w/two words\n\nrelative\n"));
  // The arguments and the variable name the same files: each once.
  EXPECT_EQ(collect_shell_items({"/w/one", "x"}),
            (std::vector<std::string>{"/w/one", cwd + "/x", "/w/two words"}));
  EXPECT_EQ(collect_shell_items({}), (std::vector<std::string>{"/w/one", "/w/two words"}));
  EXPECT_EQ(path_of_file_uri("file:/w/a"), std::nullopt);
  EXPECT_EQ(path_of_file_uri("file://"), std::nullopt);
}

TEST(Gather, RepeatedPathsOfALargeSelectionGoInOrder) {
  std::vector<std::string> paths;
  for (int i = 0; i < 20000; ++i) paths.push_back("/w/file " + std::to_string(i % 10000));
  paths.push_back("/w//file 5/");
  paths.push_back("w/file 5");
  const auto unique = without_repeated_paths(paths);
  ASSERT_EQ(unique.size(), 10001u);
  EXPECT_EQ(unique.front(), "/w/file 0");
  EXPECT_EQ(unique[9999], "/w/file 9999");
  EXPECT_EQ(unique.back(), "w/file 5");  // relative: another path
}

TEST(Gather, SamePathIgnoresRepeatedAndTrailingSeparators) {
  EXPECT_TRUE(same_shell_path("/a/b", "/a//b/"));
#ifndef _WIN32
  EXPECT_TRUE(same_shell_path("/a/b", "//a/b"));  // on Windows "//a/b" is a share
#endif
  EXPECT_FALSE(same_shell_path("/a/b", "/a/B"));
  EXPECT_FALSE(same_shell_path("/a/b", "a/b"));
#ifndef _WIN32
  EXPECT_FALSE(same_shell_path("/a\\b", "/a/b"));  // a backslash is part of a Linux name
#endif
}

TEST(PrivateFolder, MadeForThisUserOnlyAndNeverThroughALink) {
#ifdef _WIN32
  GTEST_SKIP() << "a user id, permission bits and XDG_RUNTIME_DIR are Linux matters; Windows uses the user's own temporary folder";
#else
  Scratch s;
  EnvOverride runtime("XDG_RUNTIME_DIR", std::nullopt);
  EnvOverride tmp("TMPDIR", s.root().string());
  const fs::path expected = s.root() / ("orvex-shell-" + std::to_string(::getuid()));
  auto dir = shell_gather_root();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, expected.string());
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
  // A folder of our own that others could write may hold planted items:
  // it is passed over, untouched, for a fresh private one.
  write_file(expected / "add-0000000000000000" / "1-1.item", "/planted\n");
  fs::permissions(expected, fs::perms::all);
  auto fresh = shell_gather_root();
  ASSERT_TRUE(fresh);
  EXPECT_EQ(*fresh, expected.string() + ".1");
  EXPECT_EQ(fs::status(*fresh).permissions() & fs::perms::all, fs::perms::owner_all);
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::all);
  EXPECT_TRUE(fs::exists(expected / "add-0000000000000000" / "1-1.item"));
  // Only readable by others: nothing could be planted, it is narrowed.
  fs::remove_all(*fresh);
  fs::permissions(expected, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
  ASSERT_EQ(shell_gather_root(), expected.string());
  EXPECT_EQ(fs::status(expected).permissions() & fs::perms::all, fs::perms::owner_all);
  fs::remove_all(expected);
  // A folder another user made at the name: passed over, and the processes
  // of a selection still meet in the fresh one.
  if (::getuid() == 0) {
    fs::create_directories(expected);
    ASSERT_EQ(::chown(expected.c_str(), 65534, 65534), 0);
    fs::permissions(expected, fs::perms::owner_all);
    EXPECT_EQ(shell_gather_root(), expected.string() + ".1");
    fs::remove_all(expected);
    fs::remove_all(expected.string() + ".1");
  }
  // A link planted at the name is never followed: a fresh folder is used.
  fs::remove_all(expected);
  fs::create_directories(s.root() / "elsewhere");
  fs::create_directory_symlink(s.root() / "elsewhere", expected);
  EXPECT_EQ(shell_gather_root(), expected.string() + ".1");
  auto got = gather_shell_instances("add", {"/w/a"});
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, std::vector<std::string>{"/w/a"});
  EXPECT_TRUE(fs::is_empty(s.root() / "elsewhere"));
  fs::remove_all(expected.string() + ".1");
  // A runtime folder that is not ours is not used.
  EnvOverride not_ours("XDG_RUNTIME_DIR", std::string("relative/run"));
  fs::remove(expected);
  ASSERT_TRUE(shell_gather_root());
  EXPECT_TRUE(fs::is_directory(fs::symlink_status(expected)));
#endif
}

}  // namespace
}  // namespace orvex::shell::test

namespace orvex::shell::test {
namespace {

// Item files come from other processes: whatever they hold, the leader keeps
// to whole lines that can be paths and never fails.
TEST(Gather, HostileItemFiles) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links need a privilege (or developer mode) on Windows");
  Meeting m;
  const fs::path folder = m.folder("add", "/w/a");
  fs::create_directories(folder);
  write_file(folder / "1-1.item", std::string("/w/nul\0/etc/passwd\n/w/ok\n", 26));
  write_file(folder / "2-1.item", std::string(3 << 20, 'x'));       // one long line
  write_file(folder / "3-1.item", "\xFF\xFE\r\r\n\n\n/w/latin\xE9\n");  // not UTF-8: bytes kept
  write_file(folder / "4-1.item", "/w/no-line-end");
  fs::create_directories(folder / "5-1.item");                      // a folder, not a file
  fs::create_symlink("/nonexistent", folder / "6-1.item");          // a dangling link
  fs::create_symlink(folder / "1-1.item", folder / "7-1.item");     // a link to a counted file
  auto got = gather_shell_instances("add", {"/w/a"});
  ASSERT_TRUE(got);
  ASSERT_EQ(got->size(), 6u);
  EXPECT_EQ((*got)[0], "/w/a");
  EXPECT_EQ((*got)[1], "/w/ok");
  EXPECT_EQ((*got)[2], std::string(3 << 20, 'x'));
  EXPECT_EQ((*got)[3], "\xFF\xFE\r");
  EXPECT_EQ((*got)[4], "/w/latin\xE9");
  EXPECT_EQ((*got)[5], "/w/no-line-end");
  EXPECT_TRUE(fs::is_empty(m.root()));
}

TEST(Gather, PlantedLeaderOrFolderMakesAFollowerNotAVictim) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links need a privilege (or developer mode) on Windows");
  Meeting m;
  const fs::path folder = m.folder("add", "/w/a");
  fs::create_directories(folder);
  // A link in the leader's place is never followed or replaced.
  fs::create_symlink(m.scratch.root() / "target", folder / "leader");
  EXPECT_EQ(gather_shell_instances("add", {"/w/a"}), std::nullopt);
  EXPECT_FALSE(fs::exists(m.scratch.root() / "target"));
  EXPECT_EQ(item_files(folder).size(), 1u);
}

}  // namespace
}  // namespace orvex::shell::test

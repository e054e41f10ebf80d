// Naming new archives, the default destination and finding the companion.
#include <unistd.h>

#include "platform/files.h"
#include "shell/shell.h"
#include "shell_test_support.h"
#include "../windows_skip.h"

namespace orvex::shell::test {
namespace {

TEST(ArchiveBaseName, NamingTable) {
  Scratch s;
  fs::create_directories(s.root() / "Photos");
  fs::create_directories(s.root() / "Work" / "sub.d");
  write_file(s.root() / "Work" / "report.final.pdf", "x");
  write_file(s.root() / "Work" / ".profile", "x");
  write_file(s.root() / "Work" / "README", "x");
  write_file(s.root() / "Work" / "a.txt", "x");
  struct Case {
    std::vector<std::string> items;
    std::string base;
  } cases[] = {
      {{s / "Photos"}, "Photos"},                          // one folder: its name
      {{s / "Photos/"}, "Photos"},                         // a trailing separator changes nothing
      {{s / "Work/sub.d"}, "sub.d"},                       // a folder keeps its dot
      {{s / "Work/report.final.pdf"}, "report.final"},     // one file: without the last extension
      {{s / "Work/.profile"}, ".profile"},                 // a dotfile keeps its whole name
      {{s / "Work/README"}, "README"},                     // no extension
      {{s / "Work/a.txt", s / "Work/README"}, "Work"},     // several: the folder of the first
      {{s / "Work/a.txt", s / "Photos"}, "Work"},
      {{"/"}, "archive"},                                   // a root has no name
      {{"/etc", "/usr"}, "archive"},                        // several at the root
      {{s / "Work/.."}, "archive"},                         // no last name component
      {{s / "missing.tar.gz"}, "missing.tar"},             // a missing item is named like a file
  };
  for (const auto& c : cases) EXPECT_EQ(archive_base_name(c.items), c.base) << c.items.front();
}

TEST(ArchiveBaseName, NameBytesStayAsTheyAre) {
  ORVEX_SKIP_ON_WINDOWS("a Latin-1 file name cannot exist on Windows, whose names are UTF-16");
  Scratch s;
  std::string name = "caf\xE9-latin1";  // not UTF-8
  write_file(s.root() / (name + ".txt"), "x");
  EXPECT_EQ(archive_base_name({s / (name + ".txt")}), name);
}

TEST(UniqueArchivePath, NumbersFromTwoAndOnlyFreeNames) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  Scratch s;
  const std::string d = s.root().string();
  EXPECT_EQ(unique_archive_path(d, "report"), d + "/report.orv");
  write_file(s.root() / "report.orv", "x");
  EXPECT_EQ(unique_archive_path(d, "report"), d + "/report (2).orv");
  // A dangling link is not free: writing through it would create its target.
  fs::create_symlink(s.root() / "nowhere", s.root() / "report (2).orv");
  // A folder is not free either.
  fs::create_directories(s.root() / "report (3).orv");
  EXPECT_EQ(unique_archive_path(d, "report"), d + "/report (4).orv");
  EXPECT_EQ(unique_archive_path(d + "/", "report"), d + "/report (4).orv");
}

TEST(UniqueArchivePath, UnreadableCandidatesAreTaken) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  Scratch s;
  // Every lookup through a link that points to itself fails with a loop.
  fs::create_symlink(s.root() / "loop", s.root() / "loop");
  EXPECT_EQ(unique_archive_path(s / "loop", "x"), std::nullopt);
  // A name too long for the file system cannot be looked up either.
  EXPECT_EQ(unique_archive_path(s.root().string(), std::string(300, 'n')), std::nullopt);
}

TEST(UniqueArchivePath, NoFreeNameWhenAllAreTaken) {
  Scratch s;
  write_file(s.root() / "a.orv", "");
  for (int n = 2; n <= 9998; ++n) std::ofstream(s.root() / ("a (" + std::to_string(n) + ").orv"));
  EXPECT_EQ(unique_archive_path(s.root().string(), "a"), s / "a (9999).orv");
  std::ofstream(s.root() / "a (9999).orv");
  EXPECT_EQ(unique_archive_path(s.root().string(), "a"), std::nullopt);
}

TEST(DefaultDestination, FallsBackStepByStep) {
  ORVEX_SKIP_ON_WINDOWS("the desktop folder comes from xdg-user-dir and HOME, Linux's sources");
  Scratch s;
  const fs::path home = s.root() / "home";
  fs::create_directories(home);
  EnvOverride path("PATH", std::string("/nonexistent"));  // no xdg-user-dir
  EnvOverride config("XDG_CONFIG_HOME", std::nullopt);
  {
    EnvOverride h("HOME", home.string());
    EXPECT_EQ(default_destination(), home.string());  // no Desktop: home itself
    fs::create_directories(home / "Desktop");
    EXPECT_EQ(default_destination(), (home / "Desktop").string());
    // user-dirs.dirs names another folder; a missing one is passed over.
    write_file(home / ".config" / "user-dirs.dirs",
               "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_MUSIC_DIR=\"$HOME/M\"\n");
    EXPECT_EQ(default_destination(), (home / "Desktop").string());
    fs::create_directories(home / "Bureau");
    EXPECT_EQ(default_destination(), (home / "Bureau").string());
    // An absolute path with escapes, and the last assignment wins.
    fs::create_directories(s.root() / "my \"desk\"");
    write_file(home / ".config" / "user-dirs.dirs",
               "XDG_DESKTOP_DIR=\"$HOME/Bureau\"\nXDG_DESKTOP_DIR=\"" + s.root().string() + "/my \\\"desk\\\"\"\n");
    EXPECT_EQ(default_destination(), s / "my \"desk\"");
    // XDG_CONFIG_HOME decides where the file is read.
    EnvOverride c("XDG_CONFIG_HOME", (s.root() / "cfg").string());
    EXPECT_EQ(default_destination(), (home / "Desktop").string());
  }
  {
    EnvOverride h("HOME", (s.root() / "gone").string());
    EXPECT_EQ(default_destination(), platform::current_dir());  // a missing home is passed over
  }
  {
    EnvOverride h("HOME", std::nullopt);
    EXPECT_EQ(default_destination(), platform::current_dir());
  }
}

TEST(DefaultDestination, AsksXdgUserDirWhenItIsThere) {
  ORVEX_SKIP_ON_WINDOWS("the desktop folder comes from xdg-user-dir, a Linux tool");
  if (!fs::exists("/usr/bin/xdg-user-dir")) GTEST_SKIP() << "xdg-user-dir is not installed";
  Scratch s;
  const fs::path home = s.root() / "home";
  fs::create_directories(home / "Schreibtisch");
  EnvOverride path("PATH", std::string("/usr/bin:/bin"));
  EnvOverride h("HOME", home.string());
  EnvOverride config("XDG_CONFIG_HOME", (home / ".config").string());
  write_file(home / ".config" / "user-dirs.dirs", "XDG_DESKTOP_DIR=\"$HOME/Schreibtisch\"\n");
  EXPECT_EQ(default_destination(), (home / "Schreibtisch").string());
}

// The companion is looked for in the folder of the running program: here the
// test binary's own folder, in which the test makes and removes its probes.
TEST(FindCompanionExe, ExactNameThenAnyAsciiCase) {
  ORVEX_SKIP_ON_WINDOWS("Windows file names ignore letter case, so the exact and the other-case name are one file");
  const fs::path folder = platform::exe_dir();
  const std::string tag = std::to_string(::getpid());
  const std::string name = "orvex-probe-" + tag;
  struct Cleanup {
    std::vector<fs::path> paths;
    ~Cleanup() {
      std::error_code ec;
      for (auto& p : paths) fs::remove_all(p, ec);
    }
  } cleanup;
  EXPECT_EQ(find_companion_exe(name), std::nullopt);
  // A folder of that name does not count.
  fs::create_directories(folder / name);
  cleanup.paths.push_back(folder / name);
  EXPECT_EQ(find_companion_exe(name), std::nullopt);
  const fs::path other_case = folder / ("ORVEX-Probe-" + tag);
  write_file(other_case, "#!/bin/sh\n");
  cleanup.paths.push_back(other_case);
  EXPECT_EQ(find_companion_exe(name), other_case.string());
  fs::remove_all(folder / name);
  write_file(folder / name, "#!/bin/sh\n");
  EXPECT_EQ(find_companion_exe(name), (folder / name).string());
  // Only ASCII letters fold: a different length or letter never matches.
  EXPECT_EQ(find_companion_exe(name + "x"), std::nullopt);
  EXPECT_EQ(find_companion_exe(""), std::nullopt);
}

TEST(PathPieces, ParentAndLastComponent) {
  struct Case {
    std::string path, parent, last;
  } cases[] = {
      {"/a/b", "/a", "b"}, {"/a/b/", "/a", "b"}, {"/a", "/", "a"}, {"/", "", ""},
      {"a", "", "a"},      {"/a/b/.", "/a", "b"}, {"/a/..", "/a", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_folder(c.path), c.parent) << c.path;
    EXPECT_EQ(last_component(c.path), c.last) << c.path;
  }
}

}  // namespace
}  // namespace orvex::shell::test

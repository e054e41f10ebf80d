// Path text rules: roots, separators, joining and parting, by the rules of
// Windows (checked everywhere) and of the system the tests run on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/path_text.h"

using namespace orvex;

namespace {

// These functions apply the Windows rules on whatever system runs them, so this test needs no
// #ifdef.
TEST(PathText, WindowsRootsAndSeparators) {
  struct Case {
    std::string path;
    std::size_t root;
    // A root alone does not make a path absolute: C:x.orv depends on the current folder of drive
    // C, and \x on the current drive, so both are false although their roots are 2 and 1 long.
    bool absolute;
  };
  const Case cases[] = {
      {"", 0, false},
      {"docs\\a.txt", 0, false},
      {"C:", 2, false},
      {"C:x.orv", 2, false},
      {"C:\\", 3, true},
      {"c:/data/x", 3, true},
      {"\\x", 1, false},
      {"\\\\server\\share", 14, true},
      {"\\\\server\\share\\dir\\x", 15, true},
      {"//server/share/x", 15, true},
      {"\\\\?\\C:\\Tools\\orvex.exe", 7, true},
      {"\\\\?\\UNC\\server\\share\\x", 21, true},
      {"\\\\.\\pipe\\name", 9, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::windows_path_root_length(c.path), c.root) << c.path;
    EXPECT_EQ(platform::windows_is_absolute_path(c.path), c.absolute) << c.path;
  }
  EXPECT_TRUE(platform::windows_is_path_separator('\\'));
  EXPECT_TRUE(platform::windows_is_path_separator('/'));
  EXPECT_FALSE(platform::windows_is_path_separator(':'));
}

// The expectations differ by system because the same text parts differently: a backslash separates
// names on Windows and is an ordinary character of a name on Linux.
TEST(PathText, NamesJoinAndParentsOfThisSystem) {
#ifdef _WIN32
  EXPECT_EQ(platform::path_names("C:\\data\\..\\x/y"), (std::vector<std::string>{"data", "..", "x", "y"}));
  EXPECT_EQ(platform::path_names("\\\\server\\share\\docs\\a.txt"), (std::vector<std::string>{"docs", "a.txt"}));
  EXPECT_EQ(platform::join_paths("C:\\out\\", "docs"), "C:\\out\\docs");
  EXPECT_EQ(platform::join_paths("C:\\out", "docs"), "C:\\out\\docs");
  // No separator goes in after a bare drive: C:\docs would name the root's folder instead of one
  // in the drive's current folder.
  EXPECT_EQ(platform::join_paths("C:", "docs"), "C:docs");
  EXPECT_EQ(platform::join_paths("out/", "docs"), "out/docs");
  EXPECT_EQ(platform::parent_of_path("C:\\out\\docs\\"), "C:\\out");
  // The parent of a name directly under the root keeps the root's separator, since C: alone would
  // mean the drive's current folder.
  EXPECT_EQ(platform::parent_of_path("C:\\x"), "C:\\");
  EXPECT_EQ(platform::parent_of_path("x.orv"), "");
  EXPECT_EQ(platform::last_name_of_path("C:\\out\\docs\\"), "docs");
  EXPECT_EQ(platform::last_name_of_path("C:\\"), "");
  EXPECT_EQ(platform::last_name_of_path("a/b\\c.orv"), "c.orv");
#else
  // The root and the empty piece between doubled slashes give no names, but .. is kept as it
  // stands and not resolved against data.
  EXPECT_EQ(platform::path_names("/data/../x//y"), (std::vector<std::string>{"data", "..", "x", "y"}));
  EXPECT_EQ(platform::path_names("C:\\data"), (std::vector<std::string>{"C:\\data"}));  // one Linux name
  EXPECT_EQ(platform::join_paths("/", "x"), "/x");
  EXPECT_EQ(platform::join_paths("out/", "docs"), "out/docs");
  EXPECT_EQ(platform::join_paths("out", "docs"), "out/docs");
  EXPECT_EQ(platform::join_paths("", "docs"), "docs");
  // A separator at the end does not count as a further empty name, so the parent is that of b.
  EXPECT_EQ(platform::parent_of_path("/a/b/"), "/a");
  EXPECT_EQ(platform::parent_of_path("/a"), "/");
  EXPECT_EQ(platform::parent_of_path("a"), "");
  EXPECT_EQ(platform::last_name_of_path("/a/b/"), "b");
  EXPECT_EQ(platform::last_name_of_path("/"), "");
  EXPECT_EQ(platform::last_name_of_path("a\\b"), "a\\b");
#endif
}

// Exactly . and .. give an empty file name; three dots are an ordinary name and come back whole.
TEST(PathText, FileNameLeavesOutDotNames) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.orv", "b.orv"}, {"b.orv", "b.orv"}, {"/a/b/", "b"}, {"/a/..", ""}, {".", ""}, {"./", ""}, {"/", ""}, {"", ""}, {"a/...", "..."},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(platform::file_name_of_path(path), name) << path;
  // The last name itself keeps them.
  EXPECT_EQ(platform::last_name_of_path("/a/.."), "..");
}

}  // namespace

// Safe output names, link checks, free names, list columns and name display.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/cmd_format.h"
#include "cli/extract_paths.h"
#include "../windows_skip.h"

namespace fs = std::filesystem;
using namespace orvex;

namespace {

// One row of the table below. A null reason selects the branch that compares parts; otherwise the
// text of reason is compared and parts stays empty. The name is a C string, which would end at a
// NUL, so that byte has its own test.
struct SafeCase {
  const char* name;
  const char* reason;                // null: safe
  std::vector<std::string> parts;    // when safe
};

TEST(SplitSafeName, RefusesWhatCouldLeaveTheDestination) {
  ORVEX_SKIP_ON_WINDOWS("checks Linux's names, which may hold ':' (Windows refuses drive letters)");
  // A backslash counts as a separator when looking for "..", even on Linux. Empty and "." parts
  // are dropped, so "docs//./a b.txt" gives docs and "a b.txt", while "./" has nothing left and is
  // refused as an empty name.
  const SafeCase cases[] = {
      {"a\\..\\b", "path traversal ('..')", {}},
      {"../x", "path traversal ('..')", {}},
      {"a/../../x", "path traversal ('..')", {}},
      {"/etc/passwd", nullptr, {"etc", "passwd"}},  // the leading '/' is an empty part, dropped
      // Names Linux allows are restored as stored, Windows rules or not.
      {"C:/x", nullptr, {"C:", "x"}},
      {"x/con.txt", nullptr, {"x", "con.txt"}},
      {"x/LPT9", nullptr, {"x", "LPT9"}},
      {"x/name.", nullptr, {"x", "name."}},
      {"x/name ", nullptr, {"x", "name "}},
      {"a:b.txt", nullptr, {"a:b.txt"}},
      {"what?.txt", nullptr, {"what?.txt"}},
      {"2024-01-01 10:00.log", nullptr, {"2024-01-01 10:00.log"}},
      {"x<y>.md", nullptr, {"x<y>.md"}},
      {"aux.c", nullptr, {"aux.c"}},
      {"con.h", nullptr, {"con.h"}},
      {"a|b\"c*", nullptr, {"a|b\"c*"}},
      {"./", "empty name", {}},
      {"", "empty name", {}},
      {"/", "empty name", {}},
      {"a\x1b[2Jb", nullptr, {"a\x1b[2Jb"}},
      {"a\xc2\x85z", nullptr, {"a\xc2\x85z"}},
      {"x/COM0", nullptr, {"x", "COM0"}},
      {"x/.hidden", nullptr, {"x", ".hidden"}},
      {"x/con2.txt", nullptr, {"x", "con2.txt"}},
      {"docs//./a b.txt", nullptr, {"docs", "a b.txt"}},
      {"caf\xc3\xa9/\xe6\x96\x87", nullptr, {"caf\xc3\xa9", "\xe6\x96\x87"}},
  };
  for (const auto& c : cases) {
    SafeName got = split_safe_name(c.name);
    // The streamed std::get runs only if the assertion fails, when the variant does hold the
    // refusal text. On success it is not evaluated, so it cannot throw.
    if (c.reason == nullptr) {
      ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(got))
          << c.name << ": " << std::get<std::string>(got);
    }
    if (c.reason) {
      // std::get throws on the wrong alternative, so the kind is asserted first. A failure here
      // leaves the whole test, and later rows are not tried.
      ASSERT_TRUE(std::holds_alternative<std::string>(got)) << c.name;
      EXPECT_EQ(std::get<std::string>(got), c.reason) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(got)) << c.name;
      EXPECT_EQ(std::get<std::vector<std::string>>(got), c.parts) << c.name;
    }
  }
}

class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the tests of one run apart. The seed may be the same in the next run, so
    // a folder left by a crashed run can exist and is removed first.
    dir_ = fs::temp_directory_path() /
           ("orvex-paths-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so the links to /tmp and
  // /etc/passwd made below leave their targets alone.
  void TearDown() override { fs::remove_all(dir_); }
  void touch(const fs::path& p) { std::ofstream(p) << "x"; }
  fs::path dir_;
};

TEST(SplitSafeName, RefusesTheNulByte) {
  // The explicit length of 11 keeps the bytes after the NUL, which a plain literal conversion
  // would cut off.
  const std::string name("dir/a\0b.txt", 11);
  SafeName got = split_safe_name(name);
  ASSERT_TRUE(std::holds_alternative<std::string>(got));
  // The message quotes the offending part, 7 bytes with its NUL, and not the folder before it.
  EXPECT_EQ(std::get<std::string>(got), "invalid file name '" + std::string("a\0b.txt", 7) + "'");
}

TEST_F(TempDir, CheckPathComponentsRefusesLinks) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  fs::create_directories(dir_ / "real");
  fs::create_directory_symlink("/tmp", dir_ / "link");
  fs::create_symlink("/etc/passwd", dir_ / "real" / "file");
  const std::string d = dir_.string();
  EXPECT_FALSE(check_path_components(d, {"real", "new.txt"}));
  // Parts that do not exist yet pass: extraction will create them, and nothing is there that could
  // be a link.
  EXPECT_FALSE(check_path_components(d, {"missing", "deeper", "x"}));
  // The message names the path up to the link, not the full target. value_or turns a missing
  // refusal into a failed comparison instead of reading an empty optional.
  EXPECT_EQ(check_path_components(d, {"link", "x"}).value_or(""), fmt::format("'{}/link' is a symbolic link", d));
  // The last part is checked as well as the folders leading to it.
  EXPECT_EQ(check_path_components(d, {"real", "file"}).value_or(""),
            fmt::format("'{}/real/file' is a symbolic link", d));
}

TEST_F(TempDir, FreeOutputNames) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  const std::string d = dir_.string();
  touch(dir_ / "report.txt");
  touch(dir_ / "report (1).txt");
  // The number goes before the extension and counts up past taken names: (1) exists, so (2) is
  // returned.
  EXPECT_EQ(find_free_output_name(d + "/report.txt"), d + "/report (2).txt");
  touch(dir_ / ".profile");
  // A leading dot does not start an extension, so the number goes at the end. In ".a.b" the last
  // dot does, which gives ".a (1).b".
  EXPECT_EQ(find_free_output_name(d + "/.profile"), d + "/.profile (1)");
  EXPECT_EQ(find_free_output_name(d + "/.a.b"), d + "/.a (1).b");
  // This file does not exist, yet the result is numbered: the function does not hand back the name
  // it was given.
  EXPECT_EQ(find_free_output_name(d + "/noext"), d + "/noext (1)");
  // A dangling link counts as taken.
  fs::create_symlink(dir_ / "nowhere", dir_ / "x (1).bin");
  EXPECT_EQ(find_free_output_name(d + "/x.bin"), d + "/x (2).bin");
}

TEST(ListColumns, AttributesAndDates) {
  EXPECT_EQ(format_attributes(false, 0644), "-rw-r--r--");
  EXPECT_EQ(format_attributes(true, 0755), "drwxr-xr-x");
  EXPECT_EQ(format_attributes(false, 0444), "-r--r--r--");
  // The set-user, set-group and sticky bits have no place in the column and are dropped.
  EXPECT_EQ(format_attributes(false, 07777), "-rwxrwxrwx");
  EXPECT_EQ(format_utc_date(0), "1970-01-01 00:00");
  // Times before 1970 must round down to the earlier day and minute; rounding toward zero would
  // land on 1970-01-01.
  EXPECT_EQ(format_utc_date(-1), "1969-12-31 23:59");
  // The year 2000 is divisible by 400 and so keeps its leap day.
  EXPECT_EQ(format_utc_date(951782400), "2000-02-29 00:00");
  EXPECT_EQ(format_utc_date(1766321234), "2025-12-21 12:47");
  EXPECT_EQ(format_utc_date(-86400 * 365), "1969-01-01 00:00");
}

TEST(ShownName, EscapesControlCharacters) {
  EXPECT_EQ(shown_name("plain/na\xc3\xafve.txt"), "plain/na\xc3\xafve.txt");
  // The newline becomes the four characters \x0a, followed by the untouched b.
  EXPECT_EQ(shown_name("a\nb"), "a\\x0ab");
  EXPECT_EQ(shown_name("\x1b[31mred"), "\\x1b[31mred");
  EXPECT_EQ(shown_name("del\x7f"), "del\\x7f");
  // The bytes C2 9B are one control character in UTF-8, so it is escaped as a code point, not byte
  // by byte.
  EXPECT_EQ(shown_name("c1\xc2\x9b"), "c1\\u009b");
}

TEST(Warnings, ListKeepsAtMostTheLimit) {
  (void)take_warnings();
  // The list is shared by the process, hence the draining call above. Five warnings too many are
  // reported; had the oldest been dropped to make room, the front would be w5 instead of w0.
  for (std::size_t i = 0; i < WARNING_LIST_LIMIT + 5; ++i) report_warning(fmt::format("w{}", i));
  auto got = take_warnings();
  ASSERT_EQ(got.size(), WARNING_LIST_LIMIT);
  EXPECT_EQ(got.front(), "w0");
  // Taking the warnings also empties the list.
  EXPECT_TRUE(take_warnings().empty());
}

TEST(Filetime, UnixEpochOffset) {
  // A FILETIME counts steps of 100 ns from 1601-01-01, so the epoch is 11644473600 s times
  // 10,000,000, and one second more adds 10,000,000.
  EXPECT_EQ(unix_secs_to_filetime(0), 116444736000000000ULL);
  EXPECT_EQ(unix_secs_to_filetime(1), 116444736010000000ULL);
}

}  // namespace

// The shared settings file on a scratch ORVEX_GUI_SETTINGS: line rules, the
// location rules, the atomic replace and the files that must not be overwritten.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <sstream>

#include "settings/settings.h"
#include "platform/system.h"
#include "../env_guard.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

using test::EnvGuard;

std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void write_all(const fs::path& p, const std::string& text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << text;
}

class SettingsFile : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = fs::path(platform::temp_dir()) /
           ("orvex-settings-" + std::to_string(::getpid()) + "-" + info->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    file_ = dir_ / "s.txt";
    env_.set("ORVEX_GUI_SETTINGS", file_.string());
  }
  void TearDown() override {
    std::error_code ec;
    fs::permissions(dir_, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(dir_, ec);
  }
  // Names in the folder other than the settings file (temporary files left behind).
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_))
      if (e.path() != file_) out.push_back(e.path().filename().string());
    return out;
  }

  EnvGuard env_;
  fs::path dir_;
  fs::path file_;
};

TEST(SettingsLines, GetFindsTheFirstLineOfTheKey) {
  struct Case {
    const char* text;
    const char* key;
    std::optional<std::string> want;
  } cases[] = {
      {"skins=x\nskin=velmar\n", "skin", "velmar"},  // the prefix includes the "="
      {"language=fr\r\nsounds=off\r\n", "sounds", "off"},
      {"language=fr\nlanguage=es\n", "language", "fr"},
      {"language=\n", "language", ""},
      {"destination=C:\\a=b\n", "destination", "C:\\a=b"},
      {"skin= nord \n", "skin", " nord "},  // no trimming
      {"sounds=on", "sounds", "on"},         // last line without a line feed
      {"Sounds=off\n", "sounds", std::nullopt},
      {"sounds\n =off\n", "sounds", std::nullopt},
      {"", "sounds", std::nullopt},
      {"a=1\rb=2\n", "a", "1\rb=2"},  // a lone CR is not a line end
  };
  for (const auto& c : cases) EXPECT_EQ(Settings::parse(c.text).get(c.key), c.want) << c.text;
}

TEST(SettingsLines, SetMovesTheKeyToTheEndAndDropsBlankLines) {
  struct Case {
    const char* before;
    const char* key;
    const char* value;
    const char* after;
  } cases[] = {
      {"language=fr\n\nsounds=on\nskin=nord\n", "sounds", "off", "language=fr\nskin=nord\nsounds=off\n"},
      {"language=fr\r\nskin=nord\r\n", "skin", "velmar", "language=fr\nskin=velmar\n"},
      {"language=fr\nlanguage=es\n", "language", "ru", "language=ru\n"},
      {"", "skin", "velmar", "skin=velmar\n"},
      // a line of spaces, tabs or an ideographic space is blank
      {"# kept as it is\n \t\n\xE3\x80\x80\nskin=a\n", "x", "1", "# kept as it is\nskin=a\nx=1\n"},
      {"odd line\nskins=x\n", "skin", "a=b", "odd line\nskins=x\nskin=a=b\n"},
  };
  for (const auto& c : cases) {
    Settings s = Settings::parse(c.before);
    s.set(c.key, c.value);
    EXPECT_EQ(s.text(), c.after) << c.before;
  }
}

TEST(SettingsLines, StorableEntries) {
  struct Case {
    const char* key;
    const char* value;
    bool ok;
  } cases[] = {
      {"skin", "velmar", true},   {"destination", "C:\\a=b", true}, {"skin", "", true},
      {"a=b", "x", false},        {"sk\nin", "x", false},           {"sk\rin", "x", false},
      {"folder", "a\nsounds=off", false}, {"folder", "a\r", false},
  };
  for (const auto& c : cases) EXPECT_EQ(settings_entry_storable(c.key, c.value), c.ok) << c.key << " / " << c.value;
}

TEST(SettingsLines, ArbitraryTextKeepsTheInvariants) {
  // Texts made of the bytes that matter to the line rules, in every mix.
  const std::string_view pieces[] = {"a", "b", "=", "\r", "\n", " ", "\xE3\x80\x80", "a=", "\r\n"};
  std::mt19937 rng(12345);
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    for (int k = int(rng() % 24); k > 0; --k) text += pieces[rng() % std::size(pieces)];
    Settings before = Settings::parse(text);
    Settings after = before;
    after.set("a", "v");
    const std::string out = after.text();
    ASSERT_TRUE(out.ends_with("a=v\n")) << text;
    Settings again = Settings::parse(out);
    // What is written reads back the same, except that a hand-edited line that
    // still ends in CR (CR CR LF) loses that CR: a CR before LF is a line end.
    std::vector<std::string> expected = after.lines();
    for (std::string& line : expected)
      if (line.ends_with('\r')) line.pop_back();
    EXPECT_EQ(again.lines(), expected) << text;
    EXPECT_EQ(again.get("a"), "v");
    std::vector<std::string> others;
    for (const std::string& line : before.lines())
      if (!line.starts_with("a=") && line.find_first_not_of(" \t\r\n\v\f") != std::string::npos &&
          line != "\xE3\x80\x80" && line.find_first_not_of(" ") != std::string::npos)
        others.push_back(line);
    std::vector<std::string> kept(after.lines().begin(), after.lines().end() - 1);
    // Lines mixing spaces and ideographic spaces are blank too; compare without them.
    std::erase_if(others, [](const std::string& l) {
      std::string rest = l;
      for (std::size_t at; (at = rest.find("\xE3\x80\x80")) != std::string::npos;) rest.erase(at, 3);
      return rest.find_first_not_of(" \t\r\n\v\f") == std::string::npos;
    });
    EXPECT_EQ(kept, others) << text;
  }
}

#ifdef _WIN32
TEST(SettingsLocation, WindowsUsesTheApplicationDataFolder) {
  struct Case {
    std::optional<std::string> own, appdata;
    std::optional<std::string> path, skins;
  } cases[] = {
      {std::nullopt, "C:\\Users\\me\\AppData\\Roaming", "C:\\Users\\me\\AppData\\Roaming\\orvex\\settings.txt",
       "C:\\Users\\me\\AppData\\Roaming\\orvex\\skins"},
      {"D:\\t\\s.txt", "C:\\A", "D:\\t\\s.txt", "D:\\t\\skins"},
      {"C:\\s.txt", std::nullopt, "C:\\s.txt", "C:\\skins"},
      {"C:\\", std::nullopt, "C:\\", std::nullopt},  // a drive root has no parent
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("ORVEX_GUI_SETTINGS", c.own);
    env.set("APPDATA", c.appdata);
    EXPECT_EQ(settings_path(), c.path) << c.own.value_or("-") << " " << c.appdata.value_or("-");
    EXPECT_EQ(skins_folder(), c.skins) << c.own.value_or("-") << " " << c.appdata.value_or("-");
  }
}
#endif

TEST(SettingsLocation, EnvironmentRules) {
  ORVEX_SKIP_ON_WINDOWS("the XDG rules are Linux's; Windows uses APPDATA (tested on its own)");
  struct Case {
    std::optional<std::string> own, xdg, home;
    std::optional<std::string> path, skins;
  } cases[] = {
      {"/d/t/s.txt", "/x", "/h", "/d/t/s.txt", "/d/t/skins"},
      {"s.txt", std::nullopt, "/h", "s.txt", "skins"},
      {"/s.txt", std::nullopt, "/h", "/s.txt", "/skins"},
      {"", "/x", "/h", "", std::nullopt},                 // an empty path: nothing is found
      {"/", std::nullopt, std::nullopt, "/", std::nullopt},
      {"/bad\xff.txt", "/x", "/h", "/x/orvex/settings.txt", "/x/orvex/skins"},  // not UTF-8: unset
      {std::nullopt, "/x/", "/h", "/x/orvex/settings.txt", "/x/orvex/skins"},
      {std::nullopt, "relative", "/h", "/h/.config/orvex/settings.txt", "/h/.config/orvex/skins"},
      {std::nullopt, "", "/h", "/h/.config/orvex/settings.txt", "/h/.config/orvex/skins"},
      {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EnvGuard env;
    env.set("ORVEX_GUI_SETTINGS", c.own);
    env.set("XDG_CONFIG_HOME", c.xdg);
    env.set("HOME", c.home);
    EXPECT_EQ(settings_path(), c.path) << c.own.value_or("-") << " " << c.xdg.value_or("-");
    EXPECT_EQ(skins_folder(), c.skins) << c.own.value_or("-") << " " << c.xdg.value_or("-");
  }
}

TEST_F(SettingsFile, FirstWriteCreatesTheFolders) {
  fs::path deep = dir_ / "t" / "u" / "s.txt";
  env_.set("ORVEX_GUI_SETTINGS", deep.string());
  EXPECT_EQ(settings_get("sounds"), std::nullopt);
  settings_set("sounds", "off");
  EXPECT_EQ(read_all(deep), "sounds=off\n");
  EXPECT_EQ(settings_get("sounds"), "off");
  EXPECT_EQ(skins_folder(), (dir_ / "t" / "u" / "skins").string());
}

TEST_F(SettingsFile, ReplacesTheFileInOneStep) {
  write_all(file_, "language=fr\r\nskin=nord\r\n");
  fs::path old_link = dir_ / "old";
  fs::create_hard_link(file_, old_link);
#ifndef _WIN32
  ::chmod(file_.c_str(), 0600);
#endif
  ASSERT_TRUE(try_settings_set("skin", "velmar"));
  EXPECT_EQ(read_all(file_), "language=fr\nskin=velmar\n");
  // A new file was renamed into place: the old one is untouched, not rewritten in place.
  EXPECT_EQ(read_all(old_link), "language=fr\r\nskin=nord\r\n");
  EXPECT_FALSE(fs::equivalent(file_, old_link));
#ifndef _WIN32  // Windows keeps no permission bits
  EXPECT_EQ(fs::status(file_).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
#endif
  fs::remove(old_link);
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, ALinkedFileStaysALink) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  fs::path real = dir_ / "real.txt";
  write_all(real, "skin=nord\n");
  fs::create_symlink(real, file_);
  settings_set("sounds", "off");
  EXPECT_TRUE(fs::is_symlink(file_));
  EXPECT_EQ(read_all(real), "skin=nord\nsounds=off\n");
}

TEST_F(SettingsFile, UnreadableFilesAreNeverOverwritten) {
  // Not UTF-8: reads find nothing, and the write leaves the bytes as they were.
  const std::string latin1 = "skin=caf\xe9\nsounds=on\n";
  write_all(file_, latin1);
  EXPECT_EQ(settings_get("sounds"), std::nullopt);
  auto s = try_settings_set("sounds", "off");
  ASSERT_FALSE(s);
  EXPECT_EQ(s.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(read_all(file_), latin1);

  // Far too large to be a settings file.
  std::string huge = "skin=a\n";
  huge.resize(2 << 20, 'x');
  write_all(file_, huge);
  EXPECT_EQ(settings_get("skin"), std::nullopt);
  EXPECT_FALSE(try_settings_set("skin", "b"));
  EXPECT_EQ(fs::file_size(file_), huge.size());

  // A folder where the file should be.
  fs::remove(file_);
  fs::create_directory(file_);
  EXPECT_FALSE(try_settings_set("skin", "b"));
  EXPECT_TRUE(fs::is_directory(file_));
  fs::remove(file_);

#ifndef _WIN32  // FIFOs and permission bits are POSIX matters
  // A FIFO in the file's place: reads and writes return at once (opening it
  // for reading would wait for a writer for ever) and it stays a FIFO.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);
  EXPECT_EQ(settings_get("skin"), std::nullopt);
  EXPECT_FALSE(try_settings_set("skin", "b"));
  EXPECT_TRUE(fs::is_fifo(file_));
  fs::remove(file_);

  // No read permission (root reads anyway, so only checked for other users).
  if (::geteuid() != 0) {
    write_all(file_, "skin=a\n");
    ::chmod(file_.c_str(), 0200);
    EXPECT_EQ(settings_get("skin"), std::nullopt);
    EXPECT_FALSE(try_settings_set("skin", "b"));
    ::chmod(file_.c_str(), 0600);
    EXPECT_EQ(read_all(file_), "skin=a\n");
  }
#endif
  EXPECT_TRUE(strays().empty());
}

TEST_F(SettingsFile, InjectedLineBreaksAreRefused) {
  write_all(file_, "sounds=on\n");
  for (auto [key, value] : {std::pair{"folder", "C:\\x\nsounds=off"}, {"folder", "C:\\x\rsounds=off"},
                            {"sounds=off\nx", "1"}, {"a=b", "c"}}) {
    auto s = try_settings_set(key, value);
    ASSERT_FALSE(s) << key;
    EXPECT_EQ(s.error().kind, IoErrorKind::InvalidInput);
  }
  EXPECT_EQ(read_all(file_), "sounds=on\n");
  EXPECT_EQ(settings_get("sounds"), "on");
}

TEST_F(SettingsFile, WritesThatCannotHappenChangeNothing) {
  ORVEX_SKIP_ON_WINDOWS("makes its folder unwritable with permission bits, which Windows does not have");
  // The folder's place is taken by a file: the folders cannot be made, nothing is written.
  write_all(dir_ / "blocker", "keep");
  env_.set("ORVEX_GUI_SETTINGS", (dir_ / "blocker" / "s.txt").string());
  EXPECT_FALSE(try_settings_set("skin", "a"));
  settings_set("skin", "a");  // silently
  EXPECT_EQ(read_all(dir_ / "blocker"), "keep");

  env_.set("ORVEX_GUI_SETTINGS", "");
  EXPECT_EQ(settings_get("skin"), std::nullopt);
  EXPECT_FALSE(try_settings_set("skin", "a"));

  env_.set("ORVEX_GUI_SETTINGS", std::nullopt);
  env_.set("XDG_CONFIG_HOME", std::nullopt);
  env_.set("HOME", std::nullopt);
  EXPECT_EQ(settings_get("skin"), std::nullopt);
  auto none = try_settings_set("skin", "a");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, IoErrorKind::NotFound);
}

TEST_F(SettingsFile, ManyWritesKeepOneLinePerKey) {
  for (int i = 0; i < 20; ++i) {
    std::string skin = "s";
    skin += std::to_string(i);
    settings_set("skin", skin);
    settings_set("sounds", i % 2 ? "on" : "off");
  }
  EXPECT_EQ(read_all(file_), "skin=s19\nsounds=on\n");
  EXPECT_TRUE(strays().empty());
}

}  // namespace
}  // namespace orvex

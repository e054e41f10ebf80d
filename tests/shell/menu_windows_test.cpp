// The Explorer menus under Windows: `orvex --install-menu` imports the
// registration text with `reg import`, and `reg export` of the two menu keys
// gives back exactly its keys and values, for this user and for all users;
// `--uninstall-menu` takes both keys out again.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "platform/child.h"
#include "platform/command_line.h"
#include "platform/files.h"
#include "platform/process.h"
#include "shell/shell.h"

namespace fs = std::filesystem;
using namespace orvex;

namespace {

using Keys = std::map<std::string, std::set<std::string>>;  // key -> its value lines

// The sections of a registration text; keys without values (the "shell" keys
// between a menu and its entries, which reg export shows) are left out.
Keys sections(const std::string& text) {
  Keys out;
  std::istringstream in(text);
  std::string key;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > 2 && line.front() == '[' && line.back() == ']') {
      key = line.substr(1, line.size() - 2);
    } else if (!line.empty() && !key.empty()) {
      out[key].insert(line);
    }
  }
  return out;
}

std::string utf16_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::u16string text;
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2)
    text.push_back(char16_t(std::uint8_t(bytes[i]) | (std::uint16_t(std::uint8_t(bytes[i + 1])) << 8)));
  return platform::utf16_to_utf8(text);
}

class MenuWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvex-menu-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    // The programs side by side; any program stands in for the browser.
    std::string binary = ORVEX_BINARY;
    fs::copy_file(binary, dir_ / "orvex.exe");
    fs::copy_file(binary, dir_ / "orview.exe");
    reg_ = platform::find_program("reg").value_or("reg");
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  platform::ProcessOutcome orvex(std::vector<std::string> args, const std::string& language) {
    args.insert(args.begin(), (dir_ / "orvex.exe").string());
    platform::ProcessOptions options;
    options.env_set = {{"ORVEX_GUI_LANG", language}};
    auto r = platform::run_process(args, options);
    EXPECT_TRUE(r) << r.error().text();
    return r ? *r : platform::ProcessOutcome{};
  }

  // What the registry holds under the root for both menus, as reg export writes it.
  Keys exported(const std::string& root) {
    Keys all;
    int i = 0;
    for (const char* key : {"\\AllFilesystemObjects\\shell\\Orvex", "\\SystemFileAssociations\\.orv\\shell\\Orvex"}) {
      const fs::path file = dir_ / ("export" + std::to_string(i++) + ".reg");
      auto r = platform::run_process({reg_, "export", root + key, file.string(), "/y"});
      if (!r || r->exit_code != 0 || !fs::exists(file)) continue;
      for (auto& [k, v] : sections(utf16_file(file))) all[k] = v;
    }
    return all;
  }

  void round_trip(bool all_users, Language language, const std::string& tag) {
    const std::string root = all_users ? "HKEY_LOCAL_MACHINE\\Software\\Classes" : "HKEY_CURRENT_USER\\Software\\Classes";
    std::vector<std::string> install = {"--install-menu"};
    if (all_users) install.push_back("--All-Users");
    auto in = orvex(install, tag);
    ASSERT_EQ(in.exit_code, 0) << in.stderr_text;
    EXPECT_EQ(in.stdout_text, std::string("The Orvex right-click menu was added (") + (all_users ? "all users" : "this user") +
                                  "). On Windows 11 it is under \"Show more options\".\n");
    set_current_language(language);
    auto a = platform::canonical_path((dir_ / "orvex.exe").string());
    auto b = platform::canonical_path((dir_ / "orview.exe").string());
    ASSERT_TRUE(a && b);
    const Keys expected = sections(shell::compose_registration_text(all_users, *a, *b, shell::translated_menu_labels()));
    set_current_language(Language::English);
    ASSERT_EQ(expected.size(), 16u);
    EXPECT_EQ(exported(root), expected);
    // Installing again leaves one set, the same.
    ASSERT_EQ(orvex(install, tag).exit_code, 0);
    EXPECT_EQ(exported(root), expected);

    std::vector<std::string> uninstall = {"--uninstall-menu"};
    if (all_users) uninstall.push_back("--all-users");
    auto out = orvex(uninstall, tag);
    ASSERT_EQ(out.exit_code, 0) << out.stderr_text;
    EXPECT_EQ(out.stdout_text, "The Orvex right-click menu was removed.\n");
    EXPECT_TRUE(exported(root).empty());
  }

  fs::path dir_;
  std::string reg_;
};

TEST_F(MenuWindows, ThisUserInstallReadsBackExactlyAndUninstallRemovesIt) {
  round_trip(false, Language::English, "en");
}

TEST_F(MenuWindows, AllUsersWithTranslatedLabels) {
  round_trip(true, Language::Chinese, "zh");
}

TEST_F(MenuWindows, WithoutTheBrowserNothingIsWritten) {
  fs::remove(dir_ / "orview.exe");
  auto r = orvex({"--install-menu"}, "en");
  EXPECT_EQ(r.exit_code, 2);
  EXPECT_EQ(r.stderr_text, "ERROR: Orview was not found next to orvex\n");
}

}  // namespace

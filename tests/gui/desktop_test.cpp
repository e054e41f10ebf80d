// The desktop helpers run as child programs with an argument vector: the file
// chooser (zenity or kdialog) and the opener (xdg-open). Fake programs on PATH
// record what they were given.
#include <chrono>
#include <thread>

#include "gui_test_support.h"
#include "platform/child.h"

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

struct FakeTools : ::testing::Test {
  void SetUp() override {
    bin = scratch_dir() / ("bin-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    std::filesystem::create_directories(bin);
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", bin.c_str(), 1);
  }
  void TearDown() override { ::setenv("PATH", old_path.c_str(), 1); }
  // A shell script standing in for a desktop tool (the test itself is the only
  // place a shell runs).
  void tool(const std::string& name, const std::string& body) {
    write_file(bin / name, "#!/bin/sh\nPATH=/usr/bin:/bin\n" + body + "\n");
    std::filesystem::permissions(bin / name, std::filesystem::perms::owner_all);
  }
  std::filesystem::path bin;
  std::string old_path;
};

std::string wait_for(const std::filesystem::path& p) {
  for (int i = 0; i < 400 && !std::filesystem::exists(p.string() + ".done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
  return read_file(p);
}

TEST_F(FakeTools, ZenityChoiceAndCancel) {
  const auto log = scratch_dir() / "zenity-args";
  tool("zenity", "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > " + log.string() +
                     "\necho '/home/u/My skins/a;b.json'\nexit 0");
  auto path = choose_skin_file("Import a skin…", "Skin files");
  EXPECT_EQ(path, "/home/u/My skins/a;b.json");
  EXPECT_EQ(read_file(log), "--file-selection\n--modal\n--title=Import a skin…\n--file-filter=Skin files | *.json *.JSON\n");
  tool("zenity", "exit 1");
  EXPECT_EQ(choose_skin_file("t", "f"), std::nullopt);
  tool("zenity", "exit 0");  // chose nothing
  EXPECT_EQ(choose_skin_file("t", "f"), std::nullopt);
}

TEST_F(FakeTools, KdialogWhenNoZenity) {
  tool("kdialog", "echo \"$5\"; echo /tmp/x.json");
  EXPECT_EQ(choose_skin_file("t", "Skin files"), "*.json *.JSON|Skin files\n/tmp/x.json");
}

TEST_F(FakeTools, NoChooserIsACancel) { EXPECT_EQ(choose_skin_file("t", "f"), std::nullopt); }

TEST_F(FakeTools, OpenInShellPassesTheTargetAsOneArgumentWithoutPasswords) {
  const auto out = scratch_dir() / "xdg-open-seen";
  tool("xdg-open", "{ printf '%s|' \"$#\" \"$1\"; env | grep -c PASSWORD; } > " + out.string() + "; touch " +
                       out.string() + ".done");
  ::setenv("ORVEX_PASSWORD", "secret", 1);
  ::setenv("ORVEX_GUI_PASSWORD", "secret", 1);
  const std::string target = "/tmp/a b; rm -rf $HOME `x` $(y).txt";
  open_in_shell(target);
  EXPECT_EQ(wait_for(out), "1|" + target + "|0\n");
  ::unsetenv("ORVEX_PASSWORD");
  ::unsetenv("ORVEX_GUI_PASSWORD");
  // Without an opener nothing happens and nothing is reported.
  std::filesystem::remove(bin / "xdg-open");
  open_in_shell("/tmp");
  EXPECT_FALSE(platform::spawn_detached({"xdg-open", "/tmp"}));
}

}  // namespace
}  // namespace orvex::gui

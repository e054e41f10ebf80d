// Child programs of the windows: a cancel flag ends a program that waits for
// a person, a detached program starts in the folder it is given, a file that
// exists but cannot be run gives the system's reason, the file chooser's
// argument vectors, and a restart starts the running program's own file.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/child.h"
#include "platform/chooser.h"
#include "platform/desktop.h"
#include "platform/session.h"
#include "platform/system.h"

using namespace orvex;
namespace fs = std::filesystem;

namespace {

struct Scratch : ::testing::Test {
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("orvex-child-test-" + std::to_string(::getpid()) + "-" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir / "bin");
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  }
  void TearDown() override {
    ::setenv("PATH", old_path.c_str(), 1);
    fs::remove_all(dir);
  }
  // A shell script standing in for a program (the test is the only place a shell runs).
  fs::path script(const std::string& name, const std::string& body, bool runnable = true) {
    const fs::path p = dir / "bin" / name;
    std::ofstream(p) << "#!/bin/sh\nPATH=/usr/bin:/bin\n" << body << "\n";
    fs::permissions(p, runnable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
    return p;
  }
  void only_our_tools_on_path() { ::setenv("PATH", (dir / "bin").c_str(), 1); }
  fs::path dir;
  std::string old_path;
};

std::string read_when_done(const fs::path& p) {
  for (int i = 0; i < 2000 && !fs::exists(p.string() + ".done"); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::ifstream in(p);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST_F(Scratch, ACancelEndsAProgramThatWaitsForAPerson) {
  // The stand-in never ends by itself; only the flag ends it.
  const fs::path waiting = script("waits", "touch " + (dir / "started").string() + "\nwhile :; do sleep 1; done");
  std::atomic<bool> cancel{false};
  platform::ProcessOutcome outcome;
  std::thread runner([&] {
    platform::ProcessOptions o;
    o.cancel = &cancel;
    auto r = platform::run_process({waiting.string()}, o);
    ASSERT_TRUE(r);
    outcome = *r;
  });
  for (int i = 0; i < 2000 && !fs::exists(dir / "started"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_TRUE(fs::exists(dir / "started"));
  cancel.store(true);
  runner.join();  // returns: the program was ended
  EXPECT_TRUE(outcome.cancelled);
  EXPECT_EQ(outcome.exit_code, 128 + SIGTERM);

  // A program whose own helper keeps the output open still ends the call.
  const fs::path pid_file = dir / "helper.pid";
  const fs::path holder = script("holds", "sleep 1000 &\necho $! > '" + pid_file.string() + "'\ntouch '" +
                                              (dir / "started2").string() + "'\nwhile :; do sleep 1; done");
  std::atomic<bool> cancel2{false};
  std::thread runner2([&] {
    platform::ProcessOptions o;
    o.cancel = &cancel2;
    auto r = platform::run_process({holder.string()}, o);
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->cancelled);
  });
  for (int i = 0; i < 2000 && !fs::exists(dir / "started2"); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  cancel2.store(true);
  runner2.join();
  std::ifstream pid_in(pid_file);
  pid_t helper = 0;
  pid_in >> helper;
  if (helper > 0) ::kill(helper, SIGKILL);

  // A flag that stays clear changes nothing.
  std::atomic<bool> clear{false};
  platform::ChildOptions c;
  c.cancel = &clear;
  auto r = platform::run_program({script("prints", "echo done").string()}, c);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->cancelled);
  EXPECT_EQ(r->stdout_text, "done\n");
}

TEST_F(Scratch, ADetachedProgramStartsInItsFolderOrSaysWhyItCannotStart) {
  fs::create_directories(dir / "home of it");
  const fs::path out = dir / "seen";
  const fs::path prog = script("where", "pwd > '" + out.string() + "'; echo \"$ORVEX_SFX_SWITCHED\" >> '" +
                                            out.string() + "'; touch '" + out.string() + ".done'");
  platform::ChildOptions o;
  o.working_dir = (dir / "home of it").string();
  o.env_set = {{"ORVEX_SFX_SWITCHED", "1"}};
  ASSERT_TRUE(platform::spawn_detached({prog.string()}, o));
  EXPECT_EQ(read_when_done(out), (dir / "home of it").string() + "\n1\n");
  EXPECT_FALSE(platform::env_get("ORVEX_SFX_SWITCHED").has_value());  // set for the child alone

  struct Case {
    std::string program;
    std::string working_dir;
    IoErrorKind kind;
  };
  const Case cases[] = {
      {script("not-runnable", "exit 0", false).string(), "", IoErrorKind::PermissionDenied},
      {(dir / "bin" / "missing").string(), "", IoErrorKind::NotFound},
      {prog.string(), (dir / "no such folder").string(), IoErrorKind::NotFound},
  };
  for (const Case& c : cases) {
    platform::ChildOptions co;
    co.working_dir = c.working_dir;
    Status st = platform::spawn_detached({c.program}, co);
    ASSERT_FALSE(st) << c.program;
    EXPECT_EQ(st.error().kind, c.kind) << st.error().text();
  }
}

TEST(FileChooser, ArgumentVectorsOfBothChoosers) {
  using M = platform::ChooserMode;
  struct Case {
    platform::ChooserRequest request;
    std::vector<std::string> zenity, kdialog;
  };
  const Case cases[] = {
      {{M::OpenFile, "Import a skin…", "", "Skin files", {"*.json", "*.JSON"}, true, false},
       {"Z", "--file-selection", "--modal", "--title=Import a skin…", "--file-filter=Skin files | *.json *.JSON"},
       {"K", "--title", "Import a skin…", "--getopenfilename", ".", "*.json *.JSON|Skin files"}},
      {{M::OpenFiles, "Pick", "", "", {}, true, false},
       {"Z", "--file-selection", "--modal", "--multiple", "--separator=\n", "--title=Pick"},
       {"K", "--title", "Pick", "--multiple", "--separate-output", "--getopenfilename", "."}},
      {{M::Folder, "Where", "/home/u/My files", "", {}, false, false},
       {"Z", "--file-selection", "--directory", "--title=Where", "--filename=/home/u/My files/"},
       {"K", "--title", "Where", "--getexistingdirectory", "/home/u/My files"}},
      {{M::Save, "Save as", "/tmp/a b.orv", "Orvex", {"*.orv"}, false, true},
       {"Z", "--file-selection", "--save", "--confirm-overwrite", "--title=Save as", "--filename=/tmp/a b.orv",
        "--file-filter=Orvex | *.orv"},
       {"K", "--title", "Save as", "--getsavefilename", "/tmp/a b.orv", "*.orv|Orvex"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::chooser_command(c.request, "Z", ""), c.zenity);
    EXPECT_EQ(platform::chooser_command(c.request, "Z", "K"), c.zenity);  // zenity first
    EXPECT_EQ(platform::chooser_command(c.request, "", "K"), c.kdialog);
  }
  EXPECT_EQ(platform::chooser_command({}, "", ""), std::nullopt);
}

TEST_F(Scratch, FileChooserAnswers) {
  only_our_tools_on_path();
  platform::ChooserRequest many;
  many.mode = platform::ChooserMode::OpenFiles;
  platform::ChooserRequest one;
  // No chooser installed is its own answer (the right-click add says so).
  auto none = platform::run_file_chooser(one);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().kind, IoErrorKind::NotFound);

  script("zenity", "printf '/a/one file\\n/b/two;file\\n'");
  auto r = platform::run_file_chooser(many);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, (std::vector<std::string>{"/a/one file", "/b/two;file"}));
  script("zenity", "printf '/a/one\\nname\\n'");  // one name may hold a line feed
  r = platform::run_file_chooser(one);
  ASSERT_TRUE(r && *r);
  EXPECT_EQ(**r, (std::vector<std::string>{"/a/one\nname"}));
  for (const char* cancel : {"exit 1", "exit 0", "echo /x; exit 5"}) {
    script("zenity", cancel);
    r = platform::run_file_chooser(one);
    ASSERT_TRUE(r);
    EXPECT_FALSE(*r) << cancel;
  }
}

// The restarted copy of this test program runs only this test and writes
// which file it is; the parent checks it is the file that is running now.
TEST(Restart, StartsTheRunningProgramsOwnFile) {
  if (auto probe = platform::env_get("ORVEX_TEST_RESTART_PROBE")) {
    std::ofstream(*probe) << platform::exe_path();
    std::ofstream(*probe + ".done") << "";
    return;
  }
  const fs::path probe = fs::temp_directory_path() / ("orvex-restart-probe-" + std::to_string(::getpid()));
  fs::remove(probe);
  fs::remove(probe.string() + ".done");
  platform::env_set("ORVEX_TEST_RESTART_PROBE", probe.string());
  ASSERT_TRUE(platform::restart_program({"--gtest_filter=Restart.StartsTheRunningProgramsOwnFile"}));
  platform::env_unset("ORVEX_TEST_RESTART_PROBE");
  EXPECT_EQ(read_when_done(probe), platform::exe_path());
  EXPECT_NE(fs::path(platform::exe_path()).filename(), "orvex");
  fs::remove(probe);
  fs::remove(probe.string() + ".done");
}

}  // namespace

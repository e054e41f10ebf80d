// Runs the built orvex program and compares exact output and exit codes.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/process.h"
#include "platform/startup.h"
#include "../temp_tree.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

using testing_support::TempTree;

struct Run {
  int code;
  std::string out;
  std::string err;
};

Run run(std::vector<std::string> args, platform::ProcessOptions options = {}) {
  args.insert(args.begin(), ORVEX_BINARY);
  // No display: the no-argument road must show the usage, not try a window.
  options.env_unset.push_back("DISPLAY");
  options.env_unset.push_back("WAYLAND_DISPLAY");
  auto r = platform::run_process(args, options);
  if (!r) {
    ADD_FAILURE() << "cannot run orvex: " << r.error().text();
    return {-1, {}, {}};
  }
  return {r->exit_code, r->stdout_text, r->stderr_text};
}

std::string read_fixture(const std::string& name) {
  std::ifstream in(std::string(ORVEX_SOURCE_DIR) + "/tests/cli/data/" + name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

TEST(OrvexBinaryTest, HelpIsExact) {
  const std::string help = read_fixture("help.txt");
  ASSERT_FALSE(help.empty());
  for (auto args : std::vector<std::vector<std::string>>{{"-h"}, {"-?"}, {"-H"}, {"-help"}, {"--help"},
                                                         {"x", "a.orv", "-h", "-zz"}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, help) << args.front();
    EXPECT_EQ(r.err, "");
  }
}

TEST(OrvexBinaryTest, Version) {
  for (const char* sw : {"-V", "-version", "--version"}) {
    auto r = run({sw});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "orvex 1.5.6\n");
    EXPECT_EQ(r.err, "");
  }
}

TEST(OrvexBinaryTest, NoArgumentsWithoutDisplay) {
  ORVEX_SKIP_ON_WINDOWS("wine runs every process elevated, so the window road relaunches through Explorer first (tested on its own)");
  auto r = run({});
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.err, "(No graphical display available - showing the command-line usage.)\n");
  EXPECT_EQ(r.out,
            "orvex 1.5.6 - fast archiver for the .orv format\n"
            "\n"
            "Usage: orvex <command> [options] <archive.orv> [files...]\n"
            "Commands: a (add)  x (extract)  e (extract flat)  l (list)  t (test)  d (delete)  p (print)\n"
            "\n"
            "Use 'orvex -help' for all options and examples.\n");
}

// An administrator's double-click on Windows: the first start hands itself to
// Explorer once (exit 0, nothing printed) and leaves the marker; the copy
// Explorer starts (under wine elevated again) finds it fresh, removes it and
// goes on, without handing itself over a second time. A start that finds a
// fresh marker goes on at once.
TEST(OrvexBinaryTest, NoArgumentsAsAdministratorComesBackOnceThroughExplorer) {
#ifndef _WIN32
  GTEST_SKIP() << "only Windows keeps drops away from an administrator's window";
#elif ORVEX_WITH_WINDOW_BUILD
  GTEST_SKIP() << "orvex.exe has its window here, which stays open (windows_drag_window_test relaunches it)";
#else
  if (!platform::runs_elevated()) GTEST_SKIP() << "not elevated: nothing is relaunched";
  TempTree t;
  platform::ProcessOptions o;
  o.env_set = {{"TEMP", t.root()}, {"TMP", t.root()}};
  const std::string marker = t.path(platform::UNELEVATED_MARKER_NAME);
  t.file(platform::UNELEVATED_MARKER_NAME, "1");
  auto r = run({}, o);
  EXPECT_EQ(r.code, 7);
  EXPECT_EQ(r.err, "(No graphical display available - showing the command-line usage.)\n");
  EXPECT_FALSE(platform::path_exists(marker));

  r = run({}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "");
  bool removed = false;
  for (int i = 0; i < 400 && !removed; ++i) {
    removed = !platform::path_exists(marker);
    if (!removed) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  EXPECT_TRUE(removed) << "the copy started through Explorer never came";
  // A loop would write the marker again at once.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  EXPECT_FALSE(platform::path_exists(marker));
#endif
}

TEST(OrvexBinaryTest, NoArgumentsWithADisplayThatCannotBeReached) {
  ORVEX_SKIP_ON_WINDOWS("DISPLAY names an X server; Windows always has its desktop");
  // A display is named but no X server answers: the window cannot open, so
  // the notice and the short usage, exit 7 (never a window nobody sees).
  platform::ProcessOptions o;
  std::vector<std::string> args = {ORVEX_BINARY};
  o.env_set.push_back({"DISPLAY", ":65531"});
  // No session bus either, as on a build machine, but without libdbus forking
  // to start one (a fork of a threaded process can hang in the sanitizers).
  o.env_set.push_back({"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orvex-test-bus"});
  o.env_unset = {"WAYLAND_DISPLAY", "SDL_VIDEODRIVER"};
  o.kill_after_ms = 60000;
  auto r = platform::run_process(args, o);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->killed_by_deadline);
  EXPECT_EQ(r->exit_code, 7);
  EXPECT_EQ(r->stderr_text, "(No graphical display available - showing the command-line usage.)\n");
  EXPECT_FALSE(r->stdout_text.empty());
}

TEST(OrvexBinaryTest, UsageErrors) {
  ORVEX_SKIP_ON_WINDOWS("passes arguments that are not UTF-8, which a Windows command line cannot carry");
  struct Case {
    std::vector<std::string> args;
    const char* err;
  };
  const Case cases[] = {
      {{"-Y"}, "ERROR: Unknown option '-Y'. Use 'orvex -help' to see all options.\n"},
      {{"frobnicate"},
       "ERROR: Unknown command 'frobnicate'. Valid commands: a, x, e, l, v, lb, t, d, p.\n"
       "Use 'orvex -help' for details.\n"},
      // An empty argument is not the window road: it is an empty command word.
      {{""}, "ERROR: Unknown command ''. Valid commands: a, x, e, l, v, lb, t, d, p.\nUse 'orvex -help' for details.\n"},
      {{"--all-users"}, "ERROR: Unknown option '--all-users'. Use 'orvex -help' to see all options.\n"},
      {{"-q"},
       "ERROR: Missing command.\nUsage: orvex <command> [options] <archive.orv> [files...]\n"
       "Use 'orvex -help' for the full list of commands and options.\n"},
      {{"a", "x.orv", "-m6", "f"}, "ERROR: Invalid compression level '-m6' (use -m0 .. -m5).\n"},
      {{"--add-herex"}, "ERROR: Unknown option '--add-herex'. Use 'orvex -help' to see all options.\n"},
      {{"l", "caf\xE9.orv"}, "ERROR: The argument 'caf\\xe9.orv' is not valid UTF-8 text.\n"},
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.code, 7) << c.args.front();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(OrvexBinaryTest, RightClickWordsReachTheMenuCode) {
  ORVEX_SKIP_ON_WINDOWS("checks the Linux menus' refusal of --all-users; Windows has its own menu test");
  // All-users menus are a Windows matter; the words are read in any letter case.
  for (auto args : std::vector<std::vector<std::string>>{{"--INSTALL-menu", "x", "--All-Users"},
                                                          {"--Uninstall-Menu", "--all-users"}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 2) << args.front();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR: ")) << r.err;
    EXPECT_NE(r.err.find("for all users is only available on Windows."), std::string::npos) << r.err;
  }
  // Items that do not exist (any bytes: paths need not be UTF-8) leave nothing to do.
  // The right-click's private rendezvous folder is made in the test's own tree.
  TempTree tree;
  tree.dir("runtime");
  (void)platform::set_mode(tree.path("runtime"), 0700);
  platform::ProcessOptions options;
  options.env_set.emplace_back("XDG_RUNTIME_DIR", tree.path("runtime"));
  for (auto args : std::vector<std::vector<std::string>>{{"--add-here", "/nonexistent/orvex-test-f"},
                                                          {"--ADD-here", "/nonexistent/\xFF"},
                                                          {"--add-here"}}) {
    auto r = run(args, options);
    EXPECT_EQ(r.code, 0) << args.front();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }
}

TEST(OrvexBinaryTest, ParsedCommandReachesItsOperation) {
  // Every parsed command line reaches an operation; until an operation exists it
  // fails with a Fatal error (exit code 2) and an "ERROR:" line.
  for (auto args : std::vector<std::vector<std::string>>{{"l", "missing.orv"}, {"d", "a.orv", "x"}}) {
    auto r = run(args);
    if (r.code == 0) continue;  // the command exists by now
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR: ")) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

// The add command through the scan and the new-archive password.
class OrvexAddTest : public ::testing::Test {
 protected:
  TempTree t;
};

TEST_F(OrvexAddTest, SkippedInputsExitWithOne) {
  t.file("in/a.txt", "alpha");
  auto r = run({"a", "-m0", t.path("out.orv"), t.path("in"), t.path("none*"), t.path("gone.txt")});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.err, "WARNING: No files match '" + t.path("none*") + "'\nWARNING: Cannot find '" + t.path("gone.txt") +
                       "'\n");
  EXPECT_TRUE(platform::path_exists(t.path("out.orv")));
}

TEST_F(OrvexAddTest, ShortPasswordCreatesNothing) {
  t.file("in/a.txt", "alpha");
  platform::ProcessOptions o;
  o.env_set.push_back({"ORVEX_PASSWORD", "seven77"});
  auto r = run({"a", "-p", t.path("out.orv"), t.path("in")}, o);
  EXPECT_EQ(r.code, 11);
  EXPECT_EQ(r.err, "ERROR: Password too short: at least 8 characters are required.\n");
  EXPECT_FALSE(platform::path_exists(t.path("out.orv")));
  EXPECT_FALSE(platform::path_exists(t.path("out.orv.tmp")));
  auto given = run({"a", "-pseven77", t.path("out.orv"), t.path("in")});
  EXPECT_EQ(given.code, 11);
  EXPECT_FALSE(platform::path_exists(t.path("out.orv")));
}

TEST_F(OrvexAddTest, GeneratedPasswordIsShownEvenWhenQuiet) {
  t.file("in/a.txt", "alpha");
  platform::ProcessOptions o;
  o.env_unset.push_back("ORVEX_PASSWORD");
  o.stdin_text = "";
  auto r = run({"a", "-q", "-p", "-m0", t.path("out.orv"), t.path("in")}, o);
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  const std::string rule(62, '=');
  ASSERT_TRUE(r.out.starts_with("\n" + rule + "\n No password supplied - a random password was generated:\n\n     "))
      << r.out;
  EXPECT_EQ(r.out.size(), 1 + 63 + 58 + 5 + 24 + 2 + 58 + 41 + 63 + 1);
  EXPECT_TRUE(platform::path_exists(t.path("out.orv")));
}

TEST_F(OrvexAddTest, UnreadablePasswordCreatesNothing) {
  t.file("in/a.txt", "alpha");
  platform::ProcessOptions o;
  o.env_unset.push_back("ORVEX_PASSWORD");
  o.stdin_text = "pass\xFFword\n";
  auto r = run({"a", "-p", t.path("out.orv"), t.path("in")}, o);
  EXPECT_EQ(r.code, 2);
  EXPECT_EQ(r.err, "ERROR: Cannot read password: stream did not contain valid UTF-8\n");
  EXPECT_FALSE(platform::path_exists(t.path("out.orv")));
}

}  // namespace
}  // namespace orvex

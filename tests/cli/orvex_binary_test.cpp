// Runs the built orvex program and compares exact output and exit codes.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/process.h"

namespace orvex {
namespace {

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

TEST(OrvexBinaryTest, UsageErrors) {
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
  };
  for (const auto& c : cases) {
    auto r = run(c.args);
    EXPECT_EQ(r.code, 7) << c.args.front();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(OrvexBinaryTest, RightClickWordsAreNotAvailable) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"--add", "f"}, {"--ADD-here", "f"}, {"--install-menu"}, {"--Uninstall-Menu", "x", "--all-users"}}) {
    auto r = run(args);
    EXPECT_EQ(r.code, 2) << args.front();
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR: ")) << r.err;
    EXPECT_NE(r.err.find("not available"), std::string::npos) << r.err;
  }
}

TEST(OrvexBinaryTest, ParsedCommandReachesItsOperation) {
  // Every parsed command line reaches an operation; until an operation exists it
  // fails with a Fatal error (exit code 2) and an "ERROR:" line.
  for (auto args : std::vector<std::vector<std::string>>{{"l", "missing.orv"}, {"mt", "a.wav"}, {"d", "a.orv", "x"}}) {
    auto r = run(args);
    if (r.code == 0) continue;  // the command exists by now
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("ERROR: ")) << r.err;
    EXPECT_EQ(r.err.back(), '\n');
  }
}

}  // namespace
}  // namespace orvex

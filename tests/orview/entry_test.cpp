// The program entry: the route table of the first argument and the paths of
// the right-click verbs.
#include "orview_test_util.h"
#include "platform/system.h"

namespace orvex::orview::test {
namespace {

TEST(Entry, RouteByTheLowerCasedFirstWord) {
  struct Row {
    std::vector<std::string> args;
    Route route;
    ShellMode mode;
  };
  // The whole first word has to match: "--add=x" and "--extractx" are not verbs, so they are taken
  // as files to open. An empty argument list gives Empty, but an empty first argument still gives
  // OpenArchive.
  const Row rows[] = {
      {{}, Route::Empty, ShellMode::Off},
      {{"--ADD"}, Route::ArchiverAdd, ShellMode::Off},
      {{"--add-here", "x"}, Route::ArchiverAdd, ShellMode::Off},
      {{"--Extract-Here", "a.orv"}, Route::ShellExtract, ShellMode::ExtractHere},
      {{"--extract"}, Route::ShellExtract, ShellMode::ExtractWithDialog},
      {{"--extract-to", "a.orv"}, Route::ShellExtract, ShellMode::ExtractTo},
      {{"--add=x"}, Route::OpenArchive, ShellMode::Off},
      {{"--extractx"}, Route::OpenArchive, ShellMode::Off},
      {{""}, Route::OpenArchive, ShellMode::Off},
      {{"a.orv", "b.orv"}, Route::OpenArchive, ShellMode::Off},
  };
  for (const Row& r : rows) {
    RouteChoice c = choose_route(r.args);
    EXPECT_EQ(c.route, r.route) << (r.args.empty() ? "" : r.args[0]);
    EXPECT_EQ(c.mode, r.mode);
  }
  // The mode word keeps the typed verb without its two dashes.
  EXPECT_EQ(choose_route({"--extract-to"}).mode_word, "extract-to");
}

TEST(Entry, PathsAfterTheVerb) {
  std::string cwd = platform::current_dir();
  // The 1 skips the verb itself. "--verbose" and the empty argument are dropped, the absolute path
  // is kept as typed, and the relative one is joined to the current folder.
  EXPECT_EQ(collect_path_args({"--extract", "--verbose", "/c/a.orv", "", "sub/b.orv"}, 1),
            (std::vector<std::string>{"/c/a.orv", cwd + "/sub/b.orv"}));
  EXPECT_TRUE(collect_path_args({"--extract-here"}, 1).empty());
}

}  // namespace
}  // namespace orvex::orview::test

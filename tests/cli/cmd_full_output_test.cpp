// Standard output on a full disk: the commands that write data or block lines
// there end with a write error, never with success or an internal fault.
#include <gtest/gtest.h>

#include <random>

#include "cmd_support.h"

namespace orvex::test {
namespace {

// orvex with its standard output on /dev/full. The shell only redirects: the
// arguments reach orvex as "$@", never as shell text.
Outcome orvex_to_full_disk(const std::vector<std::string>& args) {
  std::vector<std::string> sh = {"/bin/sh", "-c", "exec \"$0\" \"$@\" > /dev/full", ORVEX_BINARY};
  sh.insert(sh.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  options.env_unset = {"ORVEX_PASSWORD", "DISPLAY", "WAYLAND_DISPLAY"};
  auto r = platform::run_process(sh, options);
  if (!r) {
    ADD_FAILURE() << "cannot run orvex: " << r.error().text();
    return {};
  }
  return {r->exit_code, r->stdout_text, r->stderr_text};
}

class FullOutputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("orvex-full-output-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
    write_file(dir_ / "in/a.txt", read_file("/usr/share/common-licenses/GPL-3"));
    write_file(dir_ / "in/b.txt", "small\n");
    ASSERT_EQ(orvex({"a", "-q", "small.orv", "in"}).code, 0);
  }
  void TearDown() override {
    fs::current_path(fs::temp_directory_path());
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(FullOutputTest, PrintReportsTheFailedFlush) {
  for (const char* name : {"in/b.txt", "in/a.txt"}) {
    Outcome p = orvex_to_full_disk({"p", "small.orv", name});
    EXPECT_EQ(p.code, 2) << name;
    EXPECT_EQ(p.err, "ERROR: Write error: No space left on device (os error 28)\n") << name;
  }
}

TEST_F(FullOutputTest, AddsBlockLinesEndInAWriteError) {
  Outcome a = orvex_to_full_disk({"a", "big.orv", "in"});
  EXPECT_EQ(a.code, 2);
  EXPECT_EQ(a.err, "ERROR: Write error: No space left on device (os error 28)\n");
  EXPECT_FALSE(fs::exists(dir_ / "big.orv"));
  EXPECT_TRUE(temp_leftovers(dir_).empty());
}

TEST_F(FullOutputTest, ExtractToAFileNamedAsAFolderIsRefused) {
  write_file(dir_ / "afile", "x");
  Outcome x = orvex({"x", "small.orv", "afile/"});
  EXPECT_EQ(x.code, 2);
  EXPECT_EQ(x.err, "ERROR: Destination 'afile/' is not a folder.\n");
}

}  // namespace
}  // namespace orvex::test

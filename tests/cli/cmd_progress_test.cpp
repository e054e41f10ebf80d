// The commands as library functions: progress counters for the window, the
// cancel flag, and the options-owning entry of the window's job.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "archive/errors.h"
#include "cli/commands.h"

namespace fs = std::filesystem;

namespace orvex {
namespace {

// Calls the commands in-process and reads the global PROGRESS they update. That state outlives a
// single test, so the fixture clears the cancel flag on both sides of each one.
class CommandLibraryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random suffix keeps two runs at the same time from sharing, and deleting, one folder.
    dir_ = fs::temp_directory_path() /
           (std::string("orvex-cmdlib-") + ::testing::UnitTest::GetInstance()->current_test_info()->name() + "-" +
            std::to_string(std::random_device{}()));
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "in" / "sub");
    // With the 4 bytes of b.txt this makes the 300004 bytes that the progress test expects.
    std::ofstream(dir_ / "in" / "a.bin", std::ios::binary) << std::string(300000, 'a');
    std::ofstream(dir_ / "in" / "sub" / "b.txt", std::ios::binary) << "bee\n";
    PROGRESS.cancel.store(0);
  }
  void TearDown() override {
    // The cancel test leaves the flag at 1, which would stop later commands in this process.
    PROGRESS.cancel.store(0);
    fs::remove_all(dir_);
  }
  // Builds a fresh set of options per call, so a test can change its copy. The archive lies beside
  // the folder "in", not inside it, and so is not among its own inputs.
  CommandOptions add_options() const {
    CommandOptions o;
    o.command = CommandKind::Add;
    o.archive = (dir_ / "p.orv").string();
    o.names = {(dir_ / "in").string()};
    o.method = 1;
    o.level = 3;
    o.quiet = true;
    return o;
  }
  fs::path dir_;
};

TEST_F(CommandLibraryTest, AddKeepsProgressCurrent) {
  auto r = run_add_command(add_options());
  // The commands return either an exit code or a CommandError; the error is read for the message
  // only when the assertion fails.
  ASSERT_TRUE(std::holds_alternative<int>(r)) << std::get<CommandError>(r).message;
  EXPECT_EQ(std::get<int>(r), 0);
  EXPECT_EQ(PROGRESS.bytes_total.load(), 300004u);
  EXPECT_EQ(PROGRESS.bytes_done.load(), 300004u);
  // Files alone are counted here: the folders "in" and "in/sub" do not add to either counter.
  EXPECT_EQ(PROGRESS.files_found.load(), 2u);
  EXPECT_EQ(PROGRESS.entries_done.load(), 2u);
  EXPECT_EQ(PROGRESS.phase.load(), 3u);

  CommandOptions t;
  t.command = CommandKind::Test;
  t.archive = (dir_ / "p.orv").string();
  t.quiet = true;
  auto tested = run_test_command(t);
  ASSERT_TRUE(std::holds_alternative<int>(tested));
  // For the test command the totals measure the archive file, not the unpacked data. The counters
  // start afresh, as the 300004 bytes of the add are not included.
  EXPECT_EQ(PROGRESS.bytes_total.load(), fs::file_size(dir_ / "p.orv"));
  EXPECT_EQ(PROGRESS.bytes_done.load(), fs::file_size(dir_ / "p.orv"));
}

TEST_F(CommandLibraryTest, CancelStopsAndLeavesNothing) {
  // This run needs the flag still clear, since the later steps need an archive that could be
  // harmed.
  ASSERT_TRUE(std::holds_alternative<int>(run_add_command(add_options())));
  const auto before = fs::file_size(dir_ / "p.orv");
  // Set before the command starts, so the commands must not clear the flag themselves. It stays
  // set for the extract and delete below too.
  PROGRESS.cancel.store(1);
  CommandOptions again = add_options();
  // Without overwrite mode an existing archive is refused, and the run would end with another
  // message before reaching the cancel check.
  again.overwrite = OverwriteMode::Overwrite;
  auto r = run_add_command(again);
  ASSERT_TRUE(std::holds_alternative<CommandError>(r));
  EXPECT_EQ(std::get<CommandError>(r).message, "Cancelled.");
  EXPECT_EQ(std::get<CommandError>(r).error_class, ErrorClass::Fatal);
  EXPECT_EQ(fs::file_size(dir_ / "p.orv"), before);
  // The new archive is written under this temporary name, which a cancelled run has to remove.
  EXPECT_FALSE(fs::exists(dir_ / "p.orv.tmp"));

  CommandOptions x;
  x.command = CommandKind::Extract;
  x.archive = (dir_ / "p.orv").string();
  x.destination = (dir_ / "out").string();
  x.quiet = true;
  auto xr = run_extract_command(x);
  ASSERT_TRUE(std::holds_alternative<CommandError>(xr));
  EXPECT_EQ(std::get<CommandError>(xr).message, "Cancelled.");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "in" / "a.bin"));

  CommandOptions d;
  d.command = CommandKind::Delete;
  d.archive = (dir_ / "p.orv").string();
  // A bare file name selects in/sub/b.txt, so the command has something to delete and ends because
  // of the flag.
  d.names = {"b.txt"};
  d.quiet = true;
  auto dr = run_delete_command(d);
  ASSERT_TRUE(std::holds_alternative<CommandError>(dr));
  EXPECT_EQ(std::get<CommandError>(dr).message, "Cancelled.");
  EXPECT_EQ(fs::file_size(dir_ / "p.orv"), before);
  EXPECT_FALSE(fs::exists(dir_ / "p.orv.tmp"));
}

TEST_F(CommandLibraryTest, WindowJobOwnsItsOptions) {
  CommandOptions o = add_options();
  o.method = 2;
  // The options are moved into the call and o is not read afterwards; the check below builds the
  // path from dir_ again.
  auto r = run_add_command_and_drop(std::move(o));
  ASSERT_TRUE(std::holds_alternative<int>(r)) << std::get<CommandError>(r).message;
  EXPECT_TRUE(fs::exists(dir_ / "p.orv"));
}

}  // namespace
}  // namespace orvex

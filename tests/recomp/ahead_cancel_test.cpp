// Cancel part-way through an add of many Deflate containers, as the window
// does: the command stops with "Cancelled.", no archive or temporary file is
// left, and every worker thread it started is gone when it returns.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "archive/errors.h"
#include "cli/commands.h"
#include "test_codecs.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// Sets the cancel flag once the add has done a share of its bytes.
class CancelAt {
 public:
  explicit CancelAt(double share) : share_(share), thread_([this] { watch(); }) {}
  ~CancelAt() {
    stop_ = true;
    thread_.join();
    PROGRESS.cancel.store(0);
  }

 private:
  void watch() {
    while (!stop_) {
      const auto total = PROGRESS.bytes_total.load();
      if (total != 0 && double(PROGRESS.bytes_done.load()) >= share_ * double(total)) {
        PROGRESS.cancel.store(1);
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }
  double share_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

TEST(DeflateAheadCancel, PartWayStopsTheWorkersAndLeavesNothing) {
  const fs::path root = fs::temp_directory_path() /
      std::string("orvex-ahead-cancel-").append(std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  fs::remove_all(root);
  fs::create_directories(root / "in");
  for (unsigned i = 0; i < 12; ++i) {
    std::vector<test::ZipMember> members;
    for (unsigned k = 0; k < 12; ++k)
      members.push_back({std::string("m").append(std::to_string(k)), test::sample_text(20000 + 997 * k, i * 31 + k)});
    const auto zip = test::make_zip(members);
    std::ofstream(root / "in" / std::string("z").append(std::to_string(i)).append(".zip"), std::ios::binary)
        .write(reinterpret_cast<const char*>(zip.data()), std::streamsize(zip.size()));
  }
  CommandOptions add;
  add.command = CommandKind::Add;
  add.archive = (root / "a.orv").string();
  add.names = {(root / "in").string()};
  add.quiet = true;
  add.overwrite = OverwriteMode::Overwrite;
  add.threads = 6;

  const std::size_t before = thread_count();
  int cancelled = 0;
  for (std::uint32_t method : {1u, 2u}) {
    for (double share : {0.05, 0.3, 0.7}) {
      CommandOptions o = add;
      o.method = method;
      o.level = method == 1 ? std::optional<std::int32_t>(15) : std::nullopt;
      CommandResult<int> r;
      {
        CancelAt cancel(share);
        r = run_add_command(o);
      }
      if (auto* e = std::get_if<CommandError>(&r)) {
        ++cancelled;
        EXPECT_EQ(e->message, "Cancelled.");
        EXPECT_FALSE(fs::exists(root / "a.orv"));
      } else {
        fs::remove(root / "a.orv");  // it ended before the watcher saw its share
      }
      EXPECT_FALSE(fs::exists(root / "a.orv.tmp")) << method << " at " << share;
      EXPECT_EQ(thread_count(), before) << "threads left running, method " << method << " at " << share;
    }
  }
  EXPECT_GT(cancelled, 0);
  // And a run to its end afterwards.
  add.method = 2;
  EXPECT_TRUE(std::holds_alternative<int>(run_add_command(add)));
  fs::remove_all(root);
}

}  // namespace
}  // namespace orvex

// Cancel part-way, as the windows do: a watcher thread sets the cancel flag
// once the operation has done a given share of its bytes. The add, delete and
// extract commands stop with "Cancelled.", the archive or file at the target
// is unchanged, no temporary or part file is left, and a rerun succeeds.
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>

#include "archive/errors.h"
#include "cli/commands.h"
#include "robust_support.h"

namespace orvex::robustness {
namespace {

using testing_support::TempTree;

// Sets PROGRESS.cancel once bytes_done reaches share * bytes_total (polled).
class CancelAt {
 public:
  // The thread starts polling as soon as the guard is built, so the guard has to exist before the
  // command under test is called.
  explicit CancelAt(double share) : share_(share), thread_([this] { watch(); }) {}
  // The order matters: the watcher is stopped and joined before the flag is cleared. Cleared
  // first, the flag could be set again by a watcher still in its loop, and the next command would
  // start out cancelled.
  ~CancelAt() {
    stop_.store(true);
    thread_.join();
    PROGRESS.cancel.store(0);
  }

 private:
  void watch() {
    while (!stop_.load()) {
      const auto total = PROGRESS.bytes_total.load();
      // While the total is still 0 the test would read 0 >= 0 and cancel before any work, so a
      // zero total counts as not started.
      if (total != 0 && double(PROGRESS.bytes_done.load()) >= share_ * double(total)) {
        PROGRESS.cancel.store(1);
        return;
      }
      std::this_thread::yield();
    }
  }
  double share_;
  std::atomic<bool> stop_{false};
  // Declared last because members are initialised in declaration order: the new thread reads
  // share_ and stop_ at once.
  std::thread thread_;
};

// A missing directory lists as empty and so counts as having no leftovers, which covers an extract
// cancelled before it made its destination.
bool leftovers(const std::string& dir) {
  for (const auto& p : paths_under(dir))
    if (p.ends_with(".tmp") || p.ends_with(".orvex-part")) return true;
  return false;
}

// A xorshift generator with a fixed non-zero seed (zero would stay zero), so the bytes hardly
// compress yet are the same on each run. Calls with different n share a prefix and differ in
// length.
std::string noise(std::size_t n) {
  std::string s(n, '\0');
  std::uint32_t x = 2463534242u;
  for (auto& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = char(x);
  }
  return s;
}

TEST(Cancel, PartWayThroughAddDeleteAndExtract) {
  TempTree tree;
  const std::string in = tree.path("in");
  make_input_tree(in);
  for (int i = 0; i < 8; ++i) write_file(in + "/n" + std::to_string(i), noise(400000 + i));
  const std::string archive = tree.path("a.orv");

  CommandOptions add;
  add.command = CommandKind::Add;
  add.archive = archive;
  add.names = {in};
  add.quiet = true;
  add.overwrite = OverwriteMode::Overwrite;
  add.level = 1;
  add.method = 1;
  ASSERT_TRUE(std::holds_alternative<int>(run_add_command(add)));
  std::string before = read_file(archive);

  int cancelled = 0, tried = 0;
  for (double share : {0.1, 0.5, 0.9}) {
    for (std::uint32_t method : {0u, 1u, 2u}) {
      CommandOptions o = add;
      o.method = method;
      // Method 0 runs at level 0, method 1 at level 1 and method 2 at level 5.
      o.level = method == 2 ? 5 : method;
      CommandResult<int> r;
      ++tried;
      {
        // The inner scope ends the watcher and clears the flag before the results are checked; r
        // is declared outside so that it outlives the guard.
        CancelAt cancel(share);
        r = run_add_command(o);
      }
      if (auto* e = std::get_if<CommandError>(&r)) {
        ++cancelled;
        EXPECT_EQ(e->message, "Cancelled.");
        EXPECT_EQ(read_file(archive), before) << "add cancelled at " << share;
      } else {
        before = read_file(archive);  // it ended before the watcher saw its share
      }
      EXPECT_FALSE(leftovers(tree.root())) << "add, method " << method << ", at " << share;
    }
  }
  // The rerun without a cancel.
  add.method = 2;
  ASSERT_TRUE(std::holds_alternative<int>(run_add_command(add)));
  const std::string full = read_file(archive);

  CommandOptions del;
  del.command = CommandKind::Delete;
  del.archive = archive;
  del.names = {"*n3"};
  del.quiet = true;
  CommandOptions x;
  x.command = CommandKind::Extract;
  x.archive = archive;
  x.destination = tree.path("out");
  x.quiet = true;
  x.overwrite = OverwriteMode::Overwrite;
  for (double share : {0.2, 0.7}) {
    CommandResult<int> d;
    {
      CancelAt cancel(share);
      d = run_delete_command(del);
    }
    ++tried;
    if (std::holds_alternative<CommandError>(d)) {
      ++cancelled;
      EXPECT_EQ(std::get<CommandError>(d).message, "Cancelled.");
      EXPECT_EQ(read_file(archive), full);
    } else {
      // The delete got through, so its entry is gone; putting the full archive back gives the
      // extract below and the next round the same start.
      write_file(archive, full);
    }
    EXPECT_FALSE(leftovers(tree.root())) << "delete at " << share;

    CommandResult<int> e;
    {
      CancelAt cancel(share);
      e = run_extract_command(x);
    }
    ++tried;
    if (std::holds_alternative<CommandError>(e)) {
      ++cancelled;
      EXPECT_EQ(std::get<CommandError>(e).message, "Cancelled.");
    }
    EXPECT_FALSE(leftovers(tree.path("out"))) << "extract at " << share;
    const auto inputs = files_under(in);
    std::set<std::string> contents;
    for (const auto& [k, v] : inputs) contents.insert(v);
    // Files finished before the cancel may stay, but each must match some input in full.
    for (const auto& [rel, c] : files_under(tree.path("out"))) EXPECT_TRUE(contents.count(c)) << rel;
  }
  std::printf("[cancel] %d of %d runs were cancelled part-way\n", cancelled, tried);
  // Nine adds, two deletes and two extracts make 13 tries. Any one may outrun its watcher, but if
  // all did, nothing above would have tested a cancel.
  EXPECT_GT(cancelled, 0);
  EXPECT_TRUE(std::holds_alternative<int>(run_delete_command(del)));
  EXPECT_TRUE(std::holds_alternative<int>(run_extract_command(x)));
}

}  // namespace
}  // namespace orvex::robustness

// A window's road through the operations, with nothing but the library's own
// header: every job runs on a worker thread with its own progress state; the
// window thread only starts jobs, reads progress and takes results. Entries
// are chosen by their exact names; one delete is cancelled part-way and
// leaves the archive as it was.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <future>
#include <random>
#include <thread>

#include "ops/ops.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;

// One job slot of a window: the worker thread, the job's progress and its
// warnings, and the result handed back.
template <class Result>
class JobSlot {
 public:
  template <class Fn>
  explicit JobSlot(Fn fn) {
    progress_.reset();  // the starter resets the state before the worker runs
    JobContext job;
    job.progress = &progress_;
    job.warn = warnings_.sink();
    job.password = known_password("worker-password");
    future_ = std::async(std::launch::async, [fn = std::move(fn), job] { return fn(job); });
  }
  ProgressState& progress() { return progress_; }
  // What the window does each frame until the job is done.
  Result wait_reading_progress() {
    while (future_.wait_for(std::chrono::milliseconds(1)) != std::future_status::ready) {
      last_seen_ = progress_.bytes_done.load();
    }
    return future_.get();
  }
  std::vector<std::string> warnings() { return warnings_.take(); }

 private:
  ProgressState progress_;
  WarningCollector warnings_;
  std::future<Result> future_;
  std::uint64_t last_seen_ = 0;
};

EntrySelection chosen(std::initializer_list<const char*> names, bool below_folders, std::string prefix = {}) {
  EntryNameSet set;
  set.prefix = std::move(prefix);
  for (const char* n : names) set.names.insert(n);
  return EntrySelection::exact(std::move(set), below_folders);
}

std::string file_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(WorkerRoadTest, ListTestViewExtractAndDeleteByExactNameOnAWorker) {
  const fs::path root = fs::temp_directory_path() / ("orvex-worker-road-" + std::to_string(std::random_device{}()));
  fs::remove_all(root);
  fs::create_directories(root / "Project/docs");
  fs::create_directories(root / "Project/docs2");
  fs::copy_file("/usr/share/common-licenses/GPL-3", root / "Project/docs/GPL-3");
  fs::copy_file("/usr/share/common-licenses/Apache-2.0", root / "Project/docs2/Apache-2.0");
  std::ofstream(root / "Project/a[1].txt", std::ios::binary) << "bracket\n";
  std::ofstream(root / "Project/a1.txt", std::ios::binary) << "one\n";
  const std::string archive = (root / "p.orv").string();

  // Add, encrypted, on the worker; the generated password comes back.
  JobSlot<CommandResult<AddReport>> add_job([&](const JobContext& job) {
    AddRequest add;
    add.options.archive = archive;
    add.options.names = {(root / "Project").string()};
    add.options.method = 2;
    add.options.path_mode = PathMode::NamesOnly;  // stored under "Project/"
    add.new_password = []() -> std::variant<NewPassword, CommandError> {
      return NewPassword{Password::from_text("worker-password"), true};
    };
    return add_archive(add, job);
  });
  auto added = add_job.wait_reading_progress();
  ASSERT_TRUE(std::holds_alternative<AddReport>(added)) << std::get<CommandError>(added).message;
  ASSERT_TRUE(std::get<AddReport>(added).generated_password.has_value());
  EXPECT_EQ(add_job.progress().current_phase(), JobPhase::Finishing);

  // List.
  JobSlot<CommandResult<ArchiveListing>> list_job([&](const JobContext& job) {
    ListRequest list;
    list.archive = archive;
    list.crc_mismatch_fails = true;
    return list_archive(list, job);
  });
  auto listed = list_job.wait_reading_progress();
  ASSERT_TRUE(std::holds_alternative<ArchiveListing>(listed)) << std::get<CommandError>(listed).message;
  const ArchiveListing& listing = std::get<ArchiveListing>(listed);
  EXPECT_TRUE(listing.encrypted);
  EXPECT_EQ(listing.entries.size(), 7u);
  EXPECT_FALSE(listing.block_engines.empty());
  EXPECT_EQ(list_job.progress().bytes_done.load(), fs::file_size(archive));

  // Test.
  JobSlot<CommandResult<TestReport>> test_job([&](const JobContext& job) {
    TestRequest t;
    t.archive = archive;
    return test_archive(t, job);
  });
  auto tested = test_job.wait_reading_progress();
  ASSERT_TRUE(std::holds_alternative<TestReport>(tested));
  EXPECT_EQ(std::get<TestReport>(tested).records, 7u);

  // View one entry by its exact name.
  JobSlot<CommandResult<ViewData>> view_job([&](const JobContext& job) {
    ViewRequest v;
    v.archive = archive;
    v.name = "Project/a[1].txt";
    return read_entry(v, job);
  });
  auto viewed = view_job.wait_reading_progress();
  ASSERT_TRUE(std::holds_alternative<ViewData>(viewed));
  const auto& bytes = std::get<ViewData>(viewed).bytes;
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "bracket\n");

  // Extract two entries of the open folder "Project/", by exact name.
  JobSlot<CommandResult<ExtractReport>> extract_job([&](const JobContext& job) {
    ExtractRequest x;
    x.archive = archive;
    x.destination = (root / "out").string();
    x.selection = chosen({"Project/a[1].txt", "Project/docs/GPL-3"}, false, "Project/");
    return extract_entries(x, job);
  });
  auto extracted = extract_job.wait_reading_progress();
  ASSERT_TRUE(std::holds_alternative<ExtractReport>(extracted));
  EXPECT_EQ(std::get<ExtractReport>(extracted).files_extracted, 2u);
  EXPECT_EQ(file_text(root / "out/a[1].txt"), "bracket\n");
  EXPECT_EQ(file_text(root / "out/docs/GPL-3"), file_text("/usr/share/common-licenses/GPL-3"));
  EXPECT_FALSE(fs::exists(root / "out/a1.txt"));
  EXPECT_TRUE(extract_job.warnings().empty());

  // A delete cancelled part-way: the window's Cancel arrives while the
  // rewrite is under way (here: as soon as the first chosen entry is passed).
  const auto before = file_text(archive);
  JobSlot<CommandResult<DeleteReport>>* cancelled_slot = nullptr;
  std::atomic<bool> slot_ready{false};
  JobSlot<CommandResult<DeleteReport>> cancelled_job([&](const JobContext& job) {
    DeleteRequest d;
    d.archive = archive;
    d.selection = chosen({"Project/docs"}, true);
    d.on_deleted = [&](const std::string&, bool) {
      while (!slot_ready.load()) std::this_thread::yield();
      cancelled_slot->progress().request_cancel();
    };
    return delete_entries(d, job);
  });
  cancelled_slot = &cancelled_job;
  slot_ready.store(true);
  auto stopped = cancelled_job.wait_reading_progress();
  ASSERT_TRUE(std::holds_alternative<CommandError>(stopped));
  EXPECT_EQ(std::get<CommandError>(stopped).message, "Cancelled.");
  EXPECT_EQ(file_text(archive), before);
  EXPECT_FALSE(fs::exists(archive + ".tmp"));

  // The same delete to its end: "docs" goes with what is below it, "docs2" stays.
  JobSlot<CommandResult<DeleteReport>> delete_job([&](const JobContext& job) {
    DeleteRequest d;
    d.archive = archive;
    d.selection = chosen({"Project/docs"}, true);
    return delete_entries(d, job);
  });
  auto deleted = delete_job.wait_reading_progress();
  ASSERT_TRUE(std::holds_alternative<DeleteReport>(deleted));
  EXPECT_EQ(std::get<DeleteReport>(deleted).deleted, 2u);
  EXPECT_EQ(std::get<DeleteReport>(deleted).kept, 5u);
  EXPECT_EQ(delete_job.progress().current_phase(), JobPhase::Finishing);

  fs::remove_all(root);
}

}  // namespace
}  // namespace orvex

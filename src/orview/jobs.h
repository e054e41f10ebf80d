// The browser's background jobs: their records (BrowserJob with its result
// cell), their outcomes and the operations they run. A job's operation runs on
// its own worker thread; it shares with the window thread only the result
// cell (`done` is stored last), the job's ProgressState (atomics) and the
// warning collector (locked). Failures are values: outcome::Failed carries the
// CommandError; an exception escaping an operation becomes `crashed` (or,
// for an allocation failure, `out_of_memory`) in the cell.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <variant>
#include <vector>

#include "archive/errors.h"
#include "archive/options.h"
#include "archive/progress.h"
#include "archive/selection.h"
#include "crypto/secret.h"
#include "ops/ops.h"
#include "orview/view.h"

namespace orvex::orview {

// ---- jobs -------------------------------------------------------------------------------

enum class JobKind : std::uint8_t { Opening = 0, Extracting = 1, Deleting = 2, Testing = 3, Reading = 4 };
std::string_view job_caption(JobKind kind);

namespace outcome {
struct Listed { ArchiveListing listing; };
struct Deleted { std::uint64_t count = 0; ArchiveListing listing; };
struct Extracted {
  bool show_when_done = false;
  std::uint64_t count = 0;
  std::string destination;
  std::vector<std::string> warnings;
};
struct OpenedTemp { bool use_notepad = false; std::string path; std::string job_folder; };
// archive_changed: a delete rewrote the archive and then could not list it.
struct ViewData { bool truncated = false; std::uint64_t total_size = 0; std::string entry_name; std::vector<std::uint8_t> bytes; };
struct Tested {};
struct Failed { CommandError error; bool archive_changed = false; };
}  // namespace outcome

using JobOutcome = std::variant<outcome::Listed, outcome::Deleted, outcome::Extracted, outcome::OpenedTemp,
                                outcome::ViewData, outcome::Tested, outcome::Failed>;

// What the worker leaves for the window thread. `done` is stored last.
struct ResultCell {
  std::optional<JobOutcome> outcome;
  bool crashed = false;
  bool out_of_memory = false;  // an allocation failed: shown as such, the window stays
  std::atomic<bool> done{false};
};

// The state one job shares with its worker.
struct JobShared {
  ProgressState progress;
  WarningCollector warnings;
};

struct BrowserJob {
  std::string label;
  Clock::time_point started;
  std::shared_ptr<ResultCell> result_cell;
  std::thread thread;
  JobKind kind = JobKind::Opening;
  std::shared_ptr<JobShared> shared;

  BrowserJob() = default;
  BrowserJob(BrowserJob&&) = default;
  BrowserJob& operator=(BrowserJob&&) = default;
  // A job dropped while it runs is cancelled and waited for: its worker never
  // outlives the window's state.
  ~BrowserJob();
  bool finished() const;
};

// The options that head every job's request. The password is not among them:
// it travels beside them in a wiped buffer (Password) shared with the view.
CommandOptions new_job_options(const std::string& archive);

// The operations of the jobs, callable on any thread. Each consumes its
// request and returns the outcome; they honour the cancel flag of `shared`.
struct ExtractJobRequest {
  CommandOptions options;
  EntryNameSet names;
  std::string target;
  std::uint64_t file_count = 0;
  bool show_when_done = false;
  bool use_notepad = false;
  std::string job_folder;  // open-with: the folder made for this job
  std::shared_ptr<const Password> password;
  // The chosen entries' positions in the listing: each one is written, two
  // of one name included.
  std::vector<std::uint64_t> positions;
};
struct ViewJobRequest {
  std::string archive;
  std::string name;
  std::shared_ptr<const Password> password;
  std::uint64_t size = 0;
  std::optional<std::uint64_t> position;  // the entry's position in the listing
};
struct DeleteJobRequest {
  CommandOptions options;
  EntryNameSet names;
  std::string archive;
  std::shared_ptr<const Password> password;
};

CommandResult<ArchiveListing> list_archive_entries(const std::string& path, std::shared_ptr<const Password> password,
                                                   JobShared& shared);
JobOutcome run_listing_job(const std::string& path, std::shared_ptr<const Password> password, JobShared& shared);
JobOutcome run_test_job(const std::string& path, std::shared_ptr<const Password> password, JobShared& shared);
JobOutcome run_view_job(ViewJobRequest request, JobShared& shared);
JobOutcome run_delete_job(DeleteJobRequest request, JobShared& shared);
JobOutcome run_extract_job(ExtractJobRequest request, JobShared& shared);
JobOutcome run_open_with_job(ExtractJobRequest request, JobShared& shared);

}  // namespace orvex::orview

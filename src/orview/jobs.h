// The browser's background jobs: their records (BrowserJob with its task),
// their outcomes and the operations they run. A job's operation runs on its
// own worker thread (a tasks::Job, as the archiver's compression does); it
// shares with the window thread only the job's ProgressState (atomics) and
// the warning collector (locked), and its outcome is handed over once the
// worker has ended. Failures are values: outcome::Failed carries the
// CommandError; an exception escaping an operation is the task's failure
// result ("out of memory" for an allocation failure).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "archive/errors.h"
#include "ops/ops.h"
#include "archive/progress.h"
#include "archive/selection.h"
#include "crypto/secret.h"
#include "ops/ops.h"
#include "orview/view.h"
#include "tasks/tasks.h"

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

// The state one job shares with its worker.
struct JobShared {
  ProgressState progress;
  WarningCollector warnings;
};

struct BrowserJob {
  std::string label;
  Clock::time_point started;
  // The operation on its own thread; a job dropped while it runs is
  // cancelled (through `shared`'s progress) and waited for: its worker never
  // outlives the window's state. Never started: a job that never ends.
  tasks::Job<JobOutcome> work;
  JobKind kind = JobKind::Opening;
  std::shared_ptr<JobShared> shared;

  bool finished() { return work.finished(); }
};

// The operations of the jobs, callable on any thread. Each consumes its
// request and returns the outcome; they honour the cancel flag of `shared`.
// The password is not in a request's text fields: it travels beside them in a
// wiped buffer (Password) shared with the view.
struct ExtractJobRequest {
  std::string archive;
  std::string destination = ".";
  bool flat = false;  // the last name component only, no folders
  OverwriteMode overwrite = OverwriteMode::Rename;  // Ask counts as Rename: a job asks nothing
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
  EntryNameSet names;
  // The chosen entries' positions in the listing: only these go, not other
  // entries of their names.
  std::vector<std::uint64_t> positions;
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

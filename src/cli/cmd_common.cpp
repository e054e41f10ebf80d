/*
 * Sends the commands' standard output through one shared latch and builds the context their
 * operations run in. write_out checks the latch, writes, and passes the outcome to note_stdout,
 * which stores the first error and cancels PROGRESS. console_job hands that same PROGRESS to the
 * operation, which is how a failed write reaches running work. The latch holds until
 * forget_stdout_failure clears it.
 */
#include "cli/cmd_common.h"

#include <mutex>

#include "cli/extract_paths.h"
#include "cli/overwrite_question.h"
#include "cli/read_password.h"
#include "platform/console.h"
#include "util/display_name.h"

namespace orvex {

namespace {

std::mutex STDOUT_FAILURE_MUTEX;
std::optional<IoError> STDOUT_FAILURE;  // guarded by STDOUT_FAILURE_MUTEX

}  // namespace

Status note_stdout(Status written) {
  if (!written) {
    std::lock_guard lock(STDOUT_FAILURE_MUTEX);
    if (!STDOUT_FAILURE) STDOUT_FAILURE = written.error();
    PROGRESS.request_cancel();
  }
  return written;
}

Status write_out(std::string_view text) {
  {
    // The lock ends with this block: note_stdout takes the same non-recursive mutex, so holding it
    // across the write would deadlock on a failure.
    std::lock_guard lock(STDOUT_FAILURE_MUTEX);
    if (STDOUT_FAILURE) return *STDOUT_FAILURE;
  }
  return note_stdout(platform::write_stdout(text));
}

void print_out(std::string_view text) { (void)write_out(text); }

std::optional<IoError> stdout_failure() {
  std::lock_guard lock(STDOUT_FAILURE_MUTEX);
  return STDOUT_FAILURE;
}

void forget_stdout_failure() {
  std::lock_guard lock(STDOUT_FAILURE_MUTEX);
  STDOUT_FAILURE.reset();
}

void print_err(std::string_view text) { (void)platform::write_stderr(text); }

std::string shown_name(std::string_view name) { return display_name(name); }

JobContext console_job(const CommandOptions& options, KeyNotice notice) {
  JobContext job;
  job.progress = &PROGRESS;
  job.threads = options.threads;
  job.warn = [](const std::string& text) { report_warning(text); };
  // choice refers to options.password, while notice is copied because the parameter ends with this
  // call.
  job.password = [&choice = options.password, notice]() -> std::variant<Password, CommandError> {
    auto got = get_read_password(choice);
    if (notice == KeyNotice::Shown && std::holds_alternative<Password>(got))
      print_out("Deriving decryption key (Argon2id)...\n");
    return got;
  };
  return job;
}

OverwriteAnswer ask_on_console(const std::string& question) {
  auto answer = ask_overwrite(question);
  if (!answer) return OverwriteAnswer::No;
  // A letter other than y, a or s falls through to No.
  switch (*answer) {
    case 'y': return OverwriteAnswer::Yes;
    case 'a': return OverwriteAnswer::All;
    case 's': return OverwriteAnswer::SkipAll;
    default: return OverwriteAnswer::No;
  }
}

}  // namespace orvex

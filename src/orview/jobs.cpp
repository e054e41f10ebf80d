// The browser's job operations: each runs one operation of the archive
// operations library (the same routines as the console commands) on the job's
// worker thread and turns its result into a JobOutcome. Entries are chosen by
// exact name; no pattern matcher is involved.
#include <fmt/format.h>

#include "i18n/i18n.h"
#include "orview/browser.h"
#include "platform/files.h"

namespace orvex::orview {

namespace {

JobContext context_for(JobShared& shared, const std::shared_ptr<const Password>& password) {
  JobContext context;
  context.progress = &shared.progress;
  context.warn = shared.warnings.sink();
  if (password) {
    context.password = [password]() -> std::variant<Password, CommandError> {
      std::span<const std::uint8_t> b = password->bytes();
      return Password::from_text(std::string_view(reinterpret_cast<const char*>(b.data()), b.size()));
    };
  }
  return context;
}

JobOutcome failed(CommandError e) { return outcome::Failed{std::move(e)}; }

}  // namespace

CommandResult<ArchiveListing> list_archive_entries(const std::string& path, std::shared_ptr<const Password> password,
                                                   JobShared& shared) {
  ListRequest request;
  request.archive = path;
  request.crc_mismatch_fails = true;
  return list_archive(request, context_for(shared, password));
}

JobOutcome run_listing_job(const std::string& path, std::shared_ptr<const Password> password, JobShared& shared) {
  auto listed = list_archive_entries(path, std::move(password), shared);
  if (auto* e = std::get_if<CommandError>(&listed)) return failed(std::move(*e));
  return outcome::Listed{std::move(std::get<ArchiveListing>(listed))};
}

JobOutcome run_test_job(const std::string& path, std::shared_ptr<const Password> password, JobShared& shared) {
  TestRequest request;
  request.archive = path;
  auto tested = test_archive(request, context_for(shared, password));
  if (auto* e = std::get_if<CommandError>(&tested)) return failed(std::move(*e));
  return outcome::Tested{};
}

JobOutcome run_view_job(ViewJobRequest request, JobShared& shared) {
  ViewRequest view;
  view.archive = request.archive;
  view.name = request.name;
  view.position = request.position;
  auto read = read_entry(view, context_for(shared, request.password));
  if (auto* e = std::get_if<CommandError>(&read)) return failed(std::move(*e));
  ViewData& data = std::get<ViewData>(read);
  return outcome::ViewData{data.truncated, request.size, std::move(request.name), std::move(data.bytes)};
}

JobOutcome run_delete_job(DeleteJobRequest request, JobShared& shared) {
  DeleteRequest del;
  del.archive = request.archive;
  del.selection = EntrySelection::exact(std::move(request.names), true);
  del.positions = std::move(request.positions);
  auto deleted = delete_entries(del, context_for(shared, request.password));
  if (auto* e = std::get_if<CommandError>(&deleted)) return failed(std::move(*e));
  std::uint64_t count = std::get<DeleteReport>(deleted).deleted;
  auto listed = list_archive_entries(request.archive, request.password, shared);
  if (auto* e = std::get_if<CommandError>(&listed)) return outcome::Failed{std::move(*e), true};
  return outcome::Deleted{count, std::move(std::get<ArchiveListing>(listed))};
}

namespace {

// The extraction both jobs share. A chosen name that the archive does not
// hold is a warning, so a choice that matched nothing is never a silent
// success.
CommandResult<ExtractReport> extract_chosen(const ExtractJobRequest& request, JobShared& shared,
                                            const std::shared_ptr<const Password>& password) {
  ExtractRequest ex;
  ex.archive = request.archive;
  std::size_t wanted = request.positions.empty() ? request.names.names.size() : request.positions.size();
  ex.selection = EntrySelection::exact(request.names, false);
  ex.positions = request.positions;
  ex.destination = request.destination;
  ex.flat = request.flat;
  ex.overwrite = request.overwrite == OverwriteMode::Ask ? OverwriteMode::Rename : request.overwrite;
  ex.stop_when_done = true;
  JobContext context = context_for(shared, password);
  auto result = extract_entries(ex, context);
  // A chosen entry refused for its unsafe name was met: its own warning says why.
  if (auto* report = std::get_if<ExtractReport>(&result); report && report->chosen + report->refused < wanted) {
    std::uint64_t missing = wanted - report->chosen - report->refused;
    context.warn(missing == 1 ? std::string("1 chosen entry is not in the archive.")
                              : fmt::format("{} chosen entries are not in the archive.", missing));
  }
  return result;
}

}  // namespace

JobOutcome run_extract_job(ExtractJobRequest request, JobShared& shared) {
  auto result = extract_chosen(request, shared, request.password);
  if (auto* e = std::get_if<CommandError>(&result)) return failed(std::move(*e));
  // The count shown is what was written, not what was asked for.
  return outcome::Extracted{request.show_when_done, std::get<ExtractReport>(result).files_extracted, request.target,
                            shared.warnings.take()};
}

JobOutcome run_open_with_job(ExtractJobRequest request, JobShared& shared) {
  auto result = extract_chosen(request, shared, request.password);
  if (auto* e = std::get_if<CommandError>(&result)) return failed(std::move(*e));
  // A copy for reading only: never executable, never readable by others.
  if (auto st = platform::lstat_path(request.target); st && st->type == platform::FileType::Regular)
    (void)platform::set_mode(request.target, 0600);
  return outcome::OpenedTemp{request.use_notepad, request.target, request.job_folder};
}

}  // namespace orvex::orview

// Extraction: every chosen file is written under the destination through a
// temporary file beside its target, which takes the target's name only after
// the file's CRC matched. A damaged archive therefore never destroys an
// existing file and never leaves a partial one; a failure or a cancel removes
// only the temporary file. Names from the archive never lead outside the
// destination.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <unordered_set>

#include <fmt/format.h>

#include "archive/writer_chain.h"
#include "ops/job_archive.h"
#include "ops/output_paths.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "util/display_name.h"

namespace orvex {

namespace {

constexpr std::size_t OUTPUT_WRITE_BUFFER = 262144;

// The file being written: a temporary file beside the target under the
// buffered file writer. Dropping it unfinished closes and deletes the
// temporary file. The CRC of what it takes is the decoding's, not counted
// again here.
class OutputWriter final : public ByteSink {
 public:
  OutputWriter(platform::File file, std::string temp_path)
      : file_(std::move(file), OUTPUT_WRITE_BUFFER, SyncOnFinish::No), temp_path_(std::move(temp_path)) {}
  ~OutputWriter() override { abandon(); }

  Status write(ByteSpan data) override { return file_.write(data); }
  Status finish() override { return file_.finish(); }
  // Keeps the temporary file: it is about to take the target's name.
  void release() { kept_ = true; }
  const std::string& temp_path() const { return temp_path_; }

 private:
  void abandon() {
    if (kept_ || temp_path_.empty()) return;
    file_.discard();
    (void)platform::remove_file(temp_path_);
    temp_path_.clear();
  }

  BufferedFileWriter file_;
  std::string temp_path_;
  bool kept_ = false;
};

// A new, unique temporary file in the target's folder, created new and never
// through a link, with the permission bits it will keep (less the umask). The
// name starts with '.' and ends with ".orvex-part" so a left-over one is
// recognisable.
Result<std::pair<platform::File, std::string>> create_temp_beside(const std::string& target, std::uint32_t mode) {
  std::string folder = platform::parent_of_path(target);
  std::string base = platform::last_name_of_path(target);
  if (base.size() > 180) base.resize(180);  // keeps the name within NAME_MAX
  IoError last = io_error(IoErrorKind::AlreadyExists, "no free temporary name");
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint8_t, 6> r{};
    ORVEX_TRY(platform::random_bytes(r));
    std::string tag;
    for (auto b : r) tag += fmt::format("{:02x}", b);
    std::string name = fmt::format(".{}.{}.orvex-part", base, tag);
    std::string path = folder.empty() ? name : platform::join_paths(folder, name);
    auto f = platform::create_new(path, mode);
    if (f) return std::make_pair(std::move(f).value(), path);
    last = std::move(f).error();
    if (last.kind != IoErrorKind::AlreadyExists) return last;
  }
  return last;
}

// The one place where an entry's stored name becomes the parts of its output
// path below the destination: the leading folder of an exact selection cut
// off, then the safe-name rules; with flat only the last part is kept.
SafeName output_parts(const std::string& stored_name, const std::string& prefix, bool flat) {
  SafeName safe = split_safe_name(std::string(cut_leading_folder(stored_name, prefix)));
  if (flat) {
    if (auto* parts = std::get_if<std::vector<std::string>>(&safe)) {
      std::vector<std::string> last{parts->back()};
      parts->swap(last);
    }
  }
  return safe;
}

// The permissions of a written file: the stored Unix permission bits, never a
// set-id or sticky bit; the system's umask applies as for any new file. An
// entry without the owner's write bit (0444 from an archive made on Windows
// from a read-only file) comes out read-only, as before. They are given when
// the file is created, so a private file is never readable by others, not
// even while it is being written.
std::uint32_t output_file_mode(const EntryRecord& entry) { return entry.mode & 0777; }

// The time of a written file, before it takes the target's name.
void apply_written_file_time(const std::string& path, const EntryRecord& entry) {
  if (entry.mtime >= 0) (void)platform::set_mtime(path, entry.mtime);
}

enum class ExistingAction : std::uint8_t { Replace, Keep, Rename };

struct ExtractRun {
  const ExtractRequest& request;
  const JobContext& context;
  OverwriteMode overwrite;
  ExtractReport report;

  void warn(const std::string& text) {
    job_warning(context, text);
    ++report.skipped;
  }

  // The overwrite mode applied to an existing output, asking under Ask; All
  // and SkipAll change the mode for the rest of the run.
  ExistingAction decide_existing(const std::string& output_path) {
    switch (overwrite) {
      case OverwriteMode::Overwrite: return ExistingAction::Replace;
      case OverwriteMode::Skip: return ExistingAction::Keep;
      case OverwriteMode::Rename: return ExistingAction::Rename;
      case OverwriteMode::Ask: break;
    }
    if (!request.ask) return ExistingAction::Keep;
    switch (request.ask(fmt::format("'{}' already exists. Overwrite?", display_name(output_path)))) {
      case OverwriteAnswer::Yes: return ExistingAction::Replace;
      case OverwriteAnswer::All: overwrite = OverwriteMode::Overwrite; return ExistingAction::Replace;
      case OverwriteAnswer::SkipAll: overwrite = OverwriteMode::Skip; return ExistingAction::Keep;
      case OverwriteAnswer::No: break;
    }
    return ExistingAction::Keep;
  }

  void extract_folder(const EntryRecord& entry, const std::vector<std::string>& parts);
  std::optional<CommandError> extract_file(EntryBody& body, const EntryRecord& entry,
                                           const std::vector<std::string>& parts);
};

void ExtractRun::extract_folder(const EntryRecord& entry, const std::vector<std::string>& parts) {
  ++report.chosen;
  if (request.flat) return;
  const std::string& destination = request.destination;
  if (auto why = check_path_components(destination, parts)) {
    warn(fmt::format("Skipping '{}': {}", display_name(entry.name), display_name(*why)));
    return;
  }
  std::string folder = destination;
  for (const auto& p : parts) folder = platform::join_paths(folder, p);
  if (auto st = platform::make_dirs(folder); !st)
    warn(fmt::format("Cannot create folder '{}': {}", display_name(folder), st.error().text()));
}

std::optional<CommandError> ExtractRun::extract_file(EntryBody& body, const EntryRecord& entry,
                                                     const std::vector<std::string>& parts) {
  const std::string name = display_name(entry.name);
  const std::string& destination = request.destination;
  std::string output = destination;
  for (const auto& p : parts) output = platform::join_paths(output, p);

  auto skip_with = [&](std::string text) -> std::optional<CommandError> {
    warn(fmt::format("'{}': {}", name, text));
    return body.skip();
  };

  auto why = check_path_components(destination, parts);
  ++report.chosen;
  if (why) return skip_with(display_name(*why));

  std::string parent = platform::parent_of_path(output);
  if (!parent.empty()) {
    if (auto st = platform::make_dirs(parent); !st)
      return skip_with(fmt::format("cannot create folder '{}': {}", display_name(parent), st.error().text()));
  }

  bool replacing = false;
  auto existing = platform::lstat_path(output);
  if (existing && existing->type != platform::FileType::None) {
    switch (decide_existing(output)) {
      case ExistingAction::Replace:
        if (existing->type == platform::FileType::Directory)
          return skip_with("cannot replace existing file: a folder with that name exists");
        replacing = true;
        break;
      case ExistingAction::Keep:
        return skip_with("already exists (skipped)");
      case ExistingAction::Rename:
        output = find_free_output_name(output);
        break;
    }
  }

  auto created = create_temp_beside(output, output_file_mode(entry));
  if (!created) {
    warn(fmt::format("Cannot create '{}': {} - skipped", display_name(output), created.error().text()));
    return body.skip();
  }
  OutputWriter writer(std::move(created->first), created->second);

  auto decoded = body.decode(writer, DecodeWording{});
  if (auto* e = std::get_if<CommandError>(&decoded)) return std::move(*e);
  if (auto st = writer.finish(); !st)
    return command_error(ErrorClass::Fatal,
                         fmt::format("Write error on '{}': {}", display_name(output), st.error().text()));
  if (!std::get<BodyCheck>(decoded).matches())
    return command_error(ErrorClass::Damaged,
                         fmt::format("CRC mismatch in '{}': the archive is damaged. The file was not kept.", name));

  const std::string& temp = writer.temp_path();
  apply_written_file_time(temp, entry);
  // The target's name is taken only now. A new file must not replace anything
  // that appeared meanwhile; a replaced one is swapped in one step.
  Status moved = replacing ? platform::rename_replace(temp, output) : platform::rename_noreplace(temp, output);
  if (!moved) {
    // The writer deletes the temporary file; the entry counts as skipped.
    if (replacing)
      warn(fmt::format("'{}': cannot replace existing file: {}", name, moved.error().text()));
    else if (moved.error().kind == IoErrorKind::AlreadyExists)
      warn(fmt::format("'{}': already exists (skipped)", name));
    else
      warn(fmt::format("Cannot create '{}': {} - skipped", display_name(output), moved.error().text()));
    return std::nullopt;
  }
  writer.release();

  ++report.files_extracted;
  report.bytes_extracted += entry.size;
  if (request.on_extracted) request.on_extracted(display_name(output));
  return std::nullopt;
}

// Whether the destination exists as something other than a folder. A path
// written with a trailing '/' over a file ("afile/") is not a folder either,
// though the system reports it only as "not a directory".
bool destination_is_not_folder(const std::string& destination) {
  auto is_other = [](const std::string& path) {
    auto st = platform::stat_path(path);
    return st && st->type != platform::FileType::None && st->type != platform::FileType::Directory;
  };
  if (is_other(destination)) return true;
  std::string trimmed = destination;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  return trimmed != destination && is_other(trimmed);
}

}  // namespace

CommandResult<ExtractReport> extract_entries(const ExtractRequest& request, const JobContext& context) {
  const std::string& destination = request.destination;
  if (destination_is_not_folder(destination))
    return command_error(ErrorClass::Fatal, fmt::format("Destination '{}' is not a folder.", destination));

  auto opened = start_archive_job(request.archive, context, JobPhase::Extracting);
  if (auto* e = std::get_if<CommandError>(&opened)) return std::move(*e);
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  if (auto st = platform::make_dirs(destination); !st)
    return command_error(ErrorClass::Fatal,
                         fmt::format("Cannot create destination '{}': {}", destination, st.error().text()));

  ExtractRun run{request, context, request.overwrite, {}};
  const EntrySelection& selection = request.selection;
  // Chosen by position: every entry the caller listed, two of one name
  // included, each written in stream order under the overwrite mode.
  const std::unordered_set<std::uint64_t> positions(request.positions.begin(), request.positions.end());
  const bool by_position = !request.positions.empty();
  const bool early_end = by_position && request.stop_when_done;
  std::uint64_t position = 0;  // of the record being visited
  std::uint64_t handled = 0;   // chosen entries dealt with, for the early end

  auto visit = [&](const EntryRecord& entry, EntryBody& body) -> CommandResult<VisitStep> {
    const std::uint64_t here = position++;
    const bool chosen = selection.selects(entry.name) && (!by_position || positions.count(here) != 0);
    if (!chosen) return VisitStep::Next;
    SafeName safe = output_parts(entry.name, selection.prefix(), request.flat);
    if (auto* reason = std::get_if<std::string>(&safe)) {
      run.warn(fmt::format("Skipping unsafe entry '{}': {}", display_name(entry.name), display_name(*reason)));
      ++run.report.refused;
      return VisitStep::Next;
    }
    const auto& parts = std::get<std::vector<std::string>>(safe);
    if (entry.is_dir) {
      run.extract_folder(entry, parts);
    } else if (auto e = run.extract_file(body, entry, parts)) {
      return std::move(*e);
    }
    if (early_end && ++handled >= positions.size()) return VisitStep::Stop;
    return VisitStep::Next;
  };
  const FilteredBodyDecoder decoder =
      start_decoding_ahead(reader, context, [&selection](const EntryRecord& entry) { return selection.selects(entry.name); });
  auto walked = visit_entries(reader, decoder, visit);
  if (auto* e = std::get_if<CommandError>(&walked)) return std::move(*e);
  close_archive(std::move(reader));

  if (run.report.chosen == 0 && selection.names_given())
    return command_error(ErrorClass::NothingMatched, "No files in the archive match the given names.");
  return run.report;
}

}  // namespace orvex

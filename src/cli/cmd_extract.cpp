// x and e: every selected file is written under the destination through a
// temporary file beside its target, which takes the target's name only after
// the file's CRC matched. A damaged archive therefore never destroys an
// existing file and never leaves a partial one; a failure removes only the
// temporary file. Names from the archive never lead outside the destination.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "archive/archive.h"
#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "cli/extract_paths.h"
#include "cli/overwrite_question.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/byte_size.h"
#include "util/crc32.h"
#include "util/name_match.h"

namespace orvex {

namespace {

constexpr std::size_t EXTRACT_READ_BUFFER = 262144;
constexpr std::size_t OUTPUT_WRITE_BUFFER = 262144;

// The file being written: a temporary file beside the target, a write buffer,
// the count and the CRC of what was written. Dropping it unfinished closes and
// deletes the temporary file.
class OutputWriter final : public ByteSink {
 public:
  OutputWriter(platform::File file, std::string temp_path)
      : file_(std::move(file)), temp_path_(std::move(temp_path)),
        buf_(std::make_unique<std::uint8_t[]>(OUTPUT_WRITE_BUFFER)) {}
  ~OutputWriter() override { abandon(); }

  // write_output_chunk
  Status write(ByteSpan data) override {
    while (!data.empty()) {
      std::size_t n = std::min(data.size(), OUTPUT_WRITE_BUFFER - fill_);
      std::memcpy(buf_.get() + fill_, data.data(), n);
      fill_ += n;
      count_ += n;
      crc_ = crc32_update(crc_, data.first(n));
      data = data.subspan(n);
      if (fill_ == OUTPUT_WRITE_BUFFER) ORVEX_TRY(flush());
    }
    return {};
  }
  Status finish() override {
    ORVEX_TRY(flush());
    return file_.close();
  }
  Status flush() {
    if (fill_ == 0) return {};
    std::size_t n = fill_;
    fill_ = 0;
    return file_.write_all(ByteSpan(buf_.get(), n));
  }
  // Keeps the temporary file: it is about to take the target's name.
  void release() { kept_ = true; }
  // Closes and deletes the temporary file (failures ignored).
  void abandon() {
    if (kept_ || temp_path_.empty()) return;
    (void)flush();
    (void)file_.close();
    (void)platform::remove_file(temp_path_);
    temp_path_.clear();
  }
  std::uint64_t count() const { return count_; }
  std::uint32_t crc() const { return crc_; }
  const std::string& temp_path() const { return temp_path_; }

 private:
  platform::File file_;
  std::string temp_path_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t fill_ = 0;
  std::uint64_t count_ = 0;
  std::uint32_t crc_ = 0;
  bool kept_ = false;
};

// A new, unique temporary file in the target's folder, created new and never
// through a link. The name starts with '.' and ends with ".orvex-part" so a
// left-over one is recognisable.
Result<std::pair<platform::File, std::string>> create_temp_beside(const std::string& target) {
  std::string folder = parent_path(target);
  std::size_t slash = target.rfind('/');
  std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
  if (base.size() > 180) base.resize(180);  // keeps the name within NAME_MAX
  IoError last = io_error(IoErrorKind::AlreadyExists, "no free temporary name");
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::array<std::uint8_t, 6> r{};
    ORVEX_TRY(platform::random_bytes(r));
    std::string tag;
    for (auto b : r) tag += fmt::format("{:02x}", b);
    std::string name = fmt::format(".{}.{}.orvex-part", base, tag);
    std::string path = folder.empty() ? name : join_path(folder, name);
    auto f = platform::create_new(path);
    if (f) return std::make_pair(std::move(f).value(), path);
    last = std::move(f).error();
    if (last.kind != IoErrorKind::AlreadyExists) return last;
  }
  return last;
}

struct ExtractRun {
  const CommandOptions& options;
  std::string destination;
  OverwriteMode overwrite_mode;
  std::uint64_t files_extracted = 0;
  std::uint64_t bytes_extracted = 0;
  std::uint64_t selected_count = 0;
  std::uint32_t warning_count = 0;
  std::unique_ptr<std::uint8_t[]> buffer = std::make_unique<std::uint8_t[]>(EXTRACT_READ_BUFFER);

  MutableByteSpan buf() { return {buffer.get(), EXTRACT_READ_BUFFER}; }

  void warn(std::string text) {
    report_warning(std::move(text));
    ++warning_count;
  }

  std::optional<CommandError> skip(ArchiveReader& reader, const EntryRecord& entry) {
    return skip_entry(reader, entry, buf());
  }

  void extract_folder(const EntryRecord& entry, const std::vector<std::string>& parts);
  std::optional<CommandError> extract_file(ArchiveReader& reader, const EntryRecord& entry,
                                           const std::vector<std::string>& parts);
};

enum class ExistingAction : std::uint8_t { Replace, Keep, Rename };

// The overwrite mode applied to an existing output, asking under Ask; 'a' and
// 's' change the mode for the rest of the run.
ExistingAction decide_existing(OverwriteMode& mode, const std::string& output_path) {
  switch (mode) {
    case OverwriteMode::Overwrite: return ExistingAction::Replace;
    case OverwriteMode::Skip: return ExistingAction::Keep;
    case OverwriteMode::Rename: return ExistingAction::Rename;
    case OverwriteMode::Ask: break;
  }
  auto answer = ask_overwrite(fmt::format("'{}' already exists. Overwrite?", shown_name(output_path)));
  if (!answer) return ExistingAction::Keep;
  switch (*answer) {
    case 'y': return ExistingAction::Replace;
    case 'a': mode = OverwriteMode::Overwrite; return ExistingAction::Replace;
    case 's': mode = OverwriteMode::Skip; return ExistingAction::Keep;
    default: return ExistingAction::Keep;
  }
}

void ExtractRun::extract_folder(const EntryRecord& entry, const std::vector<std::string>& parts) {
  ++selected_count;
  if (options.command == CommandKind::ExtractFlat) return;
  if (auto why = check_path_components(destination, parts)) {
    warn(fmt::format("Skipping '{}': {}", shown_name(entry.name), shown_name(*why)));
    return;
  }
  std::string folder = destination;
  for (const auto& p : parts) folder = join_path(folder, p);
  if (auto st = platform::make_dirs(folder); !st)
    warn(fmt::format("Cannot create folder '{}': {}", shown_name(folder), st.error().text()));
}

std::optional<CommandError> ExtractRun::extract_file(ArchiveReader& reader, const EntryRecord& entry,
                                                     const std::vector<std::string>& all_parts) {
  const std::string name = shown_name(entry.name);
  std::vector<std::string> parts =
      options.command == CommandKind::ExtractFlat ? std::vector<std::string>{all_parts.back()} : all_parts;
  std::string output = destination;
  for (const auto& p : parts) output = join_path(output, p);

  auto skip_with = [&](std::string text) -> std::optional<CommandError> {
    warn(fmt::format("'{}': {}", name, text));
    return skip(reader, entry);
  };

  auto why = check_path_components(destination, parts);
  ++selected_count;
  if (why) return skip_with(shown_name(*why));

  std::string parent = parent_path(output);
  if (!parent.empty()) {
    if (auto st = platform::make_dirs(parent); !st)
      return skip_with(fmt::format("cannot create folder '{}': {}", shown_name(parent), st.error().text()));
  }

  bool replacing = false;
  auto existing = platform::lstat_path(output);
  if (existing && existing->type != platform::FileType::None) {
    switch (decide_existing(overwrite_mode, output)) {
      case ExistingAction::Replace:
        if (existing && existing->type == platform::FileType::Directory)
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

  auto created = create_temp_beside(output);
  if (!created) {
    warn(fmt::format("Cannot create '{}': {} - skipped", shown_name(output), created.error().text()));
    return skip(reader, entry);
  }
  OutputWriter writer(std::move(created->first), created->second);

  if (!entry.filter) {
    std::uint64_t remaining = entry.size;
    while (remaining > 0) {
      std::size_t want = std::size_t(std::min<std::uint64_t>(remaining, EXTRACT_READ_BUFFER));
      Result<std::size_t> got = reader.read(buf().first(want));
      if (!got) {
        if (got.error().kind == IoErrorKind::Interrupted) continue;
        return to_command_error(std::move(got).error(), "Reading archive");
      }
      if (*got == 0) return command_error(ErrorClass::Damaged, "Unexpected end of archive (file truncated?)");
      if (auto st = writer.write(ByteSpan(buf().data(), *got)); !st)
        return command_error(ErrorClass::Fatal, fmt::format("Write error: {}", st.error().text()));
      remaining -= *got;
    }
  } else {
    CountingSink sink(&writer);
    if (auto e = decode_filtered_body(reader, entry, sink, EndCheckReport::Plain)) return e;
  }

  if (auto st = writer.finish(); !st)
    return command_error(ErrorClass::Fatal,
                         fmt::format("Write error on '{}': {}", shown_name(output), st.error().text()));
  auto stored = read_stored_crc(reader);
  if (auto* e = std::get_if<CommandError>(&stored)) return *e;
  if (std::get<std::uint32_t>(stored) != writer.crc())
    return command_error(ErrorClass::Damaged,
                         fmt::format("CRC mismatch in '{}': the archive is damaged. The file was not kept.", name));

  const std::string& temp = writer.temp_path();
  if (entry.mtime >= 0) (void)platform::set_mtime(temp, entry.mtime);
  if ((entry.mode & 0200) == 0) {
    if (auto st = platform::lstat_path(temp); st && st->type == platform::FileType::Regular)
      (void)platform::set_mode(temp, st->mode & ~std::uint32_t(0222));
  }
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
      warn(fmt::format("Cannot create '{}': {} - skipped", shown_name(output), moved.error().text()));
    return std::nullopt;
  }
  writer.release();

  ++files_extracted;
  bytes_extracted += entry.size;
  if (!options.quiet) print_out(fmt::format("Extracting  {}   OK\n", shown_name(output)));
  return std::nullopt;
}

}  // namespace

CommandResult<int> run_extract_command(const CommandOptions& options) {
  const std::string destination = options.destination.value_or(".");
  if (auto st = platform::stat_path(destination); st && st->type != platform::FileType::None &&
                                                  st->type != platform::FileType::Directory)
    return command_error(ErrorClass::Fatal, fmt::format("Destination '{}' is not a folder.", destination));

  auto opened = open_command_archive(options);
  if (auto* e = std::get_if<CommandError>(&opened)) return *e;
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  if (auto st = platform::make_dirs(destination); !st)
    return command_error(ErrorClass::Fatal,
                         fmt::format("Cannot create destination '{}': {}", destination, st.error().text()));

  const auto start = std::chrono::steady_clock::now();
  ExtractRun run{options, destination, options.overwrite};

  for (;;) {
    RecordResult rec = read_entry_record(reader);
    if (auto* e = std::get_if<CommandError>(&rec)) return *e;
    if (std::holds_alternative<EndRecord>(rec)) break;
    const EntryRecord& entry = std::get<EntryRecord>(rec);
    if (cancel_requested()) return cancelled_error();

    const bool selected = entry_selected(entry.name, options.names, options.exclusions);
    SafeName safe = split_safe_name(entry.name);
    if (auto* reason = std::get_if<std::string>(&safe)) {
      if (selected) run.warn(fmt::format("Skipping unsafe entry '{}': {}", shown_name(entry.name), shown_name(*reason)));
      if (!entry.is_dir) {
        if (auto e = run.skip(reader, entry)) return *e;
      }
      continue;
    }
    const auto& parts = std::get<std::vector<std::string>>(safe);
    if (!selected) {
      if (!entry.is_dir) {
        if (auto e = run.skip(reader, entry)) return *e;
      }
      continue;
    }
    if (entry.is_dir) {
      run.extract_folder(entry, parts);
      continue;
    }
    if (auto e = run.extract_file(reader, entry, parts)) return *e;
  }

  if (auto e = verify_archive_end(reader)) return *e;
  close_archive(std::move(reader));

  if (run.selected_count == 0 && !options.names.empty())
    return command_error(ErrorClass::NothingMatched, "No files in the archive match the given names.");
  if (!options.quiet) {
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_out(fmt::format("\nDone. {} files extracted, {}, {:.2f}s\n", run.files_extracted,
                          format_byte_size(run.bytes_extracted), secs));
  }
  return run.warning_count != 0 ? 1 : 0;
}

}  // namespace orvex

// a: a new archive from files and folders. The target is checked first, the
// inputs are scanned, the password settled, and only then is anything
// created: the archive is written to "<archive>.tmp" and moved over the
// target after its last byte, so a failure or a cancel leaves no trace and an
// existing archive unchanged. Progress goes to PROGRESS for the window.
#include <algorithm>
#include <chrono>
#include <memory>

#include <fmt/format.h>

#include "archive/archive.h"
#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "cli/extract_paths.h"
#include "cli/input_scan.h"
#include "cli/new_password.h"
#include "cli/overwrite_question.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/byte_size.h"
#include "util/crc32.h"
#include "util/scan_entry.h"

namespace orvex {

namespace {

constexpr std::size_t ADD_COPY_BUFFER_SIZE = 262144;

// One step of the writing plan: the entry to write next and, with the block
// engine, the block to start before it.
struct AddStep {
  std::size_t index = 0;
  bool starts_block = false;
};

// Methods 0 and 1: the scan order, no blocks.
std::vector<AddStep> plan_single_block(const std::vector<ScanEntry>& entries) {
  std::vector<AddStep> plan(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) plan[i].index = i;
  return plan;
}

struct AddRun {
  const CommandOptions& options;
  std::uint64_t entries_written = 0;
  std::uint32_t skipped = 0;
  std::uint64_t input_bytes = 0;
  std::unique_ptr<std::uint8_t[]> copy = std::make_unique<std::uint8_t[]>(ADD_COPY_BUFFER_SIZE);

  std::optional<CommandError> write_folder(CompressSink& sink, const ScanEntry& e);
  std::optional<CommandError> write_file(CompressSink& sink, const ScanEntry& e);
};

std::optional<CommandError> write_error(Status st) {
  if (st) return std::nullopt;
  return to_command_error(std::move(st).error(), "Write error");
}

std::optional<CommandError> AddRun::write_folder(CompressSink& sink, const ScanEntry& e) {
  if (auto err = write_error(write_entry_record(sink, EntryType::Folder, e.stored_name, e.mtime, e.mode, std::nullopt)))
    return err;
  ++entries_written;
  if (!options.quiet) print_out(fmt::format("Adding    {}/\n", shown_name(e.stored_name)));
  return std::nullopt;
}

std::optional<CommandError> AddRun::write_file(CompressSink& sink, const ScanEntry& e) {
  auto opened = platform::open_read(e.source_path);
  if (!opened) {
    print_err(fmt::format("WARNING: Cannot open '{}': {} - skipped\n", shown_name(e.source_path),
                          opened.error().text()));
    ++skipped;
    return std::nullopt;
  }
  platform::File file = std::move(opened).value();
  auto sized = file.size();
  if (!sized) {
    print_err(fmt::format("WARNING: Cannot read size of '{}': {} - skipped\n", shown_name(e.source_path),
                          sized.error().text()));
    ++skipped;
    return std::nullopt;
  }
  const std::uint64_t size = *sized;

  // Plain path. (Media filters and Deflate recompression come before it once
  // the content filters are part of the build.)
  if (auto err = write_error(write_entry_record(sink, EntryType::File, e.stored_name, e.mtime, e.mode, size)))
    return err;
  std::uint32_t crc = 0;
  std::uint64_t remaining = size;
  while (remaining > 0) {
    std::size_t want = std::size_t(std::min<std::uint64_t>(remaining, ADD_COPY_BUFFER_SIZE));
    Result<std::size_t> got = file.read({copy.get(), want});
    if (!got) {
      if (got.error().kind == IoErrorKind::Interrupted) continue;
      if (got.error().kind != IoErrorKind::BrokenPipe)
        return command_error(ErrorClass::Fatal, fmt::format("Read error on '{}': {}", shown_name(e.source_path),
                                                            got.error().text()));
    }
    if (!got || *got == 0)
      return command_error(
          ErrorClass::Fatal,
          fmt::format("'{}' became shorter while it was being archived; aborting (archive not created).",
                      shown_name(e.source_path)));
    ByteSpan piece(copy.get(), *got);
    crc = crc32_update(crc, piece);
    if (auto err = write_error(sink_write(sink, piece))) return err;
    PROGRESS.bytes_done.fetch_add(*got, std::memory_order_relaxed);
    remaining -= *got;
    if (cancel_requested()) return cancelled_error();
  }
  if (auto err = write_error(write_entry_crc(sink, crc))) return err;
  ++entries_written;
  input_bytes += size;
  PROGRESS.entries_done.fetch_add(1, std::memory_order_relaxed);
  if (!options.quiet) print_out(fmt::format("Adding    {}\n", shown_name(e.stored_name)));
  return std::nullopt;
}

// Checks the target's folder and the target itself before anything is read.
std::optional<CommandError> check_add_target(const CommandOptions& options) {
  const std::string& archive = options.archive;
  std::string parent = parent_path(archive);
  if (!parent.empty()) {
    auto st = platform::stat_path(parent);
    if (!st || st->type != platform::FileType::Directory)
      return command_error(ErrorClass::Fatal,
                           fmt::format("Cannot create '{}': the folder '{}' does not exist.", archive, parent));
  }
  auto st = platform::stat_path(archive);
  if (!st || st->type == platform::FileType::None) return std::nullopt;
  if (st->type == platform::FileType::Directory)
    return command_error(ErrorClass::Fatal, fmt::format("'{}' is a folder, not an archive file.", archive));
  bool replace = false;
  switch (options.overwrite) {
    case OverwriteMode::Overwrite: replace = true; break;
    case OverwriteMode::Ask: {
      auto answer = ask_overwrite(fmt::format("Archive '{}' already exists. Overwrite it?", archive));
      replace = answer && (*answer == 'y' || *answer == 'a');
      break;
    }
    case OverwriteMode::Skip:
    case OverwriteMode::Rename: break;
  }
  if (replace) return std::nullopt;
  return command_error(ErrorClass::Fatal,
                       fmt::format("Archive '{}' already exists. Adding to an existing archive is not supported;\n"
                                   "use -o+ to overwrite it, or choose another name.",
                                   archive));
}

}  // namespace

CommandResult<int> run_add_command(const CommandOptions& options) {
  const auto start = std::chrono::steady_clock::now();
  PROGRESS.bytes_done.store(0);
  PROGRESS.bytes_total.store(0);
  PROGRESS.entries_done.store(0);
  PROGRESS.files_found.store(0);
  PROGRESS.phase.store(1);

  if (auto e = check_add_target(options)) return *e;

  AddInputs inputs = collect_add_inputs(options);
  // A temporary archive left over by an earlier run is about to be truncated
  // and written: never read it as an input.
  std::string temp_path = options.archive;
  append_path_suffix(temp_path, ".tmp");
  std::erase_if(inputs.entries,
                [&](const ScanEntry& e) { return !e.is_dir && platform::same_file(e.source_path, temp_path); });

  if (cancel_requested()) return cancelled_error();
  if (inputs.entries.empty())
    return command_error(ErrorClass::NothingMatched, "No files to add: nothing matched the given names.");

  std::uint64_t total = 0, file_count = 0;
  for (const auto& e : inputs.entries) {
    if (e.is_dir) continue;
    total += e.size;
    ++file_count;
  }
  PROGRESS.bytes_total.store(total);
  PROGRESS.files_found.store(file_count);

  auto chosen = choose_new_password(options.password);
  if (auto* e = std::get_if<CommandError>(&chosen)) return *e;
  const std::optional<Password>& password = std::get<std::optional<Password>>(chosen);

  std::uint64_t threads = options.threads;
  if (threads == 0) threads = std::max(1u, platform::processor_count());

  ArchiveWriteParams params;
  params.archive_path = options.archive;
  params.method = CompressionMethod(std::min<std::uint32_t>(options.method, 2));
  params.zstd = zstd_settings_for_add(options.level.value_or(3), threads);
  params.password = password ? &*password : nullptr;
  params.announce_key_derivation = !options.quiet;
  auto begun = begin_archive_write(params);
  if (auto* e = std::get_if<CommandError>(&begun)) return *e;
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  CompressSink& sink = writer.sink();

  std::vector<AddStep> plan = plan_single_block(inputs.entries);
  PROGRESS.entries_done.store(0);
  PROGRESS.phase.store(2);

  AddRun run{options};
  run.skipped = inputs.skipped;
  for (const AddStep& step : plan) {
    if (cancel_requested()) return cancelled_error();
    const ScanEntry& e = inputs.entries[step.index];
    auto err = e.is_dir ? run.write_folder(sink, e) : run.write_file(sink, e);
    if (err) return *err;
  }

  PROGRESS.phase.store(3);
  if (auto e = write_error(write_end_record(sink, run.entries_written))) return *e;
  if (auto e = finish_archive_write(std::move(writer), false)) return *e;

  if (!options.quiet) {
    auto st = platform::stat_path(options.archive);
    std::uint64_t archive_size = st && st->type == platform::FileType::Regular ? st->size : 0;
    double ratio = run.input_bytes == 0 ? 100.0 : 100.0 * double(archive_size) / double(run.input_bytes);
    double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    print_out(fmt::format("\nDone. {} entries, {} -> {} ({:.1f}%), {:.2f}s{}\n", run.entries_written,
                          format_byte_size(run.input_bytes), format_byte_size(archive_size), ratio, secs,
                          password ? ", encrypted" : ""));
  }
  return run.skipped != 0 ? 1 : 0;
}

}  // namespace orvex

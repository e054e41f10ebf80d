// Adding: a new archive from files and folders. The target is checked first,
// the inputs are scanned, the password settled, and only then is anything
// created: the archive is written to "<archive>.tmp" and moved over the
// target after its last byte, so a failure or a cancel leaves no trace and an
// existing archive unchanged.
#include <algorithm>
#include <memory>

#include <fmt/format.h>

#include "archive/archive.h"
#include "engine/engine_archive.h"
#include "engine/planner.h"
#include "media/media.h"
#include "ops/input_scan.h"
#include "ops/job_archive.h"
#include "ops/output_paths.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/system.h"
#include "recomp/recomp.h"
#include "util/crc32.h"
#include "util/display_name.h"
#include "util/scan_entry.h"

namespace orvex {

namespace {

// Turns a scanned list of entries into one archive stream. add_archive checks the target, settles
// the password, opens the writer, plans the order and then hands each planned entry to an AddRun,
// which holds the counters and switches the write methods share. A file is offered to the media
// path, then to the Deflate path, and is copied plainly if neither takes it; each path writes
// record, body and CRC before it counts the entry. Failures travel back as CommandError values,
// and a return before finish_archive_write leaves the archive unfinished.
constexpr std::size_t ADD_COPY_BUFFER_SIZE = 262144;

// State of one run over the plan. It keeps references to add_archive's arguments and locals, so it
// must not outlive that call. The first five members are filled by position when the run is built,
// so their order matters.
struct AddRun {
  const AddRequest& request;
  const AddOptions& options;
  const JobContext& context;
  ProgressState& progress;
  // bytes_done follows what the compressor has compressed, not what was
  // handed to it.
  CompressedInput& compressed;
  // File bytes handed to the sink so far. It grows piece by piece within a file, while input_bytes
  // grows once per finished file.
  std::uint64_t input_done = 0;
  bool media_filters = false;
  bool recompression = false;
  std::uint64_t threads = 1;
  std::uint64_t media_files = 0;
  std::uint64_t recompressed_files = 0;
  std::uint64_t entries_written = 0;
  std::uint32_t skipped = 0;
  std::uint64_t input_bytes = 0;

  void line(const std::string& text) const {
    if (request.entry_line) request.entry_line(text);
  }
  // Every call also counts one skipped input, so call it once per file left out and not for
  // general notices.
  void warn(const std::string& text) {
    job_warning(context, text);
    ++skipped;
  }
  // The input up to here is in the entry stream written so far.
  void carried(const CompressSink& sink, std::uint64_t bytes) {
    // Call this after the bytes have gone into the sink: it pairs the sink's position with the
    // input total, and that pair lets compressed stream progress be turned back into input bytes.
    input_done += bytes;
    compressed.carried(sink.written(), input_done);
  }
  // For files alone. Folders raise entries_written themselves and leave entries_done untouched,
  // because files_found, the number it is measured against, leaves folders out.
  void entry_done(std::uint64_t size) {
    ++entries_written;
    input_bytes += size;
    progress.entries_done.fetch_add(1, std::memory_order_relaxed);
  }
  // Allocated once per run and reused by the plain path for each file, so its contents last only
  // until the next read.
  std::unique_ptr<std::uint8_t[]> copy = std::make_unique<std::uint8_t[]>(ADD_COPY_BUFFER_SIZE);
  // Deflate containers read and analysed on worker threads ahead of this loop.
  std::unique_ptr<DeflateAhead> deflate_ahead = nullptr;

  std::optional<CommandError> write_folder(CompressSink& sink, const ScanEntry& e);
  std::optional<CommandError> write_file(CompressSink& sink, const ScanEntry& e);
  // The media path: true when it wrote the entry.
  CommandResult<bool> try_media(CompressSink& sink, const ScanEntry& e, platform::File& file, std::uint64_t size);
  // The Deflate path: true when it wrote the entry (recompressed or, when no
  // stream was taken, plainly from the bytes it read).
  CommandResult<bool> try_deflate(CompressSink& sink, const ScanEntry& e, platform::File& file, std::uint64_t size);
};

// Turns a Status into the form the callers test: empty on success, otherwise an error worded as a
// write error.
std::optional<CommandError> write_error(Status st) {
  if (st) return std::nullopt;
  return to_command_error(std::move(st).error(), "Write error");
}

// A folder is its record alone: no size is passed, and neither data nor a CRC follows.
std::optional<CommandError> AddRun::write_folder(CompressSink& sink, const ScanEntry& e) {
  if (auto err = write_error(write_entry_record(sink, EntryType::Folder, e.stored_name, e.mtime, e.mode, std::nullopt)))
    return err;
  ++entries_written;
  line(fmt::format("Adding    {}/\n", display_name(e.stored_name)));
  return std::nullopt;
}

// Problems found before the record is written skip the file with a warning and let the run go on.
// Once the record is in the stream it cannot be taken back, so later problems end the whole run.
std::optional<CommandError> AddRun::write_file(CompressSink& sink, const ScanEntry& e) {
  // Never waits: a file replaced by a FIFO since the scan is refused.
  auto opened = platform::open_read_regular(e.source_path);
  if (!opened) {
    warn(fmt::format("Cannot open '{}': {} - skipped", display_name(e.source_path), opened.error().text()));
    return std::nullopt;
  }
  platform::File file = std::move(opened).value();
  auto sized = file.size();
  if (!sized) {
    warn(fmt::format("Cannot read size of '{}': {} - skipped", display_name(e.source_path), sized.error().text()));
    return std::nullopt;
  }
  // The size comes from the opened file, not from the scan, so a file that changed in between is
  // recorded with its present length.
  const std::uint64_t size = *sized;

  if (media_filters) {
    auto media = try_media(sink, e, file, size);
    if (auto* err = std::get_if<CommandError>(&media)) return *err;
    // True means the entry is complete, with its CRC and counters. False is returned before
    // anything reaches the sink, which is what allows the next path to start with a fresh record.
    if (std::get<bool>(media)) return std::nullopt;
  }

  if (recompression) {
    auto deflate = try_deflate(sink, e, file, size);
    if (auto* err = std::get_if<CommandError>(&deflate)) return *err;
    if (std::get<bool>(deflate)) return std::nullopt;
  }

  // Plain path.
  if (auto err = write_error(write_entry_record(sink, EntryType::File, e.stored_name, e.mtime, e.mode, size)))
    return err;
  std::uint32_t crc = 0;
  std::uint64_t remaining = size;
  while (remaining > 0) {
    // Reads stop at the recorded size, so bytes appended meanwhile are left out. With full reads,
    // a file of 600000 bytes goes in pieces of 262144, 262144 and 75712; an empty file skips the
    // loop and gets a CRC of 0.
    std::size_t want = std::size_t(std::min<std::uint64_t>(remaining, ADD_COPY_BUFFER_SIZE));
    Result<std::size_t> got = file.read({copy.get(), want});
    if (!got) {
      // A broken pipe is let through to the next test, where it counts as the end of the data,
      // like a read of 0 bytes.
      if (got.error().kind != IoErrorKind::BrokenPipe)
        return command_error(ErrorClass::Fatal, fmt::format("Read error on '{}': {}", display_name(e.source_path),
                                                            got.error().text()));
    }
    // The record already promises the full size, so a short file cannot be closed off as a valid
    // entry.
    if (!got || *got == 0)
      return command_error(
          ErrorClass::Fatal,
          fmt::format("'{}' became shorter while it was being archived; aborting (archive not created).",
                      display_name(e.source_path)));
    ByteSpan piece(copy.get(), *got);
    // Taken over the bytes actually read, so a read shorter than asked for is covered exactly
    // once.
    crc = crc32_update(crc, piece);
    if (auto err = write_error(sink_write(sink, piece))) return err;
    carried(sink, *got);
    remaining -= *got;
    if (progress.cancelled()) return cancelled_error();
  }
  if (auto err = write_error(write_entry_crc(sink, crc))) return err;
  entry_done(size);
  line(fmt::format("Adding    {}\n", display_name(e.stored_name)));
  return std::nullopt;
}

// Returns false while the stream is still untouched, either because no media kind was recognised
// or because the filter choice was against filtering. After the record is written it ends in true
// or an error.
CommandResult<bool> AddRun::try_media(CompressSink& sink, const ScanEntry& e, platform::File& file,
                                      std::uint64_t size) {
  MediaInfo info = sniff_media_file(file, size);
  if (info.kind == MediaKind::None) return false;
  // The level falls back to 3 here, the same default the zstd settings get.
  const int effort = media_filter_effort(options.method, options.level.value_or(3));
  const unsigned workers = unsigned(std::min<std::uint64_t>(threads, 256));
  FilterChoice choice = select_media_filter(file, info, options.filter_mode, options.method, effort, workers);
  if (!choice.use_filter) return false;

  if (auto err = write_error(write_entry_record(sink, EntryType::FilteredFile, e.stored_name, e.mtime, e.mode, size)))
    return *err;
  FileByteSource source(file);
  auto written = write_filtered_body(sink, source, size, info, choice.method, effort, workers);
  if (!written) return quote_name_error(std::move(written).error(), display_name(e.source_path));
  // Bytes left over mean the body does not cover the size in the record, so the run stops.
  if (written->bytes_left != 0)
    return command_error(ErrorClass::Fatal, changed_while_archiving_message(display_name(e.source_path)));
  if (auto err = write_error(write_entry_crc(sink, written->crc))) return *err;
  ++media_files;
  carried(sink, size);
  entry_done(size);
  // 1 for audio and 2 for the other kinds; None was turned away above. The number is used just to
  // look up the name in the progress line.
  const std::uint8_t filter_id = info.kind == MediaKind::Audio ? 1 : 2;
  line(fmt::format("Adding    {}   [{} {}]\n", display_name(e.stored_name), media_container_name(info.container),
                   filter_method_name(filter_id, choice.method)));
  return true;
}

CommandResult<bool> AddRun::try_deflate(CompressSink& sink, const ScanEntry& e, platform::File& file,
                                        std::uint64_t size) {
  const DeflateContainer container = probe_deflate_container(file, size);
  if (container == DeflateContainer::None) return false;
  // The record type depends on whether a stream was taken, so writing the record is left to a
  // callback that is told the outcome.
  auto write_record = [&](bool filtered) {
    return write_entry_record(sink, filtered ? EntryType::FilteredFile : EntryType::File, e.stored_name, e.mtime,
                              e.mode, size);
  };
  std::optional<PreparedDeflate> ready;
  // An empty result, or no read-ahead at all, means this thread reads the whole file into memory
  // and prepares it itself.
  if (deflate_ahead) ready = deflate_ahead->take(e.source_path, size, container);
  if (!ready) {
    auto bytes = read_whole_file(file, size);
    if (!bytes)
      return command_error(ErrorClass::Fatal, fmt::format("Read error on '{}': {}", display_name(e.source_path),
                                                          bytes.error().text()));
    if (bytes->size() < size)
      return command_error(
          ErrorClass::Fatal,
          fmt::format("'{}' became shorter while it was being archived; aborting (archive not created).",
                      display_name(e.source_path)));
    ready = prepare_deflate_entry(std::move(*bytes), container, unsigned(std::min<std::uint64_t>(threads, 256)),
                                  deftrace_codec(), default_recomp_budget(size));
  }
  auto outcome = write_prepared_deflate_entry(sink, *ready, write_record);
  // The status is built from an error, so write_error has a value to return here.
  if (!outcome) return *write_error(std::move(outcome).error());
  if (outcome->recompressed) ++recompressed_files;
  carried(sink, size);
  entry_done(size);
  line(fmt::format("Adding    {}{}\n", display_name(e.stored_name), deflate_progress_suffix(container, *outcome)));
  return true;
}

// Checks the target's folder and the target itself before anything is read.
std::optional<CommandError> check_add_target(const AddOptions& options, const OverwriteQuestion& ask) {
  const std::string& archive = options.archive;
  std::string parent = platform::parent_of_path(archive);
  // An empty parent is not checked. Otherwise the folder must already exist, since it is not
  // created here.
  if (!parent.empty()) {
    auto st = platform::stat_path(parent);
    if (!st || st->type != platform::FileType::Directory)
      return command_error(ErrorClass::Fatal,
                           fmt::format("Cannot create '{}': the folder '{}' does not exist.", archive, parent));
  }
  auto st = platform::stat_path(archive);
  if (!st || st->type == platform::FileType::None) return std::nullopt;
  // Refused before the overwrite mode is looked at, so even Overwrite does not replace a folder.
  if (st->type == platform::FileType::Directory)
    return command_error(ErrorClass::Fatal, fmt::format("'{}' is a folder, not an archive file.", archive));
  bool replace = false;
  switch (options.overwrite) {
    case OverwriteMode::Overwrite: replace = true; break;
    case OverwriteMode::Ask: {
      // With nobody to ask, the answer counts as no and the existing archive is refused.
      if (!ask) break;
      auto answer = ask(fmt::format("Archive '{}' already exists. Overwrite it?", archive));
      replace = answer == OverwriteAnswer::Yes || answer == OverwriteAnswer::All;
      break;
    }
    // Neither mode skips or renames here: both end in the refusal below.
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

// The order matters: cheap refusals come first, the password is settled before the writer is
// opened, and the writer exists before planning, so block starts can go to its sink.
CommandResult<AddReport> add_archive(const AddRequest& request, const JobContext& context) {
  const AddOptions& options = request.options;
  ProgressState& progress = job_progress(context);
  progress.begin(JobPhase::Analysing);

  if (auto e = check_add_target(options, request.ask)) return *e;

  AddInputs inputs = collect_add_inputs(options, context.warn, progress);
  // A temporary archive left over by an earlier run is about to be truncated
  // and written: never read it as an input.
  std::string temp_path = options.archive;
  append_path_suffix(temp_path, ".tmp");
  std::erase_if(inputs.entries,
                [&](const ScanEntry& e) { return !e.is_dir && platform::same_file(e.source_path, temp_path); });

  if (progress.cancelled()) return cancelled_error();
  if (inputs.entries.empty())
    return command_error(ErrorClass::NothingMatched, "No files to add: nothing matched the given names.");

  // Totals from the scan, for progress display; the sizes written to the archive are read again
  // from the opened files.
  std::uint64_t total = 0, file_count = 0;
  for (const auto& e : inputs.entries) {
    if (e.is_dir) continue;
    total += e.size;
    ++file_count;
  }
  progress.bytes_total.store(total);
  progress.files_found.store(file_count);

  AddReport report;
  std::optional<Password> password;
  // Without this callback, or when it yields no password, the archive is not encrypted.
  if (request.new_password) {
    auto chosen = request.new_password();
    if (auto* e = std::get_if<CommandError>(&chosen)) return std::move(*e);
    NewPassword& np = std::get<NewPassword>(chosen);
    password = std::move(np.password);
    // Only a generated password is put in the report.
    if (np.generated && password) report.generated_password = Password::from_text(
        std::string_view(reinterpret_cast<const char*>(password->bytes().data()), password->bytes().size()));
  }

  std::uint64_t threads = options.threads;
  if (threads == 0) threads = std::max(1u, platform::processor_count());

  ArchiveWriteParams params;
  params.engine_writer = &new_engine_writer;
  params.archive_path = options.archive;
  params.method = CompressionMethod(std::min<std::uint32_t>(options.method, 2));
  params.zstd = zstd_settings_for_add(options.level.value_or(3), threads);
  // A borrowed pointer into the local optional, which is declared before the writer and so
  // outlives it.
  params.password = password ? &*password : nullptr;
  params.before_key_derivation = request.before_key_derivation;
  // The compressors test the cancel while they work, so a cancel during the
  // last block's compression does not wait for its end.
  params.cancelled = [&progress] { return progress.cancelled(); };
  // Declared before the writer: the compressor's threads report to it until
  // the writer is gone.
  CompressedInput compressed(progress);
  params.consumed = compressed.callback();
  auto begun = begin_archive_write(params);
  if (auto* e = std::get_if<CommandError>(&begun)) return std::move(*e);
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  CompressSink& sink = writer.sink();
  // The block engine gets both callbacks directly; for another sink the pointer is null and this
  // is passed over.
  if (EngineWriter* engine = engine_writer_of(sink)) {
    engine->set_cancel(params.cancelled);
    engine->set_consumed(params.consumed);
  }

  // Content filters: media filters with methods 1 and 2 unless switched off;
  // Deflate recompression where the compression is strong enough to be worth it.
  const bool media_filters = options.filter_mode != FilterMode::Off && options.method != 0;
  // An unset level counts as 0 here, not 3. Method 1 at level 19 recompresses, method 1 without a
  // level does not, and method 2 does at any level.
  const bool recompression = media_filters && (options.level.value_or(0) >= 15 || options.method == 2);

  std::vector<PlanStep> plan;
  if (params.method == CompressionMethod::Engine) {
    MediaProbe probe;
    // Left empty when media filters are off, so the planner has no probe to call.
    if (media_filters)
      probe = [](platform::File& f, std::uint64_t size) { return sniff_media_file(f, size).kind != MediaKind::None; };
    auto planned = plan_blocks(inputs.entries, request.block_line, recompression, threads, probe, progress);
    if (auto* e = std::get_if<CommandError>(&planned)) return std::move(*e);
    plan = std::move(std::get<std::vector<PlanStep>>(planned));
  } else {
    plan = plan_single_block(inputs.entries.size());
  }
  progress.entries_done.store(0);
  progress.set_phase(JobPhase::Compressing);

  AddRun run{request, options, context, progress, compressed};
  run.media_filters = media_filters;
  run.recompression = recompression;
  run.threads = threads;
  run.skipped = inputs.skipped;
  // Files are queued in plan order, the order in which the loop below asks for them. With one
  // thread, try_deflate does the work inline.
  if (recompression && threads >= 2) {
    std::vector<DeflateAhead::File> files;
    for (const PlanStep& step : plan) {
      const ScanEntry& e = inputs.entries[std::size_t(step.index)];
      if (!e.is_dir) files.push_back({e.source_path, e.size});
    }
    run.deflate_ahead = std::make_unique<DeflateAhead>(std::move(files), unsigned(std::min<std::uint64_t>(threads, 256)),
                                                       [&progress] { return progress.cancelled(); });
  }
  for (const PlanStep& step : plan) {
    if (progress.cancelled()) return cancelled_error();
    // Set on steps that open a new block, which must start before the step's entry is written.
    if (step.block) {
      if (EngineWriter* engine = engine_writer_of(sink)) {
        if (auto st = engine->start_block(*step.block, threads); !st)
          return to_command_error(std::move(st).error(), "Cannot start compressor");
      }
    }
    const ScanEntry& e = inputs.entries[std::size_t(step.index)];
    auto err = e.is_dir ? run.write_folder(sink, e) : run.write_file(sink, e);
    if (err) return *err;
  }

  // Finishing once the compressor has got through the entries (it may still
  // be far behind the writer here).
  compressed.entries_end(sink.written());
  // The count covers folders and leaves out skipped files: 2 folders and 5 files with one
  // unreadable give 6.
  if (auto e = write_error(write_end_record(sink, run.entries_written))) return *e;
  if (auto e = finish_archive_write(std::move(writer), false)) return *e;
  progress.set_phase(JobPhase::Finishing);

  auto st = platform::stat_path(options.archive);
  // If the finished file cannot be examined, the size is reported as 0 and the run still succeeds.
  report.archive_size = st && st->type == platform::FileType::Regular ? st->size : 0;
  report.entries = run.entries_written;
  report.input_bytes = run.input_bytes;
  report.media_files = run.media_files;
  report.recompressed_files = run.recompressed_files;
  report.skipped = run.skipped;
  report.encrypted = password.has_value();
  return report;
}

// The level stays unset, yet method 2 with filters on Auto still turns recompression on. Zero
// threads means one per processor.
AddOptions item_add_options(std::vector<std::string> items, const std::string& output, bool replace_existing) {
  AddOptions options;
  options.archive = output;
  options.names = std::move(items);
  options.method = 2;  // the block engine, the console's -m5
  options.threads = 0;
  options.path_mode = PathMode::NamesOnly;
  options.filter_mode = FilterMode::Auto;
  // Skip refuses an existing target.
  options.overwrite = replace_existing ? OverwriteMode::Overwrite : OverwriteMode::Skip;
  return options;
}

}  // namespace orvex

// Deleting: an archive is one solid stream, so deleting rewrites it. Every
// kept entry is copied (decompressed, then compressed again with the old
// method) into a new archive beside the old one, which replaces it only when
// the whole copy succeeded. An encrypted archive keeps its password under a
// new salt and nonce prefix. Filtered entries are copied chunk by chunk,
// undecoded, with any chunk length the reader accepts.
#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "archive/archive_writer.h"
#include "engine/engine_archive.h"
#include "ops/job_archive.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/display_name.h"

namespace orvex {

namespace {

std::optional<CommandError> write_error(Status st) {
  if (st) return std::nullopt;
  return to_command_error(std::move(st).error(), "Write error");
}

EntryType record_type(const EntryRecord& entry) {
  return entry.is_dir ? EntryType::Folder : entry.filter ? EntryType::FilteredFile : EntryType::File;
}

// The kept entry's data into the new stream, unchanged: plain data with
// their CRC checked again, a filtered entry's header and chunks as read.
std::optional<CommandError> copy_entry_data(EntryBody& body, const EntryRecord& entry, CompressSink& sink) {
  if (!entry.filter) {
    auto copied = body.decode(sink, DecodeWording{});
    if (auto* e = std::get_if<CommandError>(&copied)) return std::move(*e);
    const BodyCheck& check = std::get<BodyCheck>(copied);
    if (!check.matches())
      return command_error(ErrorClass::Damaged,
                           fmt::format("CRC mismatch in '{}': the archive is damaged. Nothing was deleted.",
                                       display_name(entry.name)));
    return write_error(write_entry_crc(sink, check.stored_crc));
  }
  if (auto e = write_error(sink_write(sink, encode_filter_header(*entry.filter)))) return e;
  auto stored = body.copy_chunks(sink);
  if (auto* e = std::get_if<CommandError>(&stored)) return std::move(*e);
  return write_error(write_entry_crc(sink, std::get<std::uint32_t>(stored)));
}

}  // namespace

CommandResult<DeleteReport> delete_entries(const DeleteRequest& request, const JobContext& context) {
  ProgressState& progress = job_progress(context);
  auto opened = start_archive_job(request.archive, context, JobPhase::Rewriting);
  if (auto* e = std::get_if<CommandError>(&opened)) return std::move(*e);
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  // The copy compresses with the job's threads, like every other operation
  // (the archive's bytes are the same at every count).
  std::uint64_t threads = context.threads;
  if (threads == 0) threads = std::max(1u, platform::processor_count());

  ArchiveWriteParams params;
  params.engine_writer = &new_engine_writer;
  params.archive_path = request.archive;
  params.method = reader.method();
  params.zstd = zstd_settings_for_delete(threads);
  params.password = reader.password();
  auto begun = begin_archive_write(params);
  if (auto* e = std::get_if<CommandError>(&begun)) return std::move(*e);
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  CompressSink& sink = writer.sink();

  DeleteReport report;
  // The block engine: the new archive keeps the old one's block layout.
  EngineWriter* engine = engine_writer_of(sink);
  BlockReader* blocks = block_reader_of(reader);
  BlockMirror mirror;

  const std::unordered_set<std::uint64_t> positions(request.positions.begin(), request.positions.end());
  const bool by_position = !request.positions.empty();
  std::uint64_t position = 0;  // of the record being visited

  auto visit = [&](const EntryRecord& entry, EntryBody& body) -> CommandResult<VisitStep> {
    const std::uint64_t here = position++;
    if (request.selection.selects(entry.name) && (!by_position || positions.count(here) != 0)) {
      ++report.deleted;
      if (request.on_deleted) request.on_deleted(entry.name, entry.is_dir);
      return VisitStep::Next;  // the walk passes over (and checks) its data
    }
    if (engine && blocks) {
      if (auto st = mirror.before_kept_entry(*blocks, *engine, threads); !st)
        return to_command_error(std::move(st).error(), "Cannot start compressor");
    }
    std::optional<std::uint64_t> size;
    if (!entry.is_dir) size = entry.size;
    if (auto e = write_error(write_entry_record(sink, record_type(entry), entry.name, entry.mtime, entry.mode, size)))
      return std::move(*e);
    ++report.kept;
    if (entry.is_dir) return VisitStep::Next;
    if (auto e = copy_entry_data(body, entry, sink)) return std::move(*e);
    return VisitStep::Next;
  };
  auto walked = visit_entries(reader, job_filter_decoder(), visit);
  if (auto* e = std::get_if<CommandError>(&walked)) return std::move(*e);

  if (report.deleted == 0)
    return command_error(ErrorClass::NothingMatched,
                         "No entries in the archive match the given names; nothing was deleted.");

  progress.set_phase(JobPhase::Finishing);
  if (engine) {
    if (auto st = mirror.before_end(*engine); !st)
      return to_command_error(std::move(st).error(), "Cannot start compressor");
  }
  if (auto e = write_error(write_end_record(sink, report.kept))) return std::move(*e);
  // The reader holds the password the new archive was keyed with; it is
  // wiped once the new archive is in place.
  if (auto e = finish_archive_write(std::move(writer), true)) return std::move(*e);
  close_archive(std::move(reader));

  auto st = platform::stat_path(request.archive);
  report.archive_size = st && st->type == platform::FileType::Regular ? st->size : 0;
  return report;
}

}  // namespace orvex

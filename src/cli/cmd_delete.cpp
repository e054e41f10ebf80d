// d: an archive is one solid stream, so deleting rewrites it: every kept entry
// is copied (decompressed, then compressed again with the old method) into a
// new archive beside the old one, which replaces it only when the whole copy
// succeeded. An encrypted archive keeps its password under a new salt and
// nonce prefix. Filtered entries are copied chunk by chunk, undecoded, with
// any chunk length the reader accepts.
#include <algorithm>
#include <array>
#include <memory>

#include <fmt/format.h>

#include "archive/archive.h"
#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "engine/engine_archive.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/byte_size.h"
#include "util/bytes.h"
#include "util/crc32.h"
#include "util/name_match.h"

namespace orvex {

namespace {

constexpr std::size_t DELETE_COPY_BUFFER = 262144;

// Copies count decompressed bytes from the old stream into the new one and
// returns their CRC-32.
CommandResult<std::uint32_t> copy_entry_data(ArchiveReader& reader, CompressSink& sink, std::uint64_t count,
                                             MutableByteSpan buf) {
  std::uint32_t crc = 0;
  while (count > 0) {
    std::size_t want = std::size_t(std::min<std::uint64_t>(count, buf.size()));
    Result<std::size_t> got = reader.read(buf.first(want));
    if (!got) {
      if (got.error().kind == IoErrorKind::Interrupted) continue;
      return to_command_error(std::move(got).error(), "Reading archive");
    }
    if (*got == 0) return command_error(ErrorClass::Damaged, "Unexpected end of archive (file truncated?)");
    ByteSpan piece(buf.data(), *got);
    crc = crc32_update(crc, piece);
    if (auto st = sink_write(sink, piece); !st)
      return command_error(ErrorClass::Fatal, fmt::format("Write error: {}", st.error().text()));
    count -= *got;
  }
  return crc;
}

std::optional<CommandError> write_error(Status st) {
  if (st) return std::nullopt;
  return to_command_error(std::move(st).error(), "Write error");
}

// The filter header as read, then the chunk stream chunk by chunk, then the
// stored CRC unchanged (it belongs to the decoded file, so it is not compared).
std::optional<CommandError> copy_filtered_entry(ArchiveReader& reader, CompressSink& sink, const EntryRecord& entry,
                                                MutableByteSpan buf) {
  const EntryFilter& f = *entry.filter;
  std::vector<std::uint8_t> head = {f.id, f.method, std::uint8_t(f.params.size())};
  head.insert(head.end(), f.params.begin(), f.params.end());
  if (auto e = write_error(sink_write(sink, head))) return e;
  for (;;) {
    std::array<std::uint8_t, 4> len_bytes{};
    if (auto st = archive_read_exact(reader, len_bytes); !st)
      return to_command_error(std::move(st).error(), "Reading archive");
    if (auto e = write_error(sink_write(sink, len_bytes))) return e;
    std::uint32_t len = load_le32(len_bytes.data());
    if (len == 0) break;
    auto copied = copy_entry_data(reader, sink, len, buf);
    if (auto* e = std::get_if<CommandError>(&copied)) return *e;
    if (cancel_requested()) return cancelled_error();
  }
  auto stored = read_stored_crc(reader);
  if (auto* e = std::get_if<CommandError>(&stored)) return *e;
  return write_error(write_entry_crc(sink, std::get<std::uint32_t>(stored)));
}

}  // namespace

CommandResult<int> run_delete_command(const CommandOptions& options) {
  if (options.names.empty())
    return command_error(ErrorClass::Usage,
                         "Name the files or folders to delete, e.g.  orvex d archive.orv old*.log");

  auto opened = open_command_archive(options);
  if (auto* e = std::get_if<CommandError>(&opened)) return *e;
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  ArchiveWriteParams params;
  params.engine_writer = &new_engine_writer;
  params.archive_path = options.archive;
  params.method = reader.method();
  params.zstd = zstd_settings_for_delete();
  params.password = reader.password();
  params.announce_key_derivation = false;
  auto begun = begin_archive_write(params);
  if (auto* e = std::get_if<CommandError>(&begun)) return *e;
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  CompressSink& sink = writer.sink();

  auto buffer = std::make_unique<std::uint8_t[]>(DELETE_COPY_BUFFER);
  const MutableByteSpan buf(buffer.get(), DELETE_COPY_BUFFER);
  std::uint64_t selected_count = 0, kept_count = 0;
  // The block engine: the new archive keeps the old one's block layout.
  EngineWriter* engine = engine_writer_of(sink);
  BlockReader* blocks = block_reader_of(reader);
  BlockMirror mirror;
  const std::uint64_t threads = std::max(1u, platform::processor_count());

  for (;;) {
    if (cancel_requested()) return cancelled_error();
    RecordResult rec = read_entry_record(reader);
    if (auto* e = std::get_if<CommandError>(&rec)) return *e;
    if (std::holds_alternative<EndRecord>(rec)) break;
    const EntryRecord& entry = std::get<EntryRecord>(rec);

    if (entry_selected(entry.name, options.names, options.exclusions)) {
      ++selected_count;
      if (!options.quiet)
        print_out(fmt::format("Deleting  {}{}\n", shown_name(entry.name), entry.is_dir ? "/" : ""));
      if (!entry.is_dir) {
        if (auto e = skip_entry(reader, entry, buf)) return *e;
      }
      continue;
    }

    if (engine && blocks) {
      if (auto st = mirror.before_kept_entry(*blocks, *engine, threads); !st)
        return to_command_error(std::move(st).error(), "Cannot start compressor");
    }
    const EntryType type = entry.is_dir ? EntryType::Folder : entry.filter ? EntryType::FilteredFile : EntryType::File;
    std::optional<std::uint64_t> size;
    if (!entry.is_dir) size = entry.size;
    if (auto e = write_error(write_entry_record(sink, type, entry.name, entry.mtime, entry.mode, size))) return *e;
    ++kept_count;
    if (entry.is_dir) continue;

    if (!entry.filter) {
      auto copied = copy_entry_data(reader, sink, entry.size, buf);
      if (auto* e = std::get_if<CommandError>(&copied)) return *e;
      auto stored = read_stored_crc(reader);
      if (auto* e = std::get_if<CommandError>(&stored)) return *e;
      if (std::get<std::uint32_t>(stored) != std::get<std::uint32_t>(copied))
        return command_error(ErrorClass::Damaged,
                             fmt::format("CRC mismatch in '{}': the archive is damaged. Nothing was deleted.",
                                         shown_name(entry.name)));
      if (auto e = write_error(write_entry_crc(sink, std::get<std::uint32_t>(stored)))) return *e;
    } else {
      if (auto e = copy_filtered_entry(reader, sink, entry, buf)) return *e;
    }
  }

  if (auto e = verify_archive_end(reader)) return *e;

  if (selected_count == 0)
    return command_error(ErrorClass::NothingMatched,
                         "No entries in the archive match the given names; nothing was deleted.");

  if (engine) {
    if (auto st = mirror.before_end(*engine); !st)
      return to_command_error(std::move(st).error(), "Cannot start compressor");
  }
  if (auto e = write_error(write_end_record(sink, kept_count))) return *e;
  // The reader holds the password the new archive was keyed with; it is
  // wiped once the new archive is in place.
  if (auto e = finish_archive_write(std::move(writer), true)) return *e;
  close_archive(std::move(reader));

  if (!options.quiet) {
    auto st = platform::stat_path(options.archive);
    std::uint64_t size = st && st->type == platform::FileType::Regular ? st->size : 0;
    print_out(fmt::format("\nDone. {} entries deleted, {} kept, archive is now {}.\n", selected_count, kept_count,
                          format_byte_size(size)));
  }
  return 0;
}

}  // namespace orvex

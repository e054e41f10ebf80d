// l, v and lb: the archive is one solid stream, so a listing reads it whole;
// on the way it checks the CRC of every plain file (a mismatch is a warning).
#include <memory>

#include <fmt/format.h>

#include "archive/archive.h"
#include "cli/cmd_common.h"
#include "cli/cmd_format.h"
#include "cli/commands.h"
#include "util/byte_size.h"
#include "util/name_match.h"

namespace orvex {

namespace {

constexpr std::size_t LIST_RULE_WIDTH = 70;

}  // namespace

CommandResult<int> run_list_command(const CommandOptions& options) {
  const CommandKind kind = options.command;
  const bool bare = kind == CommandKind::ListBare;
  const bool verbose = kind == CommandKind::ListVerbose;

  // Listing ignores the quiet switch altogether, the key-derivation notice included.
  CommandOptions open_options = options;
  open_options.quiet = false;
  auto opened = open_command_archive(open_options);
  if (auto* e = std::get_if<CommandError>(&opened)) return *e;
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  const std::string rule(LIST_RULE_WIDTH, '-');
  if (!bare) {
    print_out(fmt::format("Archive: {}{}\n\n", options.archive, reader.encrypted() ? "   [encrypted]" : ""));
    if (verbose)
      print_out(fmt::format("{:<10} {:>14}  {:<16} {:<8}  Name\n", "Attr", "Size", "Date (UTC)", "CRC32"));
    else
      print_out(fmt::format("{:<10} {:>14}  {:<16}  Name\n", "Attr", "Size", "Date (UTC)"));
    print_out(rule + "\n");
  }

  auto work = std::make_unique<std::uint8_t[]>(CRC_WORK_BUFFER);
  const MutableByteSpan work_span(work.get(), CRC_WORK_BUFFER);
  std::uint64_t files = 0, folders = 0, total_bytes = 0, listed = 0;

  for (;;) {
    RecordResult rec = read_entry_record(reader);
    if (auto* e = std::get_if<CommandError>(&rec)) return *e;
    if (std::holds_alternative<EndRecord>(rec)) break;
    const EntryRecord& entry = std::get<EntryRecord>(rec);

    std::uint32_t crc = 0;
    if (!entry.is_dir) {
      if (!entry.filter) {
        auto computed = crc_entry_data(reader, entry.size, work_span);
        if (auto* e = std::get_if<CommandError>(&computed)) return *e;
        auto stored = read_stored_crc(reader);
        if (auto* e = std::get_if<CommandError>(&stored)) return *e;
        crc = std::get<std::uint32_t>(stored);
        if (crc != std::get<std::uint32_t>(computed))
          print_err(fmt::format("WARNING: CRC mismatch for '{}'\n", shown_name(entry.name)));
      } else {
        MediaStreamState state;
        auto skipped = skip_media_stream(reader, state);
        if (!skipped) return to_command_error(std::move(skipped).error(), "Reading archive");
        auto stored = read_stored_crc(reader);
        if (auto* e = std::get_if<CommandError>(&stored)) return *e;
        crc = std::get<std::uint32_t>(stored);
      }
    }

    if (!entry_selected(entry.name, options.names, options.exclusions)) continue;
    if (entry.is_dir) {
      ++folders;
    } else {
      ++files;
      total_bytes += entry.size;
    }
    ++listed;

    const std::string name = shown_name(entry.name);
    const char* suffix = entry.is_dir ? "/" : "";
    if (bare) {
      print_out(fmt::format("{}{}\n", name, suffix));
    } else if (verbose) {
      print_out(fmt::format("{:<10} {:>14}  {:<16} {:08X}  {}{}\n", format_attributes(entry.is_dir, entry.mode),
                            entry.size, format_utc_date(entry.mtime), crc, name, suffix));
    } else {
      print_out(fmt::format("{:<10} {:>14}  {:<16}  {}{}\n", format_attributes(entry.is_dir, entry.mode), entry.size,
                            format_utc_date(entry.mtime), name, suffix));
    }
  }

  if (auto e = verify_archive_end(reader)) return *e;
  close_archive(std::move(reader));

  if (!bare) {
    print_out(rule + "\n");
    print_out(fmt::format("{} files, {} folders, {} bytes ({})\n", files, folders, total_bytes,
                          format_byte_size(total_bytes)));
  }
  if (listed == 0 && !options.names.empty())
    return command_error(ErrorClass::NothingMatched, "No files in the archive match the given names.");
  return 0;
}

}  // namespace orvex

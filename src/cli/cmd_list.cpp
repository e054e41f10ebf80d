// l, v and lb: the listing operation with its rows printed as they come.
#include <fmt/format.h>

#include "cli/cmd_common.h"
#include "cli/cmd_format.h"
#include "cli/commands.h"
#include "util/byte_size.h"

namespace orvex {

namespace {

constexpr std::size_t LIST_RULE_WIDTH = 70;

}  // namespace

// Prints while the archive is being read: on_open writes the heading, on_entry one row per entry,
// and the closing rule and totals follow once list_archive has returned. The callbacks capture
// locals by reference, so the request must not outlive this call.
CommandResult<int> run_list_command(const CommandOptions& options) {
  const CommandKind kind = options.command;
  const bool bare = kind == CommandKind::ListBare;
  const bool verbose = kind == CommandKind::ListVerbose;
  const std::string rule(LIST_RULE_WIDTH, '-');

  ListRequest request;
  request.archive = options.archive;
  request.selection = EntrySelection::patterns(options.names, options.exclusions);
  // Rows are printed from on_entry and only the totals are used afterwards, so the entries need
  // not be collected.
  request.keep_entries = false;
  request.on_open = [&](bool encrypted) {
    // Bare mode leaves out the heading, the columns and the totals.
    if (bare) return;
    print_out(fmt::format("Archive: {}{}\n\n", options.archive, encrypted ? "   [encrypted]" : ""));
    if (verbose)
      print_out(fmt::format("{:<10} {:>14}  {:<16} {:<8}  Name\n", "Attr", "Size", "Date (UTC)", "CRC32"));
    else
      print_out(fmt::format("{:<10} {:>14}  {:<16}  Name\n", "Attr", "Size", "Date (UTC)"));
    print_out(rule + "\n");
  };
  request.on_entry = [&](const ListedEntry& entry, const std::string& stored_name) {
    const std::string name = shown_name(stored_name);
    const char* suffix = entry.is_folder ? "/" : "";
    if (bare) {
      print_out(fmt::format("{}{}\n", name, suffix));
    } else if (verbose) {
      // The widths must stay equal to those of the heading in on_open, or the columns shift. The
      // checksum is padded to eight hex digits, so 0x1A2B prints as 00001A2B.
      print_out(fmt::format("{:<10} {:>14}  {:<16} {:08X}  {}{}\n", format_attributes(entry.is_folder, entry.mode),
                            entry.size, format_utc_date(entry.mtime), entry.crc, name, suffix));
    } else {
      print_out(fmt::format("{:<10} {:>14}  {:<16}  {}{}\n", format_attributes(entry.is_folder, entry.mode),
                            entry.size, format_utc_date(entry.mtime), name, suffix));
    }
  };

  // Listing ignores the quiet switch altogether, the key-derivation notice included.
  auto listed = list_archive(request, console_job(options, KeyNotice::Shown));
  if (auto* e = std::get_if<CommandError>(&listed)) return *e;
  const ArchiveListing& listing = std::get<ArchiveListing>(listed);
  if (!bare) {
    print_out(rule + "\n");
    print_out(fmt::format("{} files, {} folders, {} bytes ({})\n", listing.files, listing.folders, listing.file_bytes,
                          format_byte_size(listing.file_bytes)));
  }
  // An empty archive listed without names is a success, while names that match nothing are an
  // error. The check comes after the totals, so outside bare mode the zero counts are printed
  // before the error is returned.
  if (listing.files + listing.folders == 0 && !options.names.empty())
    return command_error(ErrorClass::NothingMatched, "No files in the archive match the given names.");
  return 0;
}

}  // namespace orvex

// t: decodes every entry as extraction would and compares its CRC, writing
// nothing; a CRC mismatch is counted and the test goes on.
#include <memory>

#include <fmt/format.h>

#include "archive/archive.h"
#include "cli/cmd_common.h"
#include "cli/commands.h"

namespace orvex {

CommandResult<int> run_test_command(const CommandOptions& options) {
  auto opened = open_command_archive(options);
  if (auto* e = std::get_if<CommandError>(&opened)) return *e;
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  auto work = std::make_unique<std::uint8_t[]>(CRC_WORK_BUFFER);
  const MutableByteSpan work_span(work.get(), CRC_WORK_BUFFER);
  std::uint64_t record_count = 0, failed_count = 0, end_count = 0;

  for (;;) {
    RecordResult rec = read_entry_record(reader);
    if (auto* e = std::get_if<CommandError>(&rec)) return *e;
    if (auto* end = std::get_if<EndRecord>(&rec)) {
      end_count = end->count;
      break;
    }
    const EntryRecord& entry = std::get<EntryRecord>(rec);
    ++record_count;
    if (entry.is_dir) continue;

    std::uint32_t computed = 0;
    if (!entry.filter) {
      auto crc = crc_entry_data(reader, entry.size, work_span);
      if (auto* e = std::get_if<CommandError>(&crc)) return *e;
      computed = std::get<std::uint32_t>(crc);
    } else {
      CountingSink counter(nullptr);
      if (auto e = decode_filtered_body(reader, entry, counter, EndCheckReport::UnderContext)) return *e;
      computed = counter.crc();
    }
    auto stored = read_stored_crc(reader);
    if (auto* e = std::get_if<CommandError>(&stored)) return *e;

    if (std::get<std::uint32_t>(stored) == computed) {
      if (!options.quiet) print_out(fmt::format("Testing   {}   OK\n", shown_name(entry.name)));
    } else {
      ++failed_count;
      print_err(fmt::format("Testing   {}   FAILED (CRC mismatch)\n", shown_name(entry.name)));
    }
  }

  if (auto e = verify_archive_end(reader)) return *e;
  const bool encrypted = reader.encrypted();
  close_archive(std::move(reader));

  if (end_count != record_count)
    return command_error(ErrorClass::Damaged, "Entry count mismatch: the archive is damaged.");
  if (failed_count != 0)
    return command_error(ErrorClass::Damaged, fmt::format("{} file(s) failed the CRC check.", failed_count));
  if (!options.quiet)
    print_out(fmt::format("\nAll OK ({} entries){}\n", record_count, encrypted ? " - authentication verified" : ""));
  return 0;
}

}  // namespace orvex

// Pieces shared by the console commands: console output, the stored CRC after
// an entry, and the seam through which filtered entries (type 3) are decoded.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "archive/archive.h"
#include "util/stream.h"

namespace orvex {

// Opens an archive for a command (open_archive_reader), with the block
// engine's reader for method-2 archives.
CommandResult<ArchiveReader> open_command_archive(const CommandOptions& options);

// Console lines. A failed write (a closed pipe) is dropped: the command still
// ends in an orderly way and reports its own result.
void print_out(std::string_view text);
void print_err(std::string_view text);

// An entry name read from an archive, fit to be printed (display_name): control
// characters (C0, DEL, C1) are shown escaped, so a name cannot move the cursor
// or start a line of its own. Every name or path from an archive goes through it.
std::string shown_name(std::string_view name);

// skip_entry_data with the entry's name shown safely in its CRC message.
std::optional<CommandError> skip_entry(ArchiveReader& reader, const EntryRecord& entry, MutableByteSpan work);

// The u32 LE CRC stored after an entry's data; read failures through
// to_command_error with "Reading archive".
CommandResult<std::uint32_t> read_stored_crc(ArchiveReader& reader);

// Counts the bytes passing into a sink and their CRC-32.
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(ByteSink* inner) : inner_(inner) {}
  Status write(ByteSpan data) override;
  Status finish() override { return {}; }
  std::uint64_t count() const { return count_; }
  std::uint32_t crc() const { return crc_; }

 private:
  ByteSink* inner_;  // null: count only
  std::uint64_t count_ = 0;
  std::uint32_t crc_ = 0;
};

// How the end checks of a filtered entry are reported: as Damaged messages of
// their own (extract, print) or, like every other decoding failure, under the
// context "Reading media data" (test).
enum class EndCheckReport : std::uint8_t { Plain, UnderContext };

// Decodes the body of a filtered entry (the chunked data after its filter
// header) into out, through the end checks of its framing ("extra data after",
// "has the wrong length"); the stored CRC that follows is left to the caller.
// Decoding failures and failures of out come under "Reading media data".
std::optional<CommandError> decode_filtered_body(ArchiveReader& reader, const EntryRecord& entry, CountingSink& out,
                                                 EndCheckReport report);

}  // namespace orvex

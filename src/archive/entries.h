// Reading an archive's entries as data: visit_entries reads the records of
// an opened archive in stream order and hands each one, with its body, to the
// caller's visitor, which decodes the body into a sink, skips it, or stops
// the walk. Every reading operation (list, test, read one entry, print,
// extract, delete) is one visitor; the walk, the cancel polls, the progress
// count and the end of the stream are done here once.
//
// Filtered entries (type 3) are decoded by the content filters, which live
// above this library: the caller passes their decoder (FilteredBodyDecoder).
// Runs on the caller's thread; errors are CommandErrors with the readers'
// texts, entry names in them shown by display_name.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "archive/entry_record.h"
#include "archive/errors.h"
#include "archive/reader.h"
#include "util/stream.h"

namespace orvex {

struct FilteredBody {
  std::uint64_t produced = 0;  // bytes written to the sink
  std::uint32_t crc = 0;       // their CRC-32
  // Empty, or the Damaged text of a failed end check of the framing (data
  // left after the file, or a file of the wrong length).
  std::string end_damage;
};

// Decodes the chunked data after a filtered entry's record into out (the
// stored CRC that follows is read by the caller). Failures are the filters'
// IoErrors (including failures of out).
using FilteredBodyDecoder =
    std::function<Result<FilteredBody>(ByteSource& stream, const EntryRecord& entry, ByteSink& out)>;

// How the end checks of a filtered entry are worded: as Damaged messages of
// their own (extract, print, view) or under the context "Reading media data"
// like every other decoding failure (test).
enum class EndCheckReport : std::uint8_t { Plain, UnderContext };

// The wording of a decode: the end checks, and the text for plain data that
// end early (the commands differ in a final full stop).
struct DecodeWording {
  EndCheckReport end_checks = EndCheckReport::Plain;
  const char* early_end = "Unexpected end of archive (file truncated?)";
};

// The data of one file after decoding, and the CRC stored after it.
struct BodyCheck {
  std::uint32_t stored_crc = 0;
  std::uint32_t computed_crc = 0;
  std::uint64_t produced = 0;
  bool matches() const { return stored_crc == computed_crc; }
};

enum class VisitStep : std::uint8_t { Next, Stop };

struct VisitOutcome {
  std::uint64_t records = 0;    // records visited (folders included)
  bool stopped = false;         // the visitor stopped the walk: the end was not read
  std::uint64_t end_count = 0;  // the end record's count (when not stopped)
  // Damaged "Entry count mismatch: the archive is damaged." when the end
  // record's count is not the number of records read.
  std::optional<CommandError> count_error() const;
};

class EntryBody;
using EntryVisitor = std::function<CommandResult<VisitStep>(const EntryRecord&, EntryBody&)>;

// The body of the entry being visited. At most one of decode, skip, scan and
// copy_chunks is called; when the visitor calls none, the walk skips the
// body. Folders have no body: nothing is read for them.
class EntryBody {
 public:
  // The file's bytes into out (plain data in 256 KiB pieces; filtered data
  // through the filter decoder), then the stored CRC. A write failure of out
  // on plain data is Fatal "Write error: {}"; filtered data report every
  // failure under "Reading media data".
  CommandResult<BodyCheck> decode(ByteSink& out, const DecodeWording& wording);
  // Passes over the body; plain data are read and their CRC compared
  // (Damaged "CRC mismatch in '{}': archive is damaged."), a filtered
  // entry's chunks are skipped and its stored CRC read unchecked.
  std::optional<CommandError> skip();
  // The listing's pass: plain data read and their CRC computed, a filtered
  // entry's chunks skipped (its computed CRC is the stored one).
  CommandResult<BodyCheck> scan();
  // A filtered entry's chunked data copied into out undecoded, length by
  // length, the cancel flag tested after every chunk; returns the stored CRC
  // (read, not written). Read failures under "Reading archive", write
  // failures under "Write error".
  CommandResult<std::uint32_t> copy_chunks(ByteSink& out);

  bool consumed() const { return consumed_; }

 private:
  friend CommandResult<VisitOutcome> visit_entries(ArchiveReader&, const FilteredBodyDecoder&, const EntryVisitor&);
  EntryBody(ArchiveReader& reader, const EntryRecord& entry, const FilteredBodyDecoder& filtered,
            MutableByteSpan work)
      : reader_(reader), entry_(entry), filtered_(filtered), work_(work) {}

  ArchiveReader& reader_;
  const EntryRecord& entry_;
  const FilteredBodyDecoder& filtered_;
  MutableByteSpan work_;
  bool consumed_ = false;
};

// Walks the entries. Before each record the job's cancel flag is tested
// (Fatal "Cancelled."); record failures are read_entry_record's; after each
// entry the job's entries_done grows by one. At the end record the rest of
// the stream is verified (verify_archive_end). The reader stays open.
CommandResult<VisitOutcome> visit_entries(ArchiveReader& reader, const FilteredBodyDecoder& filtered,
                                          const EntryVisitor& visitor);

// The CRC-32 stored after a file's data; read failures under "Reading archive".
CommandResult<std::uint32_t> read_stored_crc(ArchiveReader& reader);

}  // namespace orvex

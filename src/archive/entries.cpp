/*
 * Walks the archive's record stream strictly forward, handing each record to the visitor with an
 * EntryBody over the same reader and one shared work buffer. A body must be used up to the end of
 * its stored CRC, because the next record starts right there. The consumed_ flag ties the two
 * sides together: a body method sets it, and the walk skips a body the visitor left untouched.
 * Failures travel back as the CommandError side of each result and end the walk.
 */
#include "archive/entries.h"

#include <algorithm>
#include <array>
#include <memory>

#include "util/bytes.h"
#include "util/crc32.h"
#include "util/fault.h"
#include "util/work_buffer.h"

namespace orvex {

namespace {

constexpr std::size_t ENTRY_WORK_BUFFER = work_buffer_size(262144);

}  // namespace

CommandResult<std::uint32_t> read_stored_crc(ArchiveReader& reader) {
  std::array<std::uint8_t, 4> b{};
  auto st = archive_read_exact(reader, b);
  if (!st) return to_command_error(std::move(st).error(), "Reading archive");
  return load_le32(b.data());
}

CommandResult<BodyCheck> EntryBody::decode(ByteSink& out, const DecodeWording& wording) {
  ORVEX_CHECK(!consumed_);
  // Set before the first read, so a body that failed halfway also counts as consumed and the walk
  // does not try to skip it from the wrong position.
  consumed_ = true;
  BodyCheck check;
  // Nothing is stored for a folder, not even a CRC. Both CRCs stay 0, so matches() is true.
  if (entry_.is_dir) return check;
  if (!entry_.filter) {
    ProgressState& progress = reader_.progress();
    std::uint64_t remaining = entry_.size;
    std::uint64_t since_poll = 0;
    while (remaining > 0) {
      // A read may return less than asked, so the loop counts down by what came. With a
      // 262144-byte buffer and full reads, 600000 bytes arrive as 262144, 262144 and 75712.
      const std::size_t want = std::size_t(std::min<std::uint64_t>(remaining, work_.size()));
      Result<std::size_t> got = reader_.read(work_.first(want));
      if (!got) return to_command_error(std::move(got).error(), "Reading archive");
      if (*got == 0) return command_error(ErrorClass::Damaged, wording.early_end);
      const ByteSpan piece(work_.data(), *got);
      check.computed_crc = crc32_update(check.computed_crc, piece);
      if (auto st = out.write(piece); !st) {
        // These two cases are settled in to_command_error before it looks at the context, so the
        // empty string never reaches a message.
        if (st.error().internal_fault || st.error().cancelled) return to_command_error(std::move(st).error(), "");
        return command_error(ErrorClass::Fatal, "Write error: " + st.error().text());
      }
      check.produced += *got;
      remaining -= *got;
      since_poll += *got;
      // Files shorter than CANCEL_POLL_BYTES never get here; for them the test before each record
      // in visit_entries has to do.
      if (since_poll >= CANCEL_POLL_BYTES) {
        since_poll = 0;
        if (progress.cancelled()) return cancelled_error();
      }
    }
  } else {
    // An empty decoder is accepted until a filtered entry is decoded, so a visitor that only skips
    // or scans can do without one.
    ORVEX_CHECK(filtered_ != nullptr);
    // The decoder must leave the reader just after the zero-length chunk, since the stored CRC is
    // read from there next.
    auto decoded = filtered_(reader_, entry_, out);
    if (!decoded) return to_command_error(std::move(decoded).error(), "Reading media data");
    check.computed_crc = decoded->crc;
    check.produced = decoded->produced;
    const std::string& message = decoded->end_damage;
    // Tested before the stored CRC is read, so a framing fault is reported in place of a CRC
    // mismatch. Both wordings are Damaged; UnderContext puts "Reading media data: " in front.
    if (!message.empty()) {
      if (wording.end_checks == EndCheckReport::UnderContext)
        return to_command_error(io_error(IoErrorKind::InvalidData, message), "Reading media data");
      return command_error(ErrorClass::Damaged, message);
    }
  }
  auto stored = read_stored_crc(reader_);
  if (auto* e = std::get_if<CommandError>(&stored)) return std::move(*e);
  // A mismatch is no error here: the caller has to ask matches().
  check.stored_crc = std::get<std::uint32_t>(stored);
  return check;
}

std::optional<CommandError> EntryBody::skip() {
  ORVEX_CHECK(!consumed_);
  consumed_ = true;
  if (entry_.is_dir) return std::nullopt;
  return skip_entry_data(reader_, entry_, work_);
}

CommandResult<BodyCheck> EntryBody::scan() {
  ORVEX_CHECK(!consumed_);
  consumed_ = true;
  BodyCheck check;
  if (entry_.is_dir) return check;
  if (!entry_.filter) {
    auto computed = crc_entry_data(reader_, entry_.size, work_);
    if (auto* e = std::get_if<CommandError>(&computed)) return std::move(*e);
    check.computed_crc = std::get<std::uint32_t>(computed);
    check.produced = entry_.size;
  } else {
    // Only the framing is walked, so produced stays 0 for a filtered entry.
    MediaStreamState state;
    auto skipped = skip_media_stream(reader_, state);
    if (!skipped) return to_command_error(std::move(skipped).error(), "Reading archive");
  }
  auto stored = read_stored_crc(reader_);
  if (auto* e = std::get_if<CommandError>(&stored)) return std::move(*e);
  check.stored_crc = std::get<std::uint32_t>(stored);
  // Makes matches() true although the content was not checked.
  if (entry_.filter) check.computed_crc = check.stored_crc;
  return check;
}

CommandResult<std::uint32_t> EntryBody::copy_chunks(ByteSink& out) {
  ORVEX_CHECK(!consumed_ && entry_.filter);
  consumed_ = true;
  ProgressState& progress = reader_.progress();
  for (;;) {
    std::array<std::uint8_t, 4> len_bytes{};
    if (auto st = archive_read_exact(reader_, len_bytes); !st)
      return to_command_error(std::move(st).error(), "Reading archive");
    // The length goes out before its bytes, and the zero length goes out before the loop ends, so
    // the copy keeps complete framing. The CRC is left for the caller to write.
    if (auto st = out.write(len_bytes); !st) return to_command_error(std::move(st).error(), "Write error");
    std::uint64_t left = load_le32(len_bytes.data());
    if (left == 0) break;
    while (left > 0) {
      const std::size_t want = std::size_t(std::min<std::uint64_t>(left, work_.size()));
      Result<std::size_t> got = reader_.read(work_.first(want));
      if (!got) return to_command_error(std::move(got).error(), "Reading archive");
      if (*got == 0) return command_error(ErrorClass::Damaged, "Unexpected end of archive (file truncated?)");
      if (auto st = out.write(ByteSpan(work_.data(), *got)); !st)
        return command_error(ErrorClass::Fatal, "Write error: " + st.error().text());
      left -= *got;
    }
    if (progress.cancelled()) return cancelled_error();
  }
  return read_stored_crc(reader_);
}

std::optional<CommandError> VisitOutcome::count_error() const {
  // After a stop the end record was not read and end_count is still 0, so comparing it would
  // report a mismatch that does not exist.
  if (stopped || end_count == records) return std::nullopt;
  return command_error(ErrorClass::Damaged, "Entry count mismatch: the archive is damaged.");
}

CommandResult<VisitOutcome> visit_entries(ArchiveReader& reader, const FilteredBodyDecoder& filtered,
                                          const EntryVisitor& visitor) {
  // Allocated once for the whole walk and left uninitialised; a visitor must not keep a view of it
  // from one entry to the next.
  auto work = std::make_unique_for_overwrite<std::uint8_t[]>(ENTRY_WORK_BUFFER);
  const MutableByteSpan work_span(work.get(), ENTRY_WORK_BUFFER);
  ProgressState& progress = reader.progress();
  VisitOutcome outcome;
  for (;;) {
    if (progress.cancelled()) return cancelled_error();
    RecordResult rec = read_entry_record(reader);
    if (auto* e = std::get_if<CommandError>(&rec)) return std::move(*e);
    if (auto* end = std::get_if<EndRecord>(&rec)) {
      outcome.end_count = end->count;
      break;
    }
    const EntryRecord& entry = std::get<EntryRecord>(rec);
    // Counted before the visitor runs, so the entry at which it stops is included.
    ++outcome.records;
    EntryBody body(reader, entry, filtered, work_span);
    auto step = visitor(entry, body);
    if (auto* e = std::get_if<CommandError>(&step)) return std::move(*e);
    // The next record can only be reached by reading past this body. This happens even when the
    // visitor asked to stop, so damage in the skipped body still turns into an error.
    if (!body.consumed()) {
      if (auto e = body.skip()) return std::move(*e);
    }
    progress.entries_done.fetch_add(1, std::memory_order_relaxed);
    if (std::get<VisitStep>(step) == VisitStep::Stop) {
      outcome.stopped = true;
      return outcome;
    }
  }
  // Reached only through the end record. The count is not compared here; callers that care use
  // count_error().
  if (auto e = verify_archive_end(reader)) return std::move(*e);
  return outcome;
}

}  // namespace orvex

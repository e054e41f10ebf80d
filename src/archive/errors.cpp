/*
 * Turns I/O errors into the command errors shown to the user, and keeps a job's progress counters.
 * For an add, the writer's notes and the compressor's byte counts arrive separately under one
 * mutex, and each arrival runs publish(), which works out how much input is really compressed.
 * bytes_done is stored from there only when it grows.
 */
#include "archive/errors.h"

namespace orvex {

ProgressState PROGRESS;

void ProgressState::reset() {
  begin(JobPhase::Idle);
  cancel.store(0, std::memory_order_relaxed);
}

void ProgressState::begin(JobPhase first) {
  bytes_done.store(0, std::memory_order_relaxed);
  bytes_total.store(0, std::memory_order_relaxed);
  entries_done.store(0, std::memory_order_relaxed);
  files_found.store(0, std::memory_order_relaxed);
  set_phase(first);
}

void CompressedInput::carried(std::uint64_t stream_end, std::uint64_t input_done) {
  std::lock_guard lock(mutex_);
  // A second note at the same position replaces the first, so queued notes have rising positions
  // as long as the writer reports them in stream order.
  if (!notes_.empty() && notes_.back().stream_end == stream_end) notes_.back().input_done = input_done;
  else notes_.push_back({stream_end, input_done});
  // A compressor that works inside write() has already taken these bytes.
  publish();
}

void CompressedInput::entries_end(std::uint64_t stream_end) {
  std::lock_guard lock(mutex_);
  entries_end_ = stream_end;
  publish();
}

void CompressedInput::consumed(std::uint64_t n) {
  std::lock_guard lock(mutex_);
  compressed_ += n;
  publish();
}

void CompressedInput::publish() {
  // Several notes may be passed at once; the last one becomes the base. Notes left over lie beyond
  // compressed_, which keeps the divisor below above zero.
  while (!notes_.empty() && notes_.front().stream_end <= compressed_) {
    reached_ = notes_.front();
    notes_.pop_front();
  }
  std::uint64_t done = reached_.input_done;
  if (!notes_.empty()) {
    // Part of the way to the next note: records, CRCs and filtered bodies
    // are not input bytes, so go by the share of the stretch.
    const Note& next = notes_.front();
    // With reached_ at 1000 stream and 800 input bytes, the next note at 3000 and 2400, and 1500
    // compressed, the share is 0.25 and done is 800 + 400 = 1200.
    const double share = double(compressed_ - reached_.stream_end) / double(next.stream_end - reached_.stream_end);
    done += std::uint64_t(share * double(next.input_done - reached_.input_done));
  }
  // A new or replaced note can lower the estimate; the display must not run backwards.
  if (done > published_) {
    published_ = done;
    progress_.bytes_done.store(done);
  }
  // After the count, so a reader that sees Finishing sees the full count.
  if (entries_end_ && compressed_ >= *entries_end_ && progress_.current_phase() == JobPhase::Compressing)
    progress_.phase.store(std::uint8_t(JobPhase::Finishing));
}

CommandError command_error(ErrorClass c, std::string message) { return CommandError{c, std::move(message)}; }

CommandError to_command_error(IoError error, const std::string& context) {
  // The flags come before the kind, so a cancel or a failed authentication is not reported as
  // ordinary damage.
  if (error.cancelled) return cancelled_error();
  if (error.internal_fault) return {ErrorClass::Fatal, "internal error: " + error.text()};
  if (error.auth_failed)
    return {ErrorClass::WrongPassword, "Wrong password, or the archive is damaged / has been tampered with."};
  if (error.kind == IoErrorKind::UnexpectedEof)
    return {ErrorClass::Damaged, context + ": unexpected end of archive (file truncated?)"};
  // The context's wording picks the class: the same error under "Write error" falls through to
  // Fatal.
  if (error.kind == IoErrorKind::Other && (context.starts_with("Reading") || context.starts_with("Verifying")))
    return {ErrorClass::Damaged, "Archive is damaged: " + error.text()};
  if (error.kind == IoErrorKind::InvalidData) return {ErrorClass::Damaged, context + ": " + error.text()};
  return {ErrorClass::Fatal, context + ": " + error.text()};
}

CommandError quote_name_error(IoError error, const std::string& path) {
  // The leading quote keeps a path such as "Reading.txt" from matching the "Reading" test.
  return to_command_error(std::move(error), "'" + path + "'");
}

CommandError report_create_error(const std::string& path, const IoError& error) {
  return {ErrorClass::Fatal, "Cannot create '" + path + "': " + error.text()};
}

CommandError cancelled_error() { return {ErrorClass::Fatal, "Cancelled."}; }

}  // namespace orvex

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

CommandError command_error(ErrorClass c, std::string message) { return CommandError{c, std::move(message)}; }

CommandError to_command_error(IoError error, const std::string& context) {
  if (error.cancelled) return cancelled_error();
  if (error.internal_fault) return {ErrorClass::Fatal, "internal error: " + error.text()};
  if (error.auth_failed)
    return {ErrorClass::WrongPassword, "Wrong password, or the archive is damaged / has been tampered with."};
  if (error.kind == IoErrorKind::UnexpectedEof)
    return {ErrorClass::Damaged, context + ": unexpected end of archive (file truncated?)"};
  if (error.kind == IoErrorKind::Other && (context.starts_with("Reading") || context.starts_with("Verifying")))
    return {ErrorClass::Damaged, "Archive is damaged: " + error.text()};
  if (error.kind == IoErrorKind::InvalidData) return {ErrorClass::Damaged, context + ": " + error.text()};
  return {ErrorClass::Fatal, context + ": " + error.text()};
}

CommandError quote_name_error(IoError error, const std::string& path) {
  return to_command_error(std::move(error), "'" + path + "'");
}

CommandError report_create_error(const std::string& path, const IoError& error) {
  return {ErrorClass::Fatal, "Cannot create '" + path + "': " + error.text()};
}

CommandError cancelled_error() { return {ErrorClass::Fatal, "Cancelled."}; }

}  // namespace orvex

#include "archive/errors.h"

namespace orvex {

ProgressState PROGRESS;

CommandError command_error(ErrorClass c, std::string message) { return CommandError{c, std::move(message)}; }

CommandError to_command_error(IoError error, const std::string& context) {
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

/*
 * Builds IoError values and turns them into display text. The factories set the kind together with
 * the flag or code that tells special cases apart, and text() checks those before it falls back to
 * the message or the kind's description.
 */
#include "util/io_error.h"

#include <cstring>

namespace orvex {

const char* io_error_kind_description(IoErrorKind kind) {
  switch (kind) {
    case IoErrorKind::InvalidData: return "invalid data";
    case IoErrorKind::InvalidInput: return "invalid input parameter";
    case IoErrorKind::UnexpectedEof: return "unexpected end of file";
    case IoErrorKind::Other: return "other error";
    case IoErrorKind::WriteZero: return "write zero";
    case IoErrorKind::Interrupted: return "operation interrupted";
    case IoErrorKind::BrokenPipe: return "broken pipe";
    case IoErrorKind::NotFound: return "entity not found";
    case IoErrorKind::PermissionDenied: return "permission denied";
    case IoErrorKind::AlreadyExists: return "entity already exists";
    case IoErrorKind::Os: return "operating-system error";
  }
  // Reached only by a value outside the enumerators, since the switch has no default.
  return "other error";
}

std::string IoError::text() const {
  // Comes first because auth_failed_error leaves the message empty and its kind would otherwise
  // show as "invalid data".
  if (auth_failed) return "authentication failed";
  // With code 2 and the message "x" the result is "x (os error 2)"; code 0 means no suffix.
  if (os_code != 0) {
    std::string out = message.empty() ? std::string(io_error_kind_description(kind)) : message;
    out += " (os error ";
    out += std::to_string(os_code);
    out += ')';
    return out;
  }
  if (message.empty()) return io_error_kind_description(kind);
  return message;
}

IoError io_error(IoErrorKind kind, std::string message) {
  IoError e;
  e.kind = kind;
  e.message = std::move(message);
  return e;
}

IoError os_error(int errno_value) {
  IoError e;
  switch (errno_value) {
    case ENOENT: e.kind = IoErrorKind::NotFound; break;
    case EACCES:
    case EPERM: e.kind = IoErrorKind::PermissionDenied; break;
    case EEXIST: e.kind = IoErrorKind::AlreadyExists; break;
    case EINTR: e.kind = IoErrorKind::Interrupted; break;
    case EPIPE: e.kind = IoErrorKind::BrokenPipe; break;
    // The kind is coarse here, but os_code below still keeps the exact number.
    default: e.kind = IoErrorKind::Os; break;
  }
  char buf[256];
#ifdef _WIN32
  // The C runtime's errno texts (the Windows errors have their own, from the platform layer).
  if (strerror_s(buf, sizeof buf, errno_value) != 0) buf[0] = '\0';
  const char* s = buf;
#else
  // GNU strerror_r returns the text, which may or may not be in buf.
  const char* s = strerror_r(errno_value, buf, sizeof buf);
#endif
  // Copies the text into the string, as s may point into buf, which ends with this function.
  e.message = s;
  e.os_code = errno_value;
  return e;
}

// Shares the kind Other with cancelled_io_error, so callers must test the flags, not the kind, to
// tell the two apart.
IoError internal_fault_error(std::string what) {
  IoError e = io_error(IoErrorKind::Other, std::move(what));
  e.internal_fault = true;
  return e;
}

IoError cancelled_io_error() {
  IoError e = io_error(IoErrorKind::Other, "cancelled");
  e.cancelled = true;
  return e;
}

IoError auth_failed_error() {
  IoError e;
  e.kind = IoErrorKind::InvalidData;
  e.auth_failed = true;
  return e;
}

}  // namespace orvex

// I/O errors as values: every layer below the commands reports failure as an
// IoError (a kind plus an English message, or the authentication-failure
// payload). Only the command boundary turns one into a CommandError.
// Nothing here allocates more than the message; no global state.
#pragma once

#include <cstdint>
#include <string>

#include "util/expected.h"
#include <utility>
#include <variant>

namespace orvex {

enum class IoErrorKind : std::uint8_t {
  InvalidData,
  InvalidInput,
  UnexpectedEof,
  Other,
  WriteZero,
  Interrupted,
  BrokenPipe,
  NotFound,
  PermissionDenied,
  AlreadyExists,
  Os,  // any other operating-system error; os_code holds errno
};

struct IoError {
  IoErrorKind kind = IoErrorKind::Other;
  std::string message;   // empty: the kind's description is shown
  int os_code = 0;       // non-zero for errors that came from the operating system
  bool auth_failed = false;  // the AuthFailed payload: recognised by this flag, never by text
  // A broken invariant or exhausted memory on a helper thread, carried to the
  // thread that reports it: shown as an internal error, never as damage.
  bool internal_fault = false;
  // The job's cancel flag was found set inside a layer (reading the archive file).
  bool cancelled = false;

  // The display text: the message, the kind's description when there is none,
  // or "{description} (os error {code})" for operating-system errors.
  std::string text() const;
};

IoError io_error(IoErrorKind kind, std::string message);
// An operating-system error from an errno value, with the system's description.
IoError os_error(int errno_value);
// The InvalidData error that carries the AuthFailed payload.
IoError auth_failed_error();
// A fault caught on a helper thread (Other, internal_fault set).
IoError internal_fault_error(std::string what);
// The layers' way of saying the job was cancelled (Other, cancelled set).
IoError cancelled_io_error();
// The description of a kind, used when an error has no message ("unexpected end of file").
const char* io_error_kind_description(IoErrorKind kind);

// Result<T>: a value or an IoError; Status: success or an IoError.
template <class T>
using Result = Expected<T, IoError>;

using Status = Result<void>;

}  // namespace orvex

// Propagate a failed Status or Result from the enclosing function.
#define ORVEX_TRY(expr)                                  \
  do {                                                   \
    auto orvex_try_result_ = (expr);                     \
    if (!orvex_try_result_) return std::move(orvex_try_result_).error(); \
  } while (0)

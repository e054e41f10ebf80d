// Errors of the Deflate reconstruction: every failure inside the component is
// one heap record (DeftraceErrorInternal) travelling as a value. Each place that
// hands an error on may append a "\n at file:line:column" context line.
// Broken invariants are not errors: they throw InternalFault (util/fault.h).
#pragma once

#include <cstdint>
#include <memory>
#if __has_builtin(__builtin_source_location)
#include <source_location>
#endif
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "util/expected.h"
#include "util/io_error.h"

namespace orvex::deftrace {

// A place in the source that hands an error on. Built from the compiler's
// builtins where std::source_location is not available (clang 14 with libstdc++ 12).
struct ErrorLocation {
  const char* file = "";
  unsigned line = 0;
  unsigned column = 0;

#if __has_builtin(__builtin_source_location)
  static constexpr ErrorLocation current(std::source_location l = std::source_location::current()) {
    return ErrorLocation{l.file_name(), static_cast<unsigned>(l.line()), static_cast<unsigned>(l.column())};
  }
#else
  static constexpr ErrorLocation current(const char* file = __builtin_FILE(), unsigned line = __builtin_LINE(),
                                         unsigned column = __builtin_COLUMN()) {
    return ErrorLocation{file, line, column};
  }
#endif
};

// The kinds of failure. The numbers are part of the component's interface
// (diagnostics show the names); value 13 does not exist.
enum class ExitCode : std::uint8_t {
  ReadDeflate = 1,
  InvalidPredictionData = 2,
  AnalyzeFailed = 3,
  RecompressFailed = 4,
  RoundtripMismatch = 5,
  ReadBlock = 6,
  PredictBlock = 7,
  PredictTree = 8,
  RecreateBlock = 9,
  RecreateTree = 10,
  EncodeBlock = 11,
  InvalidCompressedWrapper = 12,
  ZstdError = 14,
  InvalidParameterHeader = 15,
  ShortRead = 16,
  OsError = 17,
  GeneralFailure = 18,
  InvalidIDat = 19,
  MatchNotFound = 20,
  InvalidDeflate = 21,
  NoCompressionCandidates = 22,
  InvalidParameter = 23,
  AssertionFailure = 24,
  NonZeroPadding = 25,
  PredictionFailure = 26,
  PlainTextLimit = 27,
  WebPDecodeError = 28,
  OutOfMemory = 29,
};

// The name a diagnostic prints for a code ("NonZeroPadding"); "Unknown" for values
// outside the table.
const char* exit_code_name(ExitCode code);

struct DeftraceErrorInternal {
  ExitCode exit_code;
  std::string message;
};

// Always held through an owning pointer.
using DeftraceError = std::unique_ptr<DeftraceErrorInternal>;

DeftraceError new_deftrace_error(ExitCode code, std::string_view message);
void add_error_context(DeftraceErrorInternal& error,
                       ErrorLocation location = ErrorLocation::current());
DeftraceError make_error_with_context(ExitCode code, std::string_view message,
                                      ErrorLocation location = ErrorLocation::current());
DeftraceError deftrace_error_from_io(const IoError& error,
                                     ErrorLocation location = ErrorLocation::current());

// Diagnostic text: DeftraceErrorInternal { exit_code: Name, message: "..." } with
// the message quoted and escaped; the multi-line variant puts one field per line.
std::string deftrace_error_debug(const DeftraceErrorInternal& error);
std::string deftrace_error_debug_multiline(const DeftraceErrorInternal& error);
// The message quoted with backslash escapes for quotes, backslashes and control characters.
std::string quote_debug_string(std::string_view text);

// A value or a DeftraceError; error() shows the error it points to.
template <class T>
using DtResult = Expected<T, DeftraceError>;

using DtStatus = DtResult<void>;

}  // namespace orvex::deftrace

namespace orvex {
template <>
struct ErrorView<deftrace::DeftraceError> {
  static const deftrace::DeftraceErrorInternal& view(const deftrace::DeftraceError& e) { return *e; }
};
}  // namespace orvex

// Passes a failed DtResult on unchanged.
#define ORVEX_DT_TRY(expr)                                   \
  do {                                                       \
    auto orvex_dt_result_ = (expr);                          \
    if (!orvex_dt_result_) return orvex_dt_result_.take_error(); \
  } while (0)

// Passes a failed DtResult on with this place's context line.
#define ORVEX_DT_TRY_CTX(expr)                                          \
  do {                                                                  \
    auto orvex_dt_result_ = (expr);                                     \
    if (!orvex_dt_result_) {                                            \
      auto orvex_dt_error_ = orvex_dt_result_.take_error();             \
      ::orvex::deftrace::add_error_context(*orvex_dt_error_);           \
      return orvex_dt_error_;                                           \
    }                                                                   \
  } while (0)

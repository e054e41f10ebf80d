/*
 * Creates the component's error records and turns them into diagnostic text.
 * make_error_with_context builds a record and appends the place that raised it, and
 * add_error_context adds one more line whenever a place hands the error on, so the message grows
 * from the origin outwards. deftrace_error_from_io enters the same path from an I/O error. The
 * debug functions only read a record, joining exit_code_name with the message escaped by
 * quote_debug_string.
 */
#include "deftrace/deftrace_error.h"

#include <fmt/format.h>

namespace orvex::deftrace {

const char* exit_code_name(ExitCode code) {
  // There is no default label, so a compiler can warn when a new ExitCode has no name here; a
  // value outside the enumerators, such as 13, falls through to the final return.
  switch (code) {
    case ExitCode::ReadDeflate: return "ReadDeflate";
    case ExitCode::InvalidPredictionData: return "InvalidPredictionData";
    case ExitCode::AnalyzeFailed: return "AnalyzeFailed";
    case ExitCode::RecompressFailed: return "RecompressFailed";
    case ExitCode::RoundtripMismatch: return "RoundtripMismatch";
    case ExitCode::ReadBlock: return "ReadBlock";
    case ExitCode::PredictBlock: return "PredictBlock";
    case ExitCode::PredictTree: return "PredictTree";
    case ExitCode::RecreateBlock: return "RecreateBlock";
    case ExitCode::RecreateTree: return "RecreateTree";
    case ExitCode::EncodeBlock: return "EncodeBlock";
    case ExitCode::InvalidCompressedWrapper: return "InvalidCompressedWrapper";
    case ExitCode::ZstdError: return "ZstdError";
    case ExitCode::InvalidParameterHeader: return "InvalidParameterHeader";
    case ExitCode::ShortRead: return "ShortRead";
    case ExitCode::OsError: return "OsError";
    case ExitCode::GeneralFailure: return "GeneralFailure";
    case ExitCode::InvalidIDat: return "InvalidIDat";
    case ExitCode::MatchNotFound: return "MatchNotFound";
    case ExitCode::InvalidDeflate: return "InvalidDeflate";
    case ExitCode::NoCompressionCandidates: return "NoCompressionCandidates";
    case ExitCode::InvalidParameter: return "InvalidParameter";
    case ExitCode::AssertionFailure: return "AssertionFailure";
    case ExitCode::NonZeroPadding: return "NonZeroPadding";
    case ExitCode::PredictionFailure: return "PredictionFailure";
    case ExitCode::PlainTextLimit: return "PlainTextLimit";
    case ExitCode::WebPDecodeError: return "WebPDecodeError";
    case ExitCode::OutOfMemory: return "OutOfMemory";
  }
  return "Unknown";
}

DeftraceError new_deftrace_error(ExitCode code, std::string_view message) {
  return std::make_unique<DeftraceErrorInternal>(DeftraceErrorInternal{code, std::string(message)});
}

void add_error_context(DeftraceErrorInternal& error, ErrorLocation location) {
  error.message += fmt::format("\n at {}:{}:{}", location.file, location.line, location.column);
}

DeftraceError make_error_with_context(ExitCode code, std::string_view message, ErrorLocation location) {
  DeftraceError error = new_deftrace_error(code, message);
  add_error_context(*error, location);
  return error;
}

DeftraceError deftrace_error_from_io(const IoError& error, ErrorLocation location) {
  // Input that ended early keeps a code of its own; every other I/O kind becomes OsError, with the
  // detail left to error.text().
  const ExitCode code = error.kind == IoErrorKind::UnexpectedEof ? ExitCode::ShortRead : ExitCode::OsError;
  return make_error_with_context(code, error.text(), location);
}

std::string quote_debug_string(std::string_view text) {
  std::string out = "\"";
  // The bytes must be unsigned: as negative signed chars, those from 0x80 up would pass the c <
  // 0x20 test and be escaped, whereas here UTF-8 text is copied byte for byte.
  for (unsigned char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += fmt::format("\\u{{{:x}}}", c);
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

std::string deftrace_error_debug(const DeftraceErrorInternal& error) {
  return fmt::format("DeftraceErrorInternal {{ exit_code: {}, message: {} }}", exit_code_name(error.exit_code),
                     quote_debug_string(error.message));
}

std::string deftrace_error_debug_multiline(const DeftraceErrorInternal& error) {
  return fmt::format("DeftraceErrorInternal {{\n    exit_code: {},\n    message: {},\n}}",
                     exit_code_name(error.exit_code), quote_debug_string(error.message));
}

}  // namespace orvex::deftrace

// Command errors and progress. A CommandError is the one failure value that a
// command returns: an ErrorClass (which decides the exit code) and an English
// message shown as it is. to_command_error is the single place where an I/O
// error from the layers becomes a CommandError.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <variant>

#include "archive/progress.h"
#include "util/io_error.h"

namespace orvex {

enum class ErrorClass : std::uint8_t { Usage = 0, Fatal = 1, Damaged = 2, WrongPassword = 3, NothingMatched = 4 };

// Indexed by ErrorClass.
inline constexpr std::array<std::uint8_t, 5> EXIT_CODES = {7, 2, 3, 11, 10};
static_assert(EXIT_CODES.size() == std::size_t(ErrorClass::NothingMatched) + 1);

inline int exit_code_of(ErrorClass c) { return EXIT_CODES[std::size_t(c)]; }

struct CommandError {
  ErrorClass error_class = ErrorClass::Fatal;
  std::string message;
};

CommandError command_error(ErrorClass c, std::string message);

// The rules, first match wins: AuthFailed -> WrongPassword; UnexpectedEof ->
// Damaged "{context}: unexpected end of archive (file truncated?)"; Other under a
// context starting "Reading" or "Verifying" -> Damaged "Archive is damaged: {text}";
// InvalidData -> Damaged "{context}: {text}"; anything else -> Fatal "{context}: {text}".
CommandError to_command_error(IoError error, const std::string& context);
// The context "'{path}'" for failures on an input file.
CommandError quote_name_error(IoError error, const std::string& path);
// Fatal "Cannot create '{path}': {text}".
CommandError report_create_error(const std::string& path, const IoError& error);
// Fatal "Cancelled."
CommandError cancelled_error();

// A command's outcome: an exit code of success (0, or 1 when files were skipped)
// or a CommandError.
template <class T>
using CommandResult = std::variant<T, CommandError>;

}  // namespace orvex

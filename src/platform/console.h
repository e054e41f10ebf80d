// The console: terminal checks, standard streams and password prompts.
// Writes repeat themselves when a signal interrupts them.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

#include "util/io_error.h"

namespace orvex::platform {

bool stdin_is_terminal();
bool stderr_is_terminal();

// Writes to standard output / standard error unbuffered by the C++ layer.
Status write_stdout(std::string_view text);
Status write_stderr(std::string_view text);

// Prints prompt on standard error and reads one line from the terminal with echo
// off (from standard input as it is when it is not a terminal). The line, without
// its end of line, goes into out, which never grows: the caller owns and wipes it.
// Returns the length; more bytes than out holds is InvalidInput "password is too long".
// End of input before any byte gives UnexpectedEof. A cancel signal (see
// signals.h) during the wait gives cancelled_io_error, with echo restored.
Result<std::size_t> read_secret_line(std::string_view prompt, std::span<char> out);

// Reads one line (with echo) from standard input, for questions; UnexpectedEof
// at end, cancelled_io_error when a cancel signal ends the wait.
Result<std::string> read_line();

}  // namespace orvex::platform

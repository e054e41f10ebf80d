// The question whether an existing file may be replaced, asked on a terminal
// only: with standard input redirected there is no answer, so scripts and pipes
// never wait for one.
#pragma once

#include <optional>
#include <string_view>

#include "cli/console_port.h"

namespace orvex {

// Prints "{question} [Y]es, [N]o, [A]ll, [S]kip all: " on standard error and
// reads the answer: 'y', 'n', 'a' or 's' (yes/no/all/skip in any case, blanks
// around ignored; an empty line is 'n'; anything else asks again). No answer
// (std::nullopt) when standard input is not a terminal, at end of input, on a
// read error or on a line that is not valid UTF-8; callers treat that as a
// refusal.
std::optional<char> ask_overwrite(std::string_view question, ConsolePort& console = system_console());

// The answer for one typed line: nullopt when the line is not an answer.
std::optional<char> parse_overwrite_answer(std::string_view line);

}  // namespace orvex

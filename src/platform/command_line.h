// Windows command lines: the splitting of a whole command line into the
// program's name and its arguments, and its inverse, the quoting of an
// argument vector into a command line that splits back into the same words.
// Pure text functions, the same on every system so that they are tested
// everywhere; only the Windows entry points and child processes use them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex::platform {

// Splits a UTF-16 command line by the Windows convention: the program's name
// runs to the first blank outside double quotes (a quote there only toggles
// quoting, no backslash rule); the arguments after it follow the backslash and
// double-quote rules, with "" inside quotes giving one literal quote. The
// program's name is the first element; an empty line gives none.
std::vector<std::u16string> split_command_line(std::u16string_view line);

// The command line that split_command_line turns back into argv exactly
// (argv[0] is written in double quotes, so it must hold none).
std::u16string quote_command_line(const std::vector<std::u16string>& argv);

// The arguments after the program's name of the running process: on Windows
// the process's own command line split as above and turned into UTF-8 text
// (see utf16_to_utf8); elsewhere argv[1..] as given.
std::vector<std::string> process_arguments(int argc, char** argv);

// UTF-16 to UTF-8. A lone surrogate (a Windows file name may hold one) is
// written in its three-byte form, which no UTF-8 check accepts as text, and
// which utf8_to_utf16 turns back into the same unit; so such a name is still
// found, but never taken for text.
std::string utf16_to_utf8(std::u16string_view text);
// UTF-8 to UTF-16; any other invalid byte becomes U+FFFD.
std::u16string utf8_to_utf16(std::string_view text);

}  // namespace orvex::platform

// Entry names and paths are outside input: before one is printed on the console,
// control characters are shown as escapes so a name cannot move the cursor,
// change the terminal's state or forge a line of output.
#pragma once

#include <string>
#include <string_view>

namespace orvex {

// The name as it is, except: C0 controls (U+0000..U+001F) and DEL as "\x1b"
// style escapes (two lower-case hex digits), C1 controls (U+0080..U+009F) as
// "\u0085" style escapes (four digits), and bytes that are not valid UTF-8 as
// "\xff" style escapes. Everything else, '\' included, is unchanged.
std::string display_name(std::string_view name);

}  // namespace orvex

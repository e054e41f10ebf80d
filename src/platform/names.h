// Which names the file system can create. Extraction refuses what is unsafe
// everywhere (".." and the like) itself; this is only the file system's own
// rule for one component of a path, so a name that the system here allows is
// restored as it was stored. The names in an archive are never changed.
#pragma once

#include <string_view>

namespace orvex::platform {

// Whether one component of a path (no separator in it, valid UTF-8) is a name
// this system's file system accepts. Linux refuses only the NUL byte.
bool file_system_accepts_name(std::string_view part);

// The Windows file system's rule, the same on every system so that it can be
// tested here: no C0 or C1 control character, none of * : < > ? | and the
// double quote, no ' ' or '.' at the end, and no device name (CON, PRN, AUX,
// NUL, COM1-COM9, LPT1-LPT9 before the first '.', in any letter case).
bool windows_accepts_name(std::string_view part);

}  // namespace orvex::platform

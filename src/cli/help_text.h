// The fixed texts orvex prints about itself: the full help, the version line and
// the short usage shown when no window can be opened. All go to standard output.
#pragma once

#include <string>

namespace orvex {

extern const char* const VERSION_TEXT;  // "1.5.6"

std::string help_text();     // starts with an empty line, ends with a line feed
std::string version_line();  // "orvex 1.5.6\n"
std::string short_usage();   // six lines, each ending with a line feed

}  // namespace orvex

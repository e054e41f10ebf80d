// The fixed texts orvex prints about itself: the full help, the version line and
// the short usage shown when no window can be opened. All go to standard output.
#pragma once

#include <string>

namespace orvex {

std::string help_text();     // starts with an empty line, ends with a line feed
std::string version_line();  // "orvex <version>\n" (util/version.h)
std::string short_usage();   // six lines, each ending with a line feed

}  // namespace orvex

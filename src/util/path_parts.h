// The parts of a '/'-separated path, for the commands' stored names and the
// file managers' paths alike.
#pragma once

#include <string>
#include <vector>

namespace orvex {

// The parts of a path between its '/' separators, empty ones left out.
std::vector<std::string> slash_separated_parts(const std::string& path);

}  // namespace orvex

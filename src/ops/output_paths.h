// Safe output paths for extraction.
//
// Entry names come from archives, which are outside input: a name never selects a
// path outside the destination (no "..", no absolute or drive names, no folder on
// the way that is a symbolic link), and a name is shown with its control
// characters escaped. Pure functions apart from the file-system look-ups.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "util/path_parts.h"

namespace orvex {

// The validated parts of a stored name, or the reason why it is unsafe.
using SafeName = std::variant<std::vector<std::string>, std::string>;
SafeName split_safe_name(const std::string& stored_name);

// Walks destination/components[0]/... (the last one included) and refuses any
// existing prefix that is a symbolic link: "'{prefix}' is a symbolic link".
// The destination itself is the user's choice and is not examined.
std::optional<std::string> check_path_components(const std::string& destination,
                                                 const std::vector<std::string>& components);

// "report (1).txt", "report (2).txt", ... beside path: the first name at which
// nothing exists; path itself when all 9999 are taken.
std::string find_free_output_name(const std::string& path);

// Seconds since 1970 to the 100-nanosecond FILETIME count of the archive's
// Windows heritage; defined for 0 to 910692730085 seconds.
std::uint64_t unix_secs_to_filetime(std::int64_t secs);

}  // namespace orvex

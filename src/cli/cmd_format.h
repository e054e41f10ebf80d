// Small text pieces shared by the console commands: list columns, dates, and
// the safe display form of names read from an archive.
#pragma once

#include <cstdint>
#include <string>

namespace orvex {

// "drwxr-xr-x" / "-rw-r--r--" from the folder flag and the nine low mode bits.
std::string format_attributes(bool is_dir, std::uint32_t mode);
// "YYYY-MM-DD HH:MM" in UTC; times before 1970 fall on the right earlier day.
std::string format_utc_date(std::int64_t unix_secs);

}  // namespace orvex

// Small text pieces shared by the console commands: list columns, dates, and
// the safe display form of names read from an archive.
#pragma once

#include <cstdint>
#include <string>

#include "util/date.h"  // format_utc_date, for the listings

namespace orvex {

// "drwxr-xr-x" / "-rw-r--r--" from the folder flag and the nine low mode bits.
std::string format_attributes(bool is_dir, std::uint32_t mode);

}  // namespace orvex

// Dates as both programs print them: the console's listings in UTC, the
// browser's columns after its local offset.
#pragma once

#include <cstdint>
#include <string>

namespace orvex {

// "YYYY-MM-DD HH:MM" in UTC; times before 1970 fall on the right earlier day.
std::string format_utc_date(std::int64_t unix_secs);

}  // namespace orvex

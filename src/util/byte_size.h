// Byte counts as text for the console summaries: "1023 B", "1.2 KiB", ... "TiB".
#pragma once

#include <cstdint>
#include <string>

namespace orvex {

std::string format_byte_size(std::uint64_t bytes);

}  // namespace orvex

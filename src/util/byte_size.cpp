#include "util/byte_size.h"

#include <fmt/format.h>

namespace orvex {

std::string format_byte_size(std::uint64_t bytes) {
  if (bytes < 1024) return fmt::format("{} B", bytes);
  static const char* const UNITS[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = double(bytes) / 1024.0;
  int unit = 0;
  while (value >= 1024.0 && unit < 3) {
    value /= 1024.0;
    ++unit;
  }
  // fmt rounds the exact binary value to nearest, ties to even: 1280 B is 1.25 KiB -> "1.2".
  return fmt::format("{:.1f} {}", value, UNITS[unit]);
}

}  // namespace orvex

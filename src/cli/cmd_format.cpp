#include "cli/cmd_format.h"

namespace orvex {

std::string format_attributes(bool is_dir, std::uint32_t mode) {
  std::string out(10, '-');
  if (is_dir) out[0] = 'd';
  static constexpr char LETTERS[3] = {'r', 'w', 'x'};
  for (int bit = 8; bit >= 0; --bit) {
    // Bit 8 lands at index 1 and bit 0 at index 9, so mode 0644 gives -rw-r--r--.
    if (mode & (1u << bit)) out[std::size_t(9 - bit)] = LETTERS[(8 - bit) % 3];
  }
  return out;
}

}  // namespace orvex

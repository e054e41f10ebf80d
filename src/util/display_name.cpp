/*
 * Walks the name once, copying printable text and replacing controls and malformed bytes with
 * escapes, so the result can be longer than the input.
 */
#include "util/display_name.h"

#include <fmt/format.h>

#include <cstdint>

#include "util/utf8.h"

namespace orvex {

std::string display_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  std::size_t i = 0;
  while (i < name.size()) {
    auto b = std::uint8_t(name[i]);
    if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02x}", b);
      ++i;
      continue;
    }
    if (b < 0x80) {
      out.push_back(char(b));
      ++i;
      continue;
    }
    char32_t cp = 0;
    const std::size_t len = utf8_sequence_at(name, i, cp);
    const bool ok = len != 0;
    if (!ok) {
      // Only one byte is consumed, so decoding resumes at the very next one.
      out += fmt::format("\\x{:02x}", b);
      ++i;
    } else if (cp >= 0x80 && cp <= 0x9F) {
      out += fmt::format("\\u{:04x}", std::uint32_t(cp));
      i += len;
    } else {
      out.append(name.substr(i, len));
      i += len;
    }
  }
  return out;
}

}  // namespace orvex

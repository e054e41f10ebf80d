#include "util/display_name.h"

#include <fmt/format.h>

#include <cstdint>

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
    std::size_t len = 0;
    char32_t cp = 0, min = 0;
    if (b >= 0xC2 && b <= 0xDF) len = 2, cp = b & 0x1F, min = 0x80;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0F, min = 0x800;
    else if (b >= 0xF0 && b <= 0xF4) len = 4, cp = b & 0x07, min = 0x10000;
    bool ok = len != 0 && i + len <= name.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      auto c = std::uint8_t(name[i + k]);
      if ((c & 0xC0) != 0x80) ok = false;
      cp = (cp << 6) | (c & 0x3F);
    }
    if (ok && (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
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

#include "util/utf8.h"

namespace orvex {
namespace {

// Length of the well-formed sequence at s[i] with its code point, or 0 when the
// bytes there are not one (continuation byte, overlong form, surrogate, above
// U+10FFFF, or cut off by the end).
std::size_t sequence_at(std::span<const std::uint8_t> s, std::size_t i, char32_t& cp) {
  const std::uint8_t c = s[i];
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  std::size_t len;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
    cp = c & 0x1F;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    cp = c & 0x0F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    cp = c & 0x07;
  } else {
    return 0;  // continuation byte, overlong lead (C0, C1) or above F4
  }
  if (s.size() - i < len) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const std::uint8_t cc = s[i + k];
    if ((cc & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (cc & 0x3F);
  }
  if ((len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000)) return 0;  // overlong
  if (cp >= 0xD800 && cp <= 0xDFFF) return 0;                         // surrogate
  if (cp > 0x10FFFF) return 0;
  return len;
}

}  // namespace

bool is_valid_utf8(std::span<const std::uint8_t> s) {
  char32_t cp = 0;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t len = sequence_at(s, i, cp);
    if (len == 0) return false;
    i += len;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& i) {
  const std::span<const std::uint8_t> s(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  char32_t cp = 0;
  const std::size_t len = sequence_at(s, i, cp);
  if (len == 0) {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  i += len;
  return cp;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

}  // namespace orvex

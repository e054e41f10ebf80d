/*
 * Decodes, encodes and scans UTF-8 without keeping any state between calls. Strict decoding has
 * one gate, utf8_sequence_at, which gives a length and a code point, or 0 for bytes that start no
 * valid sequence. Its callers differ in their answer to 0: reject the text, put U+FFFD for one
 * byte or for a whole broken prefix, keep the raw byte as a special value, or stop trimming.
 */
#include "util/utf8.h"

#include <cstdint>

namespace orvex {
// Reads s[i] unchecked, so i must be below s.size(). After a return of 0, cp may hold a half-built
// value and must not be used.
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = std::uint8_t(s[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t len;
  char32_t min;
  // Leads 0xC0 and 0xC1 could only spell overlong forms, so they are refused here; overlong forms
  // behind 0xE0 and 0xF0 are left to the min test.
  if (b >= 0xC2 && b <= 0xDF) {
    len = 2, cp = b & 0x1F, min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    len = 3, cp = b & 0x0F, min = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    len = 4, cp = b & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  for (std::size_t k = 1; k < len; ++k) {
    if (i + k >= s.size()) return 0;
    auto c = std::uint8_t(s[i + k]);
    if ((c & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (c & 0x3F);
  }
  // E0 80 80 gives 0, below min 0x800; ED A0 80 gives 0xD800, a surrogate; F4 90 80 80 gives
  // 0x110000, past the last code point.
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  return len;
}

std::size_t encode_utf8(char32_t cp, char (&out)[4]) {
  if (cp < 0x80) {
    out[0] = char(cp);
    return 1;
  }
  if (cp < 0x800) {
    out[0] = char(0xC0 | (cp >> 6));
    out[1] = char(0x80 | (cp & 0x3F));
    return 2;
  }
  // U+20AC is split 2, 0x02, 0x2C and becomes E2 82 AC.
  if (cp < 0x10000) {
    out[0] = char(0xE0 | (cp >> 12));
    out[1] = char(0x80 | ((cp >> 6) & 0x3F));
    out[2] = char(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = char(0xF0 | (cp >> 18));
  out[1] = char(0x80 | ((cp >> 12) & 0x3F));
  out[2] = char(0x80 | ((cp >> 6) & 0x3F));
  out[3] = char(0x80 | (cp & 0x3F));
  return 4;
}

void append_utf8(std::string& out, char32_t cp) {
  char b[4];
  out.append(b, encode_utf8(cp, b));
}

bool is_valid_utf8(std::span<const std::uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  char32_t cp;
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_sequence_at(s, i, cp);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

char32_t next_code_point(std::string_view text, std::size_t& i) {
  char32_t cp = 0;
  const std::size_t len = utf8_sequence_at(text, i, cp);
  if (len == 0) {
    ++i;
    return REPLACEMENT_CHARACTER;
  }
  i += len;
  return cp;
}

std::vector<char32_t> decode_utf8(std::string_view text) {
  std::vector<char32_t> out;
  // One code point takes at least one byte, so the loop never reallocates.
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) out.push_back(next_code_point(text, i));
  return out;
}

namespace {

// How many bytes of a broken sequence at s[i] form one maximal invalid prefix:
// the lead byte plus the continuation bytes that could still have been valid.
std::size_t invalid_prefix_len(std::string_view s, std::size_t i) {
  auto b = std::uint8_t(s[i]);
  std::size_t len = 0;
  // The range of the second byte, narrowed for E0, ED, F0 and F4. E2 82 41 has a prefix of 2, but
  // ED A0 80 one of 1, as A0 is above 0x9F.
  std::uint8_t lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) len = 2;
  else if (b == 0xE0) len = 3, lo = 0xA0;
  else if (b == 0xED) len = 3, hi = 0x9F;
  else if (b >= 0xE1 && b <= 0xEF) len = 3;
  else if (b == 0xF0) len = 4, lo = 0x90;
  else if (b == 0xF4) len = 4, hi = 0x8F;
  else if (b >= 0xF1 && b <= 0xF3) len = 4;
  else return 1;
  std::size_t k = 1;
  for (; k < len && i + k < s.size(); ++k) {
    auto c = std::uint8_t(s[i + k]);
    if (k == 1 ? (c < lo || c > hi) : (c & 0xC0) != 0x80) break;
  }
  // At least 1, so utf8_lossy moves on after every broken sequence.
  return k;
}

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::string utf8_lossy(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = utf8_sequence_at(s, i, cp);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      i += invalid_prefix_len(s, i);
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::u32string utf8_code_points(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    char32_t cp;
    std::size_t n = utf8_sequence_at(s, i, cp);
    if (n == 0) {
      out.push_back(RAW_BYTE_BASE + std::uint8_t(s[i]));
      ++i;
    } else {
      out.push_back(cp);
      i += n;
    }
  }
  return out;
}

std::size_t utf8_char_count(std::string_view s) {
  std::size_t count = 0;
  // Continuation bytes are left out, so C3 A9 counts once.
  for (char c : s)
    if ((std::uint8_t(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string_view trim_unicode_space(std::string_view s) {
  // Leading: decode forward.
  std::size_t start = 0;
  while (start < s.size()) {
    char32_t cp;
    std::size_t n = utf8_sequence_at(s, start, cp);
    if (n == 0 || !is_white_space(cp)) break;
    start += n;
  }
  std::size_t end = s.size();
  while (end > start) {
    // Step back to the start of the last character.
    std::size_t b = end - 1;
    while (b > start && (std::uint8_t(s[b]) & 0xC0) == 0x80 && end - b < 4) --b;
    char32_t cp;
    std::size_t n = utf8_sequence_at(s, b, cp);
    // The sequence must reach exactly to end: for a space followed by a stray 0x80, n is 1 but end
    // - b is 2, and trimming stops.
    if (n != end - b || !is_white_space(cp)) break;
    end = b;
  }
  return s.substr(start, end - start);
}

}  // namespace orvex

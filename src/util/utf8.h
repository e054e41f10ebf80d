// UTF-8: the one decoder and encoder of the system (validation of names and
// passwords read from outside, code points for the matchers, lossy conversion,
// character counts and trimming of Unicode white space).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace orvex {

// The length of the valid UTF-8 sequence at s[i] (no overlong forms, no
// surrogates, nothing above U+10FFFF), with its code point; 0 when the bytes
// there do not start one.
std::size_t utf8_sequence_at(std::string_view s, std::size_t i, char32_t& cp);

// Whether bytes are well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool is_valid_utf8(std::span<const std::uint8_t> bytes);
inline bool is_valid_utf8(std::string_view text) {
  return is_valid_utf8(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

inline constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

// Decodes the code point at text[i] (i < text.size()) and moves i past it. A byte
// that does not start a well-formed sequence gives U+FFFD and is skipped alone,
// so decoding goes on at the next byte.
char32_t next_code_point(std::string_view text, std::size_t& i);
// The whole text decoded the same way.
std::vector<char32_t> decode_utf8(std::string_view text);
// Every invalid sequence becomes U+FFFD (one per maximal invalid prefix).
std::string utf8_lossy(std::string_view s);
// Unicode characters in valid UTF-8 text.
std::size_t utf8_char_count(std::string_view s);
// The code points of a text; a byte that does not start a valid sequence
// becomes RAW_BYTE_BASE + the byte, so it compares equal only to itself.
inline constexpr char32_t RAW_BYTE_BASE = 0x110000;
std::u32string utf8_code_points(std::string_view s);
// The UTF-8 form of one code point (cp <= 0x10FFFF) written to out; returns its
// length, 1 to 4. Surrogates are encoded like any other code point, so the
// three-byte form of a lone UTF-16 half (as in Windows' file names) round trips.
std::size_t encode_utf8(char32_t cp, char (&out)[4]);
// The same appended to a string.
void append_utf8(std::string& out, char32_t cp);

// Removes characters of the Unicode White_Space set at both ends.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace orvex

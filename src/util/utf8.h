// UTF-8 validation for names and passwords read from outside, and decoding
// of interface text that may hold bad bytes.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace orvex {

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

}  // namespace orvex

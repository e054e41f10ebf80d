// Small UTF-8 helpers for the command line: lossy conversion, character
// counts and trimming of Unicode white space. Validity is util/utf8.h's.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "util/utf8.h"

namespace orvex {

// Every invalid sequence becomes U+FFFD (one per maximal invalid prefix).
std::string utf8_lossy(std::string_view s);
// Unicode characters in valid UTF-8 text.
std::size_t utf8_char_count(std::string_view s);
// The code points of a text; a byte that does not start a valid sequence
// becomes RAW_BYTE_BASE + the byte, so it compares equal only to itself.
inline constexpr char32_t RAW_BYTE_BASE = 0x110000;
std::u32string utf8_code_points(std::string_view s);
// Removes characters of the Unicode White_Space set at both ends.
std::string_view trim_unicode_space(std::string_view s);

}  // namespace orvex

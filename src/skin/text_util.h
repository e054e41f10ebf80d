// Small text helpers of the skin module: CSS white space, the decimal number grammar of CSS and JSON, and full Unicode lower case.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex::skin {

// Byte length of the Unicode White_Space character that starts at text[i], or 0.
std::size_t white_space_at(std::string_view text, std::size_t i);
// Optional sign, digits with an optional fraction (".5" and "5." included) and an
// optional exponent; nothing else (no "inf", "nan" or hexadecimal forms).
std::optional<double> parse_decimal(std::string_view text);
std::optional<float> parse_decimal_f32(std::string_view text);
// Full Unicode lower case (root locale); invalid UTF-8 sequences become U+FFFD.
std::string unicode_lower(std::string_view text);

}  // namespace orvex::skin

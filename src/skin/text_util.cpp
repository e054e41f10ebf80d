/*
 * White space and numbers are recognised by hand, byte by byte, so that the accepted grammar is
 * exact; only the final number conversion goes to the C library and the case mapping to ICU.
 */
#include "skin/text_util.h"

#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cstdlib>
#include <cstring>

namespace orvex::skin {
namespace {

bool is_multibyte_space(std::string_view s) {
  // The non-ASCII members of White_Space, in UTF-8.
  static constexpr std::string_view SPACES[] = {
      "\xC2\x85", "\xC2\xA0", "\xE1\x9A\x80", "\xE2\x80\x80", "\xE2\x80\x81", "\xE2\x80\x82",
      "\xE2\x80\x83", "\xE2\x80\x84", "\xE2\x80\x85", "\xE2\x80\x86", "\xE2\x80\x87",
      "\xE2\x80\x88", "\xE2\x80\x89", "\xE2\x80\x8A", "\xE2\x80\xA8", "\xE2\x80\xA9",
      "\xE2\x80\xAF", "\xE2\x81\x9F", "\xE3\x80\x80"};
  for (auto sp : SPACES)
    if (s == sp) return true;
  return false;
}

}  // namespace

std::size_t white_space_at(std::string_view text, std::size_t i) {
  if (i >= text.size()) return 0;
  unsigned char c = static_cast<unsigned char>(text[i]);
  if (c == ' ' || (c >= 0x09 && c <= 0x0D)) return 1;
  // Tries two bytes, then three, as no listed character is longer; the bounds test keeps a
  // sequence cut off at the end from matching.
  for (std::size_t len = 2; len <= 3; ++len)
    if (i + len <= text.size() && is_multibyte_space(text.substr(i, len))) return len;
  return 0;
}


std::optional<double> parse_decimal(std::string_view text) {
  std::size_t i = 0;
  const std::size_t n = text.size();
  auto digit = [&](std::size_t k) { return k < n && text[k] >= '0' && text[k] <= '9'; };
  if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
  std::size_t int_digits = 0, frac_digits = 0;
  while (digit(i)) ++i, ++int_digits;
  if (i < n && text[i] == '.') {
    ++i;
    while (digit(i)) ++i, ++frac_digits;
  }
  // Refuses "", "+" and ".", while "5." and ".5" each have one digit and pass.
  if (int_digits + frac_digits == 0) return std::nullopt;
  if (i < n && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < n && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent mark needs a digit after it, so "1e" and "1e+" fail rather than reading as 1.
    if (!digit(i)) return std::nullopt;
    while (digit(i)) ++i;
  }
  // Trailing text fails the whole parse: "14px" gives none, so a unit must be cut off first.
  if (i != n) return std::nullopt;
  // The grammar above is a subset of what strtod reads in the C locale, so the
  // whole text is consumed.
  std::string copy(text);
  // Magnitude is not checked: "1e999" comes back as infinity.
  return std::strtod(copy.c_str(), nullptr);
}

std::optional<float> parse_decimal_f32(std::string_view text) {
  auto v = parse_decimal(text);
  if (!v) return std::nullopt;
  // Converts from the text again, so the value is rounded once, straight to float.
  std::string copy(text);
  return std::strtof(copy.c_str(), nullptr);
}

std::string unicode_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), int32_t(text.size())));
  // The root locale keeps the result independent of the system language: "I" becomes "i" even
  // under Turkish settings.
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace orvex::skin

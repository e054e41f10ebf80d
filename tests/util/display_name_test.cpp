/*
 * Runs byte strings through display_name: readable UTF-8 passes unchanged, while control
 * characters and bytes that are not valid UTF-8 come out as visible escapes.
 */
#include "util/display_name.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(DisplayNameTest, EscapesControlCharacters) {
  // std::string lets a case hold a zero byte; the length 5 keeps the text whole where a plain
  // literal would end early.
  const std::pair<std::string, std::string> cases[] = {
      {"plain/name.txt", "plain/name.txt"},
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC.txt"},
      {"back\\slash", "back\\slash"},
      {std::string("nul\0x", 5), "nul\\x00x"},
      {"a\nb", "a\\x0ab"},
      {"a\rb\tc", "a\\x0db\\x09c"},
      {"\x1b[2Jclear", "\\x1b[2Jclear"},
      {"del\x7f", "del\\x7f"},
      {"c1\xC2\x85next\xC2\x9B", "c1\\u0085next\\u009b"},
      {"nbsp\xC2\xA0ok", "nbsp\xC2\xA0ok"},
      {"bad\xFF\xC3", "bad\\xff\\xc3"},
      {"\x9b" "31m", "\\x9b31m"},
      {"overlong\xC0\x80", "overlong\\xc0\\x80"},
      {"surrogate\xED\xA0\x80", "surrogate\\xed\\xa0\\x80"},
      {"emoji\xF0\x9F\x98\x80", "emoji\xF0\x9F\x98\x80"},
  };
  for (const auto& [in, expected] : cases) EXPECT_EQ(display_name(in), expected);
}

}  // namespace
}  // namespace orvex

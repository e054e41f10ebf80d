/*
 * Exercises UTF-8 validation, lossy repair, whitespace trimming and character counting on literal
 * bytes, with truncated, overlong and surrogate forms among the bad input.
 */
#include "util/utf8.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

TEST(TextUtf8Test, Validity) {
  EXPECT_TRUE(is_valid_utf8(""));
  EXPECT_TRUE(is_valid_utf8("plain \xC3\xA9 \xE6\x97\xA5 \xF0\x9F\x98\x80"));
  for (const char* bad : {"\xFF", "\xC3", "\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE6\x97"})
    EXPECT_FALSE(is_valid_utf8(bad)) << bad;
}

TEST(TextUtf8Test, Lossy) {
  // The literal is split because a hex escape would otherwise swallow the following b as another
  // digit.
  EXPECT_EQ(utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  // One replacement per maximal broken prefix.
  EXPECT_EQ(utf8_lossy("\xE6\x97" "x"), "\xEF\xBF\xBD" "x");
  // F0 needs 90 to BF next, so F0 and 80 are replaced separately.
  EXPECT_EQ(utf8_lossy("\xF0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD");
  EXPECT_EQ(utf8_lossy("ok\xC3\xA9"), "ok\xC3\xA9");
}

TEST(TextUtf8Test, TrimAndCount) {
  EXPECT_EQ(trim_unicode_space(" \t\r\n\xC2\x85\xC2\xA0 x y \xE2\x80\xA8\xE3\x80\x80"), "x y");
  EXPECT_EQ(trim_unicode_space("   "), "");
  EXPECT_EQ(trim_unicode_space("\xC3\xA9"), "\xC3\xA9");
  EXPECT_EQ(utf8_char_count("\xC3\xA9t\xC3\xA9"), 3u);
}

}  // namespace
}  // namespace orvex

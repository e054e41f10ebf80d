// Decoding interface text: well-formed sequences give their code points, every
// other byte gives U+FFFD alone, and the decoder agrees with the validator.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "util/complex_script.h"
#include "util/utf8.h"

namespace orvex {
namespace {

constexpr char32_t R = REPLACEMENT_CHARACTER;

TEST(Utf8, DecodesAndReplacesBadBytesOneByOne) {
  struct Case {
    std::string text;
    std::vector<char32_t> code_points;
  };
  const Case cases[] = {
      {"", {}},
      {"a\xC3\xA9\xE6\x97\xA5\xF0\x9F\x98\x80", {U'a', 0xE9, 0x65E5, 0x1F600}},
      {"\xD8\x9F", {0x061F}},                      // the Arabic question mark
      {"\xC0\x80", {R, R}},                        // overlong NUL
      {"\xE0\x80\xAF", {R, R, R}},                 // overlong three-byte form
      {"\xED\xA0\x80x", {R, R, R, U'x'}},          // a surrogate half
      {"\xF4\x90\x80\x80", {R, R, R, R}},          // above U+10FFFF
      {"\xE0\xA4", {R, R}},                        // cut off by the end
      {"\xE0\xA4" "a", {R, R, U'a'}},              // cut off by an ASCII byte
      {"\x80\xFF", {R, R}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decode_utf8(c.text), c.code_points) << testing::PrintToString(c.text);
    const bool has_bad = std::find(c.code_points.begin(), c.code_points.end(), R) != c.code_points.end();
    EXPECT_EQ(is_valid_utf8(c.text), !has_bad) << testing::PrintToString(c.text);
  }
}

TEST(Utf8, EncodesEveryLengthAndDecodesBack) {
  struct Case {
    char32_t cp;
    std::string bytes;
  };
  const Case cases[] = {
      {0, std::string(1, '\0')}, {0x7F, "\x7F"},           {0x80, "\xC2\x80"},
      {0x7FF, "\xDF\xBF"},      {0x800, "\xE0\xA0\x80"},  {0xFFFD, "\xEF\xBF\xBD"},
      {0xFFFF, "\xEF\xBF\xBF"}, {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0xD800, "\xED\xA0\x80"},  // a lone half keeps its three-byte form
  };
  for (const Case& c : cases) {
    std::string out = "x";
    append_utf8(out, c.cp);
    EXPECT_EQ(out, "x" + c.bytes) << unsigned(c.cp);
    char b[4];
    EXPECT_EQ(std::string(b, encode_utf8(c.cp, b)), c.bytes) << unsigned(c.cp);
    if (c.cp < 0xD800 || c.cp > 0xDFFF) {
      EXPECT_EQ(decode_utf8(c.bytes), std::vector<char32_t>{c.cp});
    }
  }
}

TEST(ComplexScripts, BlocksAndTheirNeighbours) {
  struct Case {
    char32_t c;
    ComplexScript script;
  };
  for (Case c : {Case{U'a', ComplexScript::None}, Case{0x0900, ComplexScript::Devanagari},
                 Case{0x0964, ComplexScript::Devanagari}, Case{0x097F, ComplexScript::Devanagari},
                 Case{0x0980, ComplexScript::Bengali}, Case{0x09FF, ComplexScript::Bengali},
                 Case{0x0A00, ComplexScript::None}, Case{0x05FF, ComplexScript::None},
                 Case{0x061F, ComplexScript::Arabic}, Case{0x0660, ComplexScript::Arabic},
                 Case{0xFEFF, ComplexScript::Arabic}, Case{0xFF00, ComplexScript::None},
                 Case{0x4E2D, ComplexScript::None}})
    EXPECT_EQ(complex_script_of(c.c), c.script) << std::hex << std::uint32_t(c.c);
}

}  // namespace
}  // namespace orvex

// The Windows command line: our splitter against a table, the program's name
// rules, and the quoting of an argument vector that splits back exactly.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "command_line_cases.h"
#include "platform/command_line.h"

using namespace orvex;

namespace {

std::string shown(const std::vector<std::u16string>& words) {
  std::string out;
  for (const auto& w : words) {
    out += '[';
    out += platform::utf16_to_utf8(w);
    out += ']';
  }
  return out;
}

TEST(CommandLineSplit, ArgumentsFollowTheBackslashAndQuoteRules) {
  for (const auto& c : test::command_line_cases()) {
    std::u16string line = u"prog.exe ";
    line += c.line;
    auto words = platform::split_command_line(line);
    ASSERT_FALSE(words.empty());
    EXPECT_EQ(words.front(), u"prog.exe");
    std::vector<std::u16string> args(words.begin() + 1, words.end());
    EXPECT_EQ(shown(args), shown(c.words)) << platform::utf16_to_utf8(line);
  }
}

TEST(CommandLineSplit, TheProgramsNameHasNoEscapes) {
  struct Case {
    std::u16string line;
    std::vector<std::u16string> words;
  };
  const Case cases[] = {
      {u"", {}},
      {u"prog", {u"prog"}},
      {u"\"C:\\Program Files\\Orvex\\orvex.exe\" a", {u"C:\\Program Files\\Orvex\\orvex.exe", u"a"}},
      {u"\"a\"b c", {u"ab", u"c"}},           // glued to the quote: one name
      {u"\"a b\"c d", {u"a bc", u"d"}},
      {u"C:\\dir\\\"x y\" z", {u"C:\\dir\\x y", u"z"}},  // no backslash rule in the name
      {u"prog\t\"\"", {u"prog", u""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(shown(platform::split_command_line(c.line)), shown(c.words)) << platform::utf16_to_utf8(c.line);
}

TEST(CommandLineQuote, EveryArgumentVectorSplitsBackExactly) {
  const std::vector<std::vector<std::u16string>> vectors = {
      {u"C:\\Program Files\\orvex.exe"},
      {u"p", u""},
      {u"p", u"a b", u"\t", u"x\"y", u"\"\"", u"end\\"},
      {u"p", u"a\\", u"a\\\\", u"a\\\"", u"\\\\server\\share\\", u"C:\\dir with blanks\\"},
      {u"p", u"--add", u"C:\\Users\\\u00e9l\u00e8ve\\caf\u00e9.orv", u"\U0001F600"},
  };
  for (const auto& argv : vectors) {
    const std::u16string line = platform::quote_command_line(argv);
    EXPECT_EQ(shown(platform::split_command_line(line)), shown(argv)) << platform::utf16_to_utf8(line);
  }
  // Plain words are left bare.
  EXPECT_EQ(platform::quote_command_line({u"reg", u"import", u"C:\\t\\x.reg"}), u"\"reg\" import C:\\t\\x.reg");
}

TEST(CommandLineText, Utf16AndUtf8BothWays) {
  EXPECT_EQ(platform::utf16_to_utf8(u"caf\u00e9 \U0001F600"), "caf\xc3\xa9 \xf0\x9f\x98\x80");
  EXPECT_EQ(platform::utf8_to_utf16("caf\xc3\xa9 \xf0\x9f\x98\x80"), u"caf\u00e9 \U0001F600");
  // A lone surrogate (a possible Windows file name) survives the round trip and is never valid text.
  const std::u16string lone = {u'a', char16_t(0xD800), u'b'};
  const std::string bytes = platform::utf16_to_utf8(lone);
  EXPECT_EQ(bytes, "a\xed\xa0\x80" "b");
  EXPECT_EQ(platform::utf8_to_utf16(bytes), lone);
  // Other invalid bytes become U+FFFD.
  EXPECT_EQ(platform::utf8_to_utf16("a\xff" "b"), u"a\uFFFDb");
}

}  // namespace

#include "platform/startup.h"

namespace {

TEST(UnelevatedMarker, FreshForTwentySecondsAndWhenInTheFuture) {
  constexpr std::int64_t SECOND = 10'000'000;  // in 100 ns units
  const std::int64_t t = 1'000'000 * SECOND;
  EXPECT_TRUE(platform::unelevated_marker_is_fresh(t, t));
  EXPECT_TRUE(platform::unelevated_marker_is_fresh(t, t + 5 * SECOND));
  EXPECT_TRUE(platform::unelevated_marker_is_fresh(t, t + 20 * SECOND - 1));
  EXPECT_FALSE(platform::unelevated_marker_is_fresh(t, t + 20 * SECOND));
  EXPECT_FALSE(platform::unelevated_marker_is_fresh(t, t + 30 * SECOND));
  EXPECT_TRUE(platform::unelevated_marker_is_fresh(t + 5 * SECOND, t));  // a clock set back
}

#ifndef _WIN32
TEST(UnelevatedMarker, LinuxHasNoStartUpSteps) {
  EXPECT_EQ(platform::relaunch_unelevated(), platform::RelaunchOutcome::NotElevated);
  EXPECT_FALSE(platform::free_console_when_alone());
}
#endif

}  // namespace

#include "util/name_match.h"

#include <gtest/gtest.h>

namespace orvex {
namespace {

struct MatchCase {
  const char* pattern;
  const char* name;
  bool expected;
};

class NameMatchTest : public ::testing::TestWithParam<MatchCase> {};

TEST_P(NameMatchTest, Decides) {
  const auto& c = GetParam();
  EXPECT_EQ(name_matches(c.pattern, c.name), c.expected) << "pattern '" << c.pattern << "' name '" << c.name << "'";
}

const MatchCase MATCH_CASES[] = {
    // Suffix wildcards match in every folder, in either ASCII case.
    {"*.txt", "a.txt", true},
    {"*.txt", "docs/a.txt", true},
    {"*.txt", "docs/sub/A.TXT", true},
    {"*.txt", "a.txt.bak", false},
    // A plain name: the whole name, the last component, or a folder of that name.
    {"a.txt", "a.txt", true},
    {"a.txt", "docs/a.txt", true},
    {"a.txt", "a.txt/inner", true},
    {"a.txt", "b/xa.txt", false},
    {"docs", "docs", true},
    {"docs", "x/docs", true},
    {"docs", "docs/a.txt", true},
    {"docs", "DOCS/sub/b", true},
    {"docs", "docs2/a.txt", false},
    {"docs/", "docs/a.txt", true},
    {"docs/", "x/docs", true},
    {"docs/", "docs2", false},
    // With a folder in the pattern only whole names and folder prefixes count.
    {"docs\\sub", "docs/sub", true},
    {"docs\\sub", "docs/sub/c", true},
    {"docs\\sub", "x/docs/sub", false},
    {"docs/sub", "DOCS/SUB/c", true},
    // The star crosses '/'.
    {"do*", "docs", true},
    {"do*", "x/dog", true},
    {"do*", "dot/y", true},
    {"do*", "a/xdo", false},
    // Empty patterns and patterns made of slashes match everything.
    {"", "anything/at/all", true},
    {"/", "a", true},
    {"\\", "a/b", true},
    {"///", "a", true},
    // Question mark: one character, '/' included, a multi-byte letter counts once.
    {"a?c", "abc", true},
    {"a?c", "a/c", true},
    {"a?c", "ac", false},
    {"a?c", "a\xC3\xA9" "c", true},
    {"a??c", "a\xC3\xA9" "c", false},
    // Sets, ranges and negation.
    {"[abc].txt", "b.txt", true},
    {"[abc].txt", "B.TXT", true},
    {"[abc].txt", "d.txt", false},
    {"[a-c]x", "Bx", true},
    {"[a-c]x", "dx", false},
    {"[!a-c]x", "dx", true},
    {"[!a-c]x", "ax", false},
    {"[!a-c]x", "Ax", false},
    {"[]]x", "]x", true},
    {"[]a]x", "ax", true},
    {"[!]]x", "ax", true},
    {"[!]]x", "]x", false},
    {"[-a]", "-", true},
    {"[a-]", "-", true},
    // Recursive folders as whole components.
    {"**/x", "x", true},
    {"**/x", "a/x", true},
    {"**/x", "a/b/x", true},
    {"**/x", "ax", false},
    {"a/**/b", "a/b", true},
    {"a/**/b", "a/x/y/b", true},
    {"a/**/b", "a/xb", false},
    {"a/**", "a/x/y", true},
    {"**", "any/thing", true},
    // Invalid patterns are compared as plain bytes, letter case included.
    {"[abc", "[abc", true},
    {"[abc", "[ABC", false},
    {"[abc", "a", false},
    {"a***", "a***", true},
    {"a***", "abc", false},
    {"x**", "x**", true},
    {"x**", "xy", false},
    {"**x", "ax", false},
    {"**x", "**x", true},
    {"[!]", "a", false},
    {"[]", "[]", true},
    // Non-ASCII letters are compared exactly.
    {"\xC3\xA9", "\xC3\xA9", true},
    {"\xC3\xA9", "\xC3\x89", false},
    {"\xC3\xA9*", "\xC3\x89t\xC3\xA9", false},
    // Invalid UTF-8 in a pattern matches only itself.
    {"\xFF?", "\xFF" "a", true},
    {"\xFF?", "\xFE" "a", false},
};

INSTANTIATE_TEST_SUITE_P(Table, NameMatchTest, ::testing::ValuesIn(MATCH_CASES));

TEST(NameMatchTest, HostilePatternStaysFast) {
  // Many stars against a long name that almost matches: linear work per star.
  std::string pattern;
  for (int i = 0; i < 200; ++i) pattern += "*a";
  pattern += "b";
  std::string name(4000, 'a');
  EXPECT_FALSE(name_matches(pattern, name));
}

TEST(NameMatchTest, RandomPatternsNeverFail) {
  const char alphabet[] = "*?[]!-/\\a.bA\xC3\xA9\xFF";
  std::uint32_t state = 99;
  auto next = [&] {
    state = state * 1103515245u + 12345u;
    return alphabet[(state >> 16) % (sizeof alphabet - 1)];
  };
  for (int i = 0; i < 3000; ++i) {
    std::string pattern, name;
    for (int k = 0; k < 12; ++k) pattern.push_back(next());
    for (int k = 0; k < 20; ++k) name.push_back(next());
    (void)name_matches(pattern, name);
    // Without wildcard characters, separators to rewrite or trailing slashes to
    // strip, a pattern selects an entry of exactly its own name.
    if (pattern.find_first_of("*?[\\") == std::string::npos && pattern.back() != '/') {
      EXPECT_TRUE(name_matches(pattern, pattern)) << pattern;
    }
  }
}

struct SelectCase {
  const char* name;
  std::vector<std::string> names;
  std::vector<std::string> exclusions;
  bool expected;
};

TEST(EntrySelectedTest, ExclusionsFirstThenNames) {
  const SelectCase cases[] = {
      {"a.txt", {}, {}, true},
      {"a.txt", {"*.jpg"}, {}, false},
      {"a.jpg", {"*.txt", "*.jpg"}, {}, true},
      {"docs/a.txt", {"docs"}, {"*.txt"}, false},
      {"docs/a.md", {"docs"}, {"*.txt"}, true},
      {"docs/a.md", {}, {""}, false},
      {"docs/a.md", {}, {"/"}, false},
      {"keep/a.md", {}, {"docs"}, true},
      {"docs/a.md", {}, {"docs"}, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(entry_selected(c.name, c.names, c.exclusions), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orvex

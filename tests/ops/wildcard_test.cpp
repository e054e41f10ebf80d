/*
 * Builds a small file tree in a temporary folder and checks which paths expand_wildcard returns
 * for a pattern, which patterns it rejects, and how component_matches compares one name with one
 * pattern component. The two fixture tests prefix patterns and expected results with the folder's
 * path, so nothing depends on the working directory. The last test needs no files and calls the
 * matcher directly.
 */
#include "ops/wildcard.h"

#include <gtest/gtest.h>

#include "../temp_tree.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

using testing_support::TempTree;
using Paths = std::vector<std::string>;

class WildcardTest : public ::testing::Test {
 protected:
  void SetUp() override {
    t.file("a.txt");
    t.file("b.txt");
    t.file("B.md");
    t.file(".hidden.txt");
    t.file("x[1].txt");
    t.file("sub/c.txt");
    t.file("sub/deep/d.txt");
    t.file("sub/deep/e.log");
    t.file("other/f.txt");
    t.link("sub", "linkdir");
  }
  Paths rooted(std::initializer_list<const char*> rels) {
    Paths out;
    for (auto r : rels) out.push_back(t.path(r));
    return out;
  }
  TempTree t;
};

TEST_F(WildcardTest, Expands) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  struct Case {
    const char* pattern;
    std::vector<const char*> expected;
  };
  const Case cases[] = {
      {"*.txt", {".hidden.txt", "a.txt", "b.txt", "x[1].txt"}},
      {"?.txt", {"a.txt", "b.txt"}},
      {"[ab].txt", {"a.txt", "b.txt"}},
      {"[!a].txt", {"b.txt"}},
      {"[A-Z]*", {"B.md"}},
      {"b.*", {"b.txt"}},
      {"*/c.txt", {"linkdir/c.txt", "sub/c.txt"}},
      {"**/*.txt", {".hidden.txt", "a.txt", "b.txt", "x[1].txt", "other/f.txt", "sub/c.txt", "sub/deep/d.txt"}},
      {"**/deep", {"sub/deep"}},
      {"sub/**", {"sub/c.txt", "sub/deep/d.txt", "sub/deep/e.log"}},
      {"sub/**/e.log", {"sub/deep/e.log"}},
      {"s*/d*/*.log", {"sub/deep/e.log"}},
      {"nothing*", {}},
      {"missing/*.txt", {}},
  };
  for (const auto& c : cases) {
    auto r = expand_wildcard(t.path(c.pattern));
    EXPECT_TRUE(r.valid) << c.pattern;
    Paths expected;
    for (auto e : c.expected) expected.push_back(t.path(e));
    EXPECT_EQ(r.paths, expected) << c.pattern;
  }
}

TEST_F(WildcardTest, MalformedPatterns) {
  // Malformed means "**" sharing a component with other characters, or a bracket set that is never
  // closed; "[!]" counts as unclosed because the "]" right after "!" is a member.
  for (const char* p : {"a***", "x**/a.txt", "**x", "[abc", "sub/[!]"}) {
    auto r = expand_wildcard(t.path(p));
    EXPECT_FALSE(r.valid) << p;
    EXPECT_TRUE(r.paths.empty()) << p;
  }
}

TEST(WildcardComponentTest, Table) {
  struct Case {
    const char* pattern;
    const char* name;
    bool expected;
  };
  const Case cases[] = {
      {"*", ".profile", true},     {"*.TXT", "a.txt", false}, {"a*b*c", "aXbYc", true}, {"a*b*c", "aXbY", false},
      {"[]]", "]", true},          {"[!]]", "a", true},       {"?", "\xC3\xA9", true},   {"??", "\xC3\xA9", false},
      {"[a-c]", "b", true},        {"[a-c]", "B", false},     {"*x*", "xyz", true},      {"", "", true},
  };
  for (const auto& c : cases) EXPECT_EQ(component_matches(c.pattern, c.name), c.expected) << c.pattern;
}

}  // namespace
}  // namespace orvex

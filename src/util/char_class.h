// The '[set]' of wildcard patterns, shared by the entry-name matcher and the
// add scan's expander so that both read a set the same way.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace orvex {

struct CharRange {
  char32_t lo;
  char32_t hi;
};

// Parses a set starting at p[i] == '[': an optional '!' negates it, a ']' right
// after the opening (or the '!') is a member, "a-z" is a range. On success fills
// negated and items and moves i past the closing ']'; false when there is no
// closing ']' that leaves at least one member.
bool parse_char_class(const std::u32string& p, std::size_t& i, bool& negated, std::vector<CharRange>& items);

}  // namespace orvex

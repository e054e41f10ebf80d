// The wildcard expander for names on disk that the add command is given:
// '*' (any run), '?' (one character), "[set]" and "[!set]" (ranges a-z, a ']'
// right after the opening is a member), and "**" as a whole component (any
// depth of folders, none included). Matching is case-sensitive and a leading
// '.' is matched like any other character. Reads folder listings only.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orvex {

struct WildcardExpansion {
  bool valid = true;               // false: malformed pattern, nothing expanded
  std::vector<std::string> paths;  // depth first, names ascending within a folder
};

// True when the text contains '*', '?' or '['.
bool has_wildcard(std::string_view text);

// Expands a pattern. Folders that cannot be listed are passed over silently.
// A trailing "**" yields every item below its folder that is not a folder
// (the scan walks folders itself, so naming them too would store them twice).
// Folders reached through "**" are never entered through a symbolic link.
WildcardExpansion expand_wildcard(const std::string& pattern);

// Whether one path component matches one pattern component (no '/' in either).
bool component_matches(std::string_view pattern, std::string_view name);

}  // namespace orvex

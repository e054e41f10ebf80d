// Windows command lines and the words our splitter makes of them: the table
// that the splitter's own test and, on Windows, a child started with each
// line (its GetCommandLineW) both check.
#pragma once

#include <string>
#include <vector>

namespace orvex::test {

struct CommandLineCase {
  std::u16string line;                  // after the program's name and one blank
  std::vector<std::u16string> words;    // the arguments after the program's name
};

inline const std::vector<CommandLineCase>& command_line_cases() {
  static const std::vector<CommandLineCase> cases = {
      {u"", {}},
      {u"a b", {u"a", u"b"}},
      {u"  a \t\t b  ", {u"a", u"b"}},
      {u"\"\"", {u""}},
      {u"\"\" \"\"", {u"", u""}},
      {u"a \"\" b", {u"a", u"", u"b"}},
      {u"\"a b\" c", {u"a b", u"c"}},
      {u"a\\\\b c\\", {u"a\\\\b", u"c\\"}},            // backslashes before no quote stay
      {u"a\\\\\\\\\"b c\"", {u"a\\\\b c"}},             // 4 backslashes and a quote: 2, quoting starts
      {u"a\\\"b", {u"a\"b"}},                           // an odd run escapes the quote
      {u"a\\\\\\\"b", {u"a\\\"b"}},                     // 3 backslashes: 1 and a literal quote
      {u"\"x\"\"y\" z", {u"x\"y", u"z"}},               // "" inside quotes is one quote
      {u"a\"b\"c", {u"abc"}},
      {u"\"unterminated arg", {u"unterminated arg"}},
      {u"\"", {u""}},
      {u"\"C:\\dir\\\\\" next", {u"C:\\dir\\", u"next"}},
      {u"\\\\server\\share\\x.orv", {u"\\\\server\\share\\x.orv"}},
      {u"caf\u00e9.orv \u4e2d\u6587 \U0001F600", {u"caf\u00e9.orv", u"\u4e2d\u6587", u"\U0001F600"}},
  };
  return cases;
}

}  // namespace orvex::test

/*
 * Splits a whole command line into words, quotes words back into a line, and converts text between
 * UTF-8 and UTF-16. The splitter and the quoter are a pair: the backslash counts one writes are
 * those the other halves, so a change to either must keep the round trip. The functions work only
 * on their arguments and share no state.
 */
#include "platform/command_line.h"

#include "util/utf8.h"

namespace orvex::platform {

std::vector<std::u16string> split_command_line(std::u16string_view line) {
  std::vector<std::u16string> out;
  if (line.empty()) return out;
  std::size_t i = 0;
  const auto blank = [&](std::size_t k) { return k < line.size() && (line[k] == u' ' || line[k] == u'\t'); };

  // The program's name: no escapes at all, a quote only toggles quoting.
  std::u16string name;
  bool quoted = false;
  for (; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'"') {
      quoted = !quoted;
    } else if ((c == u' ' || c == u'\t') && !quoted) {
      break;
    } else {
      name.push_back(c);
    }
  }
  // Pushed even when empty, so a line that starts with a blank still has its arguments from index
  // 1 on.
  out.push_back(std::move(name));
  while (blank(i)) ++i;

  std::u16string cur;
  bool in_quotes = false;
  bool had_quotes = false;  // a quoted part, even an empty one, makes an argument
  // Backslashes are held back until the next character settles their meaning: before a quote they
  // pair up, elsewhere they are literal. Three and a quote give one backslash and a literal quote;
  // two and a quote give one backslash, and the quote keeps its quoting role.
  std::size_t backslashes = 0;
  for (; i < line.size(); ++i) {
    const char16_t c = line[i];
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    if (c == u'"') {
      cur.append(backslashes / 2, u'\\');
      const bool escaped = backslashes % 2 != 0;
      backslashes = 0;
      if (escaped) {
        cur.push_back(u'"');
      } else if (in_quotes) {
        if (i + 1 < line.size() && line[i + 1] == u'"') {
          cur.push_back(u'"');
          ++i;
        } else {
          in_quotes = false;
        }
      } else {
        in_quotes = true;
        had_quotes = true;
      }
      continue;
    }
    cur.append(backslashes, u'\\');
    backslashes = 0;
    if ((c == u' ' || c == u'\t') && !in_quotes) {
      if (!cur.empty() || had_quotes) out.push_back(std::move(cur));
      // A moved-from string has no promised content, so it is emptied before the next argument.
      cur.clear();
      had_quotes = false;
      continue;
    }
    cur.push_back(c);
  }
  cur.append(backslashes, u'\\');
  if (!cur.empty() || had_quotes) out.push_back(std::move(cur));
  return out;
}

std::u16string quote_command_line(const std::vector<std::u16string>& argv) {
  std::u16string line;
  for (std::size_t k = 0; k < argv.size(); ++k) {
    const std::u16string& a = argv[k];
    if (k == 0) {
      line += u'"';
      line += a;
      line += u'"';
      continue;
    }
    line += u' ';
    // Backslashes alone need no quotes, as the splitter takes them literally unless a quote
    // follows; an empty argument would vanish without them.
    const bool plain = !a.empty() && a.find_first_of(u" \t\"") == std::u16string::npos;
    if (plain) {
      line += a;
      continue;
    }
    line += u'"';
    std::size_t backslashes = 0;
    for (char16_t c : a) {
      if (c == u'\\') {
        ++backslashes;
        continue;
      }
      if (c == u'"') {
        // One backslash before a quote becomes three: the splitter halves them to one, and the odd
        // one makes the quote literal.
        line.append(backslashes * 2 + 1, u'\\');
      } else {
        line.append(backslashes, u'\\');
      }
      backslashes = 0;
      line += c;
    }
    // Before the closing quote every backslash is doubled, so none escapes it.
    line.append(backslashes * 2, u'\\');
    line += u'"';
  }
  return line;
}

std::u16string utf8_to_utf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t cp = 0;
    std::size_t n = utf8_sequence_at(text, i, cp);
    if (n == 0) {
      // A lone surrogate in its three-byte form comes back as that unit.
      const auto b = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
      if (i + 2 < text.size() && b(i) == 0xED && b(i + 1) >= 0xA0 && b(i + 1) <= 0xBF && (b(i + 2) & 0xC0) == 0x80) {
        // ED A0 80 gives 0xD000 | 0x800 | 0 = 0xD800.
        cp = 0xD000 | (char32_t(b(i + 1) & 0x3F) << 6) | char32_t(b(i + 2) & 0x3F);
        n = 3;
      } else {
        cp = REPLACEMENT_CHARACTER;
        n = 1;
      }
    }
    i += n;
    if (cp >= 0x10000) {
      cp -= 0x10000;
      // U+1F600 leaves 0xF600 here, which gives the units D83D and DE00.
      out.push_back(char16_t(0xD800 + (cp >> 10)));
      out.push_back(char16_t(0xDC00 + (cp & 0x3FF)));
    } else {
      out.push_back(char16_t(cp));
    }
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    char32_t cp = text[i];
    // Only a high unit directly followed by a low one is joined; any other surrogate reaches
    // append_utf8 as it stands.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      cp = 0x10000 + ((cp - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      ++i;
    }
    append_utf8(out, cp);
  }
  return out;
}

}  // namespace orvex::platform

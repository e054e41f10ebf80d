#include "util/name_match.h"

#include <cstdint>

#include "util/ascii.h"
#include "util/char_class.h"
#include "util/utf8.h"

namespace orvex {
namespace {

// Code points of a text. A byte that does not start a valid UTF-8 sequence
// becomes a value above the Unicode range, so it matches only itself.
std::u32string decode(std::string_view s) { return utf8_code_points(s); }

bool same_letter(char32_t a, char32_t b) {
  return a == b || (is_ascii_letter(a) && ascii_lower(a) == ascii_lower(b));
}

using ClassItem = CharRange;

enum class TokKind : std::uint8_t {
  Literal,
  AnyOne,
  Star,
  DirsEntry,  // start of "zero or more whole folder levels"
  DirsLoop,   // inside those levels: any character, leaving after a '/'
  Class,
};

struct Token {
  explicit Token(TokKind k, char32_t c = 0) : kind(k), ch(c) {}
  TokKind kind;
  char32_t ch = 0;
  bool negated = false;
  std::vector<ClassItem> items;
};

bool class_matches(const Token& t, char32_t c) {
  bool hit = false;
  for (const auto& it : t.items) {
    if (c >= it.lo && c <= it.hi) hit = true;
    if (!hit && is_ascii_letter(c)) {
      char32_t o = c <= 'Z' ? ascii_lower(c) : ascii_upper(c);
      if (o >= it.lo && o <= it.hi) hit = true;
    }
    if (hit) break;
  }
  return hit != t.negated;
}

// Parses a '[' set starting at p[i] == '['. On success fills tok and sets i
// past the closing ']'; false when no closing ']' leaves at least one member.
bool parse_class(const std::u32string& p, std::size_t& i, Token& tok) {
  tok.kind = TokKind::Class;
  return parse_char_class(p, i, tok.negated, tok.items);
}

// Turns a pattern into tokens; false when the pattern is invalid.
bool compile(const std::u32string& p, std::vector<Token>& out) {
  std::size_t i = 0;
  const std::size_t n = p.size();
  while (i < n) {
    char32_t c = p[i];
    if (c == '*') {
      std::size_t run = 0;
      while (i + run < n && p[i + run] == '*') ++run;
      if (run >= 3) return false;
      if (run == 1) {
        out.emplace_back(TokKind::Star);
        ++i;
        continue;
      }
      bool at_start = i == 0 || p[i - 1] == '/';
      bool at_end = i + 2 == n || p[i + 2] == '/';
      if (!at_start || !at_end) return false;
      if (i + 2 == n) {
        // A trailing "**" (alone, or after "x/") takes everything that follows.
        out.emplace_back(TokKind::Star);
        i += 2;
      } else {
        // "**/": the '/' belongs to it; zero or more "folder/" levels.
        out.emplace_back(TokKind::DirsEntry);
        out.emplace_back(TokKind::DirsLoop);
        i += 3;
      }
      continue;
    }
    if (c == '?') {
      out.emplace_back(TokKind::AnyOne);
      ++i;
      continue;
    }
    if (c == '[') {
      Token t(TokKind::Class);
      if (!parse_class(p, i, t)) return false;
      out.push_back(std::move(t));
      continue;
    }
    out.emplace_back(TokKind::Literal, c);
    ++i;
  }
  return true;
}

// Runs the tokens as a set of states over the text: linear memory, time
// proportional to pattern length times text length, whatever the pattern.
bool run_tokens(const std::vector<Token>& toks, const std::u32string& text) {
  const std::size_t m = toks.size();
  std::vector<char> cur(m + 1, 0), nxt(m + 1, 0);
  auto close = [&](std::vector<char>& s) {
    for (std::size_t k = 0; k < m; ++k) {
      if (!s[k]) continue;
      if (toks[k].kind == TokKind::Star) s[k + 1] = 1;
      if (toks[k].kind == TokKind::DirsEntry) {
        s[k + 1] = 1;
        s[k + 2] = 1;
      }
    }
  };
  cur[0] = 1;
  close(cur);
  for (char32_t c : text) {
    std::fill(nxt.begin(), nxt.end(), 0);
    bool any = false;
    for (std::size_t k = 0; k < m; ++k) {
      if (!cur[k]) continue;
      const Token& t = toks[k];
      switch (t.kind) {
        case TokKind::Literal:
          if (same_letter(t.ch, c)) nxt[k + 1] = 1, any = true;
          break;
        case TokKind::AnyOne: nxt[k + 1] = 1, any = true; break;
        case TokKind::Star: nxt[k] = 1, any = true; break;
        case TokKind::DirsEntry: break;
        case TokKind::DirsLoop:
          nxt[k] = 1, any = true;
          if (c == '/') nxt[k + 1] = 1;
          break;
        case TokKind::Class:
          if (class_matches(t, c)) nxt[k + 1] = 1, any = true;
          break;
      }
    }
    if (!any) return false;
    close(nxt);
    cur.swap(nxt);
  }
  return cur[m] != 0;
}

struct Compiled {
  bool valid = false;
  std::vector<Token> tokens;
};

bool wildcard_matches(const Compiled& pat, std::string_view raw_pattern, std::string_view text) {
  if (!pat.valid) return raw_pattern == text;
  return run_tokens(pat.tokens, decode(text));
}

bool starts_with_folder_ignoring_case(std::string_view name, std::string_view folder) {
  if (name.size() <= folder.size() + 1) return false;
  for (std::size_t i = 0; i < folder.size(); ++i) {
    if (ascii_lower(char32_t(std::uint8_t(name[i]))) != ascii_lower(char32_t(std::uint8_t(folder[i])))) return false;
  }
  return name[folder.size()] == '/';
}

}  // namespace

bool name_matches(std::string_view pattern_in, std::string_view name) {
  std::string pattern(pattern_in);
  for (char& c : pattern)
    if (c == '\\') c = '/';
  while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
  if (pattern.empty()) return true;

  Compiled pat;
  pat.valid = compile(decode(pattern), pat.tokens);

  if (wildcard_matches(pat, pattern, name)) return true;
  if (pattern.find('/') == std::string::npos) {
    auto slash = name.rfind('/');
    std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
    if (wildcard_matches(pat, pattern, last)) return true;
  }
  return starts_with_folder_ignoring_case(name, pattern);
}

namespace {

// The pattern as name_matches reads it: '\\' as '/', trailing '/' dropped.
std::string normalise_pattern(std::string_view pattern_in) {
  std::string pattern(pattern_in);
  for (char& c : pattern)
    if (c == '\\') c = '/';
  while (!pattern.empty() && pattern.back() == '/') pattern.pop_back();
  return pattern;
}

bool has_wildcard_char(std::string_view p) { return p.find_first_of("*?[") != std::string_view::npos; }

}  // namespace

NamePatternSet::NamePatternSet(const std::vector<std::string>& patterns) : count_(patterns.size()) {
  for (const auto& raw : patterns) {
    std::string p = normalise_pattern(raw);
    if (p.empty()) {
      match_all_ = true;
    } else if (has_wildcard_char(p)) {
      wild_.push_back(raw);
    } else {
      // A plain pattern matches exactly where its ASCII-folded bytes equal the
      // folded name (whole, last component, or a folder prefix).
      std::string folded = ascii_lower(p);
      if (p.find('/') == std::string::npos) plain_last_.insert(folded);
      plain_.insert(std::move(folded));
    }
  }
}

bool NamePatternSet::matches(std::string_view name) const {
  if (match_all_) return true;
  if (!plain_.empty()) {
    const std::string folded = ascii_lower(name);
    if (plain_.contains(folded)) return true;
    if (!plain_last_.empty()) {
      auto slash = folded.rfind('/');
      if (slash != std::string::npos && plain_last_.contains(folded.substr(slash + 1))) return true;
    }
    // Everything under a folder of that name: a '/' that is not the last byte.
    for (std::size_t i = 0; i + 1 < folded.size(); ++i) {
      if (folded[i] == '/' && plain_.contains(folded.substr(0, i))) return true;
    }
  }
  for (const auto& w : wild_)
    if (name_matches(w, name)) return true;
  return false;
}

bool entry_selected(std::string_view name, const std::vector<std::string>& names,
                    const std::vector<std::string>& exclusions) {
  for (const auto& x : exclusions)
    if (name_matches(x, name)) return false;
  if (names.empty()) return true;
  for (const auto& n : names)
    if (name_matches(n, name)) return true;
  return false;
}

}  // namespace orvex

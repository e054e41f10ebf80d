/*
 * Expands path patterns into the paths that exist and matches single names against one pattern
 * component. expand_wildcard splits a pattern at '/', compiles its wildcard components into tokens
 * and gives up on a malformed one before reading any folder. Expander then walks components and
 * folders in step, tests names with run and appends hits to the result. Listings are sorted by
 * name, so the order of the paths does not depend on the file system.
 */
#include "ops/wildcard.h"

#include <algorithm>
#include <cstdint>

#include "platform/files.h"
#include "platform/path_text.h"
#include "util/char_class.h"
#include "util/utf8.h"

namespace orvex {
namespace {

enum class Kind : std::uint8_t { Literal, AnyOne, Star, Class };

using Range = CharRange;

// ch counts for Literal only, negated and set for Class only.
struct Tok {
  Kind kind = Kind::Literal;
  char32_t ch = 0;
  bool negated = false;
  std::vector<Range> set;
};

// Compiles one component; false when malformed.
bool compile(std::string_view component, std::vector<Tok>& out) {
  // Works on code points, so '?' takes one whole character even where UTF-8 needs several bytes.
  const std::u32string p = utf8_code_points(component);
  std::size_t i = 0;
  while (i < p.size()) {
    char32_t c = p[i];
    Tok t;
    if (c == '*') {
      std::size_t run = 0;
      while (i + run < p.size() && p[i + run] == '*') ++run;
      if (run >= 3) return false;
      if (run == 2 && p.size() != 2) return false;  // "**" only as a whole component
      t.kind = Kind::Star;
      i += run;
    } else if (c == '?') {
      t.kind = Kind::AnyOne;
      ++i;
    } else if (c == '[') {
      t.kind = Kind::Class;
      // Nothing else moves i in this branch: parse_char_class must leave it past the class.
      if (!parse_char_class(p, i, t.negated, t.set)) return false;
    } else {
      t.ch = c;
      ++i;
    }
    out.push_back(std::move(t));
  }
  return true;
}

bool single_matches(const Tok& t, char32_t c) {
  switch (t.kind) {
    case Kind::Literal: return t.ch == c;
    case Kind::AnyOne: return true;
    case Kind::Class: {
      bool in = std::any_of(t.set.begin(), t.set.end(), [c](const Range& r) { return c >= r.lo && c <= r.hi; });
      return in != t.negated;
    }
    // Not reached from run, which handles a Star before it asks here.
    case Kind::Star: return false;
  }
  return false;
}

// The classic star matcher: on a mismatch, the last star takes one more
// character. Correct for single-character tokens, and linear in practice.
bool run(const std::vector<Tok>& toks, const std::u32string& s) {
  std::size_t ti = 0, si = 0;
  std::size_t star = std::string::npos, star_si = 0;
  while (si < s.size()) {
    if (ti < toks.size() && toks[ti].kind == Kind::Star) {
      star = ti++;
      star_si = si;
    } else if (ti < toks.size() && single_matches(toks[ti], s[si])) {
      ++ti;
      ++si;
    } else if (star != std::string::npos) {
      // For "a*bc" on "abbc" the star first takes nothing, 'c' then fails against the second 'b',
      // and the retry lets the star take one 'b', after which "bc" fits.
      ti = star + 1;
      si = ++star_si;
    } else {
      return false;
    }
  }
  while (ti < toks.size() && toks[ti].kind == Kind::Star) ++ti;
  return ti == toks.size();
}

bool exists(const std::string& path) {
  // Looks at the link itself, so a dangling symbolic link counts as existing.
  auto st = platform::lstat_path(path);
  return st && st->type != platform::FileType::None;
}

struct Expander {
  std::vector<std::string> components;
  // Runs parallel to components; the entry is empty for "**" and for plain names.
  std::vector<std::vector<Tok>> compiled;
  std::vector<std::string>* out;

  std::vector<platform::DirEntry> sorted_listing(const std::string& base) {
    auto list = platform::list_dir(base.empty() ? "." : base);
    // A folder that cannot be listed counts as empty, and the expansion goes on.
    if (!list) return {};
    auto items = std::move(*list);
    std::sort(items.begin(), items.end(),
              [](const platform::DirEntry& a, const platform::DirEntry& b) { return a.name < b.name; });
    return items;
  }

  bool is_dir_following_links(const std::string& path) {
    auto st = platform::stat_path(path);
    return st && st->type == platform::FileType::Directory;
  }

  // Every item below base that is not a folder, depth first.
  void all_below(const std::string& base) {
    for (const auto& e : sorted_listing(base)) {
      std::string path = platform::join_paths(base, e.name);
      if (e.type == platform::FileType::Directory) all_below(path);
      else out->push_back(path);
    }
  }

  // base is the path matched so far and idx the next component to apply.
  void walk(const std::string& base, std::size_t idx) {
    if (idx == components.size()) {
      if (!base.empty() && exists(base)) out->push_back(base);
      return;
    }
    const std::string& comp = components[idx];
    const bool last = idx + 1 == components.size();
    if (comp == "**") {
      if (last) {
        all_below(base);
        return;
      }
      walk(base, idx + 1);
      for (const auto& e : sorted_listing(base))
        if (e.type == platform::FileType::Directory) walk_star_level(platform::join_paths(base, e.name), idx);
      return;
    }
    if (!has_wildcard(comp)) {
      // A plain name is joined unchecked; whether the path exists is settled once the components
      // run out.
      walk(platform::join_paths(base, comp), idx + 1);
      return;
    }
    const auto& toks = compiled[idx];
    for (const auto& e : sorted_listing(base)) {
      if (!run(toks, utf8_code_points(e.name))) continue;
      std::string path = platform::join_paths(base, e.name);
      if (last) out->push_back(path);
      else if (is_dir_following_links(path)) walk(path, idx + 1);
    }
  }

  // Inside "**": dir is one more folder level; the rest of the pattern is
  // tried here, then one level deeper.
  void walk_star_level(const std::string& dir, std::size_t star_idx) {
    walk(dir, star_idx + 1);
    for (const auto& e : sorted_listing(dir))
      if (e.type == platform::FileType::Directory) walk_star_level(platform::join_paths(dir, e.name), star_idx);
  }
};

}  // namespace

bool has_wildcard(std::string_view text) { return text.find_first_of("*?[") != std::string_view::npos; }

bool component_matches(std::string_view pattern, std::string_view name) {
  std::vector<Tok> toks;
  // A malformed pattern is compared as plain text, so "a***" matches only the name "a***".
  if (!compile(pattern, toks)) return pattern == name;
  return run(toks, utf8_code_points(name));
}

WildcardExpansion expand_wildcard(const std::string& pattern) {
  WildcardExpansion result;
  Expander ex;
  ex.out = &result.paths;
  std::size_t pos = 0;
  while (pos <= pattern.size()) {
    std::size_t next = pattern.find('/', pos);
    if (next == std::string::npos) next = pattern.size();
    std::string comp = pattern.substr(pos, next - pos);
    // Empty components are dropped, so "a//b/" gives a and b.
    if (!comp.empty()) ex.components.push_back(std::move(comp));
    pos = next + 1;
  }
  for (const auto& comp : ex.components) {
    std::vector<Tok> toks;
    if (comp != "**" && has_wildcard(comp) && !compile(comp, toks)) {
      result.valid = false;
      return result;
    }
    // Pushed for plain names too, or walk's index would pick the wrong tokens.
    ex.compiled.push_back(std::move(toks));
  }
  if (ex.components.empty()) return result;
  // The split lost a leading '/', so the walk starts at the root to restore it.
  ex.walk(pattern.starts_with('/') ? "/" : "", 0);
  return result;
}

}  // namespace orvex

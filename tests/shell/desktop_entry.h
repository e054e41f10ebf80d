// An independent reader of the files the menu install writes: the key-file
// syntax of desktop entries (groups, keys, escapes), the Exec quoting of the
// desktop-entry rules, and POSIX shell words. Written from those rules, not
// from the writer, so the two check each other.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace orvex::shell::test {

// Parses desktop-entry text strictly and splits command lines into arguments, so that a test can
// compare meaning instead of raw text. parse_key_file undoes the key-file escapes and stops at the
// first bad line, leaving what it had read so far in groups, so error has to be looked at before
// get is relied on. An Exec value taken from get then goes through split_desktop_exec, which
// undoes the second layer of quoting. split_shell_words is separate and works on a shell line.
struct KeyFile {
  std::vector<std::string> group_order;
  std::map<std::string, std::map<std::string, std::string>> groups;  // values unescaped
  std::string error;  // empty when the syntax is sound
  std::optional<std::string> get(const std::string& group, const std::string& key) const {
    auto g = groups.find(group);
    if (g == groups.end()) return std::nullopt;
    auto k = g->second.find(key);
    if (k == g->second.end()) return std::nullopt;
    return k->second;
  }
};

inline bool valid_key(const std::string& key) {
  std::size_t i = 0;
  while (i < key.size() && (std::isalnum(static_cast<unsigned char>(key[i])) || key[i] == '-')) ++i;
  if (i == 0) return false;
  if (i == key.size()) return true;
  // Allows one bracketed suffix that is not empty: "Name[de]" stops at i = 4 and its size 8
  // exceeds 6, while "Name[]" has size 6 and fails.
  return key[i] == '[' && key.back() == ']' && key.size() > i + 2 && key.find(']') == key.size() - 1;
}

inline KeyFile parse_key_file(const std::string& text) {
  KeyFile kf;
  std::string group;
  std::size_t pos = 0;
  int line_no = 0;
  // Setting the error here keeps the loop from running at all, so such text yields no groups.
  if (text.empty() || text.back() != '\n') kf.error = "no line end at the end";
  while (pos < text.size() && kf.error.empty()) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_no;
    if (line.empty() || line[0] == '#') continue;
    if (line.find('\r') != std::string::npos) {
      kf.error = "carriage return on line " + std::to_string(line_no);
      break;
    }
    if (line[0] == '[') {
      if (line.back() != ']' || line.size() < 3) {
        kf.error = "bad group line " + std::to_string(line_no);
        break;
      }
      group = line.substr(1, line.size() - 2);
      if (kf.groups.count(group)) kf.error = "group twice: " + group;
      // Creates the entry even for a group without keys, so that a second header of the same name
      // is noticed.
      kf.groups[group];
      kf.group_order.push_back(group);
      continue;
    }
    std::size_t eq = line.find('=');
    // Nothing is trimmed around the equals sign, so "Name = x" fails on the space in its key. An
    // entry before the first group header fails too.
    if (group.empty() || eq == std::string::npos || !valid_key(line.substr(0, eq))) {
      kf.error = "bad line " + std::to_string(line_no) + ": " + line;
      break;
    }
    std::string key = line.substr(0, eq), raw = line.substr(eq + 1), value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] != '\\') {
        value += raw[i];
        continue;
      }
      if (++i == raw.size()) {
        kf.error = "lone backslash on line " + std::to_string(line_no);
        // Leaves only the unescaping loop; the outer loop ends afterwards because error is set.
        break;
      }
      switch (raw[i]) {
        case 's': value += ' '; break;
        case 'n': value += '\n'; break;
        case 't': value += '\t'; break;
        case 'r': value += '\r'; break;
        case '\\': value += '\\'; break;
        case ';': value += "\\;"; break;  // list separators stay escaped for the list reader
        default: kf.error = "unknown escape on line " + std::to_string(line_no);
      }
    }
    if (kf.groups[group].count(key)) kf.error = "key twice: " + key;
    kf.groups[group][key] = value;
  }
  return kf;
}

// The Exec value (already unescaped) split into arguments; field codes kept
// as they are ("%F"), "%%" turned into "%". None when the quoting is broken.
inline std::optional<std::vector<std::string>> split_desktop_exec(const std::string& exec) {
  std::vector<std::string> args;
  std::string cur;
  // Tells an empty quoted argument from no argument: "" yields an empty string, while repeated
  // spaces yield nothing.
  bool in_arg = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (c == ' ') {
      if (in_arg) args.push_back(cur);
      cur.clear();
      in_arg = false;
      continue;
    }
    in_arg = true;
    if (c == '"') {
      for (++i;; ++i) {
        if (i >= exec.size()) return std::nullopt;
        if (exec[i] == '"') break;
        // Second unescaping: four backslashes in the file are two after parse_key_file and one
        // here.
        if (exec[i] == '\\') {
          if (i + 1 >= exec.size()) return std::nullopt;
          char n = exec[++i];
          if (n != '"' && n != '`' && n != '$' && n != '\\') return std::nullopt;
          cur += n;
        } else if (exec[i] == '`' || exec[i] == '$') {
          return std::nullopt;  // must be escaped inside quotes
        } else if (exec[i] == '%') {
          // A field code may not stand inside quotes, so only a doubled percent sign passes.
          if (i + 1 >= exec.size() || exec[i + 1] != '%') return std::nullopt;
          cur += '%';
          ++i;
        } else {
          cur += exec[i];
        }
      }
      // The closing quote does not end the argument: a"b c"d becomes the single argument ab cd.
      continue;
    }
    // These characters are accepted only inside quotes; bare ones make the whole value invalid.
    if (std::string_view("\t\n'\\><~|&;$*?#()`").find(c) != std::string_view::npos) return std::nullopt;
    if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
      cur += '%';
      ++i;
      continue;
    }
    cur += c;
  }
  if (in_arg) args.push_back(cur);
  return args;
}

// POSIX shell words: single quotes, double quotes and backslashes.
inline std::optional<std::vector<std::string>> split_shell_words(const std::string& line) {
  std::vector<std::string> args;
  std::string cur;
  bool in_arg = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    char c = line[i];
    if (c == ' ' || c == '\t') {
      if (in_arg) args.push_back(cur);
      cur.clear();
      in_arg = false;
      continue;
    }
    in_arg = true;
    if (c == '\'') {
      // No escapes exist between single quotes, so the next quote always closes and backslashes
      // stay as they are.
      std::size_t close = line.find('\'', i + 1);
      if (close == std::string::npos) return std::nullopt;
      cur += line.substr(i + 1, close - i - 1);
      i = close;
    } else if (c == '"') {
      for (++i;; ++i) {
        if (i >= line.size()) return std::nullopt;
        if (line[i] == '"') break;
        // Inside double quotes a backslash disappears only before one of these four: "\$x" gives
        // $x, but "\x" keeps its backslash.
        if (line[i] == '\\' && i + 1 < line.size() && std::string_view("\"\\$`").find(line[i + 1]) != std::string_view::npos)
          ++i;
        cur += line[i];
      }
    } else if (c == '\\') {
      if (++i >= line.size()) return std::nullopt;
      cur += line[i];
    } else {
      // Nothing is expanded: an unquoted $ or * is kept as a plain character.
      cur += c;
    }
  }
  if (in_arg) args.push_back(cur);
  return args;
}

}  // namespace orvex::shell::test

/*
 * Parts and joins path text around one measure, the length of the root. Splitting, parent and
 * last-name functions take that length first and never cut inside it, so a drive or share stays
 * whole. The Windows rules are compiled on every system, and the WINDOWS constant picks between
 * them and the '/' rules in the general functions.
 */
#include "platform/path_text.h"

namespace orvex::platform {
namespace {

#ifdef _WIN32
constexpr bool WINDOWS = true;
constexpr char PREFERRED = '\\';
#else
constexpr bool WINDOWS = false;
constexpr char PREFERRED = '/';
#endif

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The end of the name that starts at i: the next separator or the end.
std::size_t name_end(std::string_view p, std::size_t i) {
  while (i < p.size() && !windows_is_path_separator(p[i])) ++i;
  return i;
}

// "server\share" at i, with the separator after it when there is one.
std::size_t after_share(std::string_view p, std::size_t i) {
  // For "\\srv\share\x" with i = 2 the server ends at 5, the share at 11, and the result is 12. A
  // text that stops after the server gives its full size.
  std::size_t end = name_end(p, i);  // the server
  if (end < p.size()) end = name_end(p, end + 1);  // the share
  return end < p.size() ? end + 1 : end;
}

}  // namespace

bool windows_is_path_separator(char c) { return c == '/' || c == '\\'; }

std::size_t windows_path_root_length(std::string_view p) {
  const auto sep = [&](std::size_t i) { return i < p.size() && windows_is_path_separator(p[i]); };
  // This must come before the plain share test, which would read "\\?\UNC\server\share" as server
  // "?" and share "UNC" and end the root at 8, before the real server.
  if (p.size() >= 4 && sep(0) && sep(1) && (p[2] == '?' || p[2] == '.') && sep(3)) {
    std::string_view rest = p.substr(4);
    if (rest.size() >= 4 && (rest[0] == 'U' || rest[0] == 'u') && (rest[1] == 'N' || rest[1] == 'n') &&
        (rest[2] == 'C' || rest[2] == 'c') && windows_is_path_separator(rest[3]))
      return after_share(p, 8);
    // Four characters of prefix and two of drive make 6; a separator after them counts too, so
    // "\\?\C:\x" gives 7.
    if (rest.size() >= 2 && is_letter(rest[0]) && rest[1] == ':') return sep(6) ? 7 : 6;
    // Another device of the long form: its first name is the root.
    std::size_t end = name_end(p, 4);
    return end < p.size() ? end + 1 : end;
  }
  if (sep(0) && sep(1)) return after_share(p, 2);
  if (p.size() >= 2 && is_letter(p[0]) && p[1] == ':') return sep(2) ? 3 : 2;
  if (sep(0)) return 1;
  return 0;
}

bool windows_is_absolute_path(std::string_view p) {
  const std::size_t root = windows_path_root_length(p);
  if (root == 0) return false;
  if (root == 1) return false;  // "\x": the current drive's root
  // A bare "\\" also has a root of 2, so the ':' is what tells a drive.
  if (root == 2 && p[1] == ':') return false;  // "C:x": the drive's current folder
  return true;
}

bool is_path_separator(char c) { return WINDOWS ? windows_is_path_separator(c) : c == '/'; }

std::size_t path_root_length(std::string_view p) {
  if (WINDOWS) return windows_path_root_length(p);
  // All leading '/'s count, so "//x" has a root of 2.
  std::size_t n = 0;
  while (n < p.size() && p[n] == '/') ++n;
  return n;
}

bool is_absolute_path(std::string_view p) {
  if (WINDOWS) return windows_is_absolute_path(p);
  return !p.empty() && p[0] == '/';
}

std::vector<std::string> path_names(std::string_view p) {
  std::vector<std::string> out;
  std::size_t i = path_root_length(p);
  while (i < p.size()) {
    std::size_t end = i;
    while (end < p.size() && !is_path_separator(p[end])) ++end;
    if (end > i) out.emplace_back(p.substr(i, end - i));
    // Steps over the separator, or past the end to stop the loop. In "a//b" the second step finds
    // an empty name at 2, which is left out.
    i = end + 1;
  }
  return out;
}

std::string join_paths(const std::string& a, std::string_view b) {
  if (a.empty()) return std::string(b);
  std::string out = a;
  // A root gets no separator because "C:" plus "x" must stay "C:x"; "C:\x" would be a different
  // place.
  if (!is_path_separator(a.back()) && path_root_length(a) != a.size()) out += PREFERRED;
  out += b;
  return out;
}

// Walks back over trailing separators, the last name, and the separators before it, stopping at
// the root: "/a//b/" gives "/a".
std::string parent_of_path(const std::string& path) {
  const std::size_t root = path_root_length(path);
  std::size_t end = path.size();
  while (end > root && is_path_separator(path[end - 1])) --end;
  std::size_t i = end;
  while (i > root && !is_path_separator(path[i - 1])) --i;
  if (i == root) return path.substr(0, root);
  std::size_t cut = i - 1;
  while (cut > root && is_path_separator(path[cut - 1])) --cut;
  return path.substr(0, cut);
}

std::string last_name_of_path(const std::string& path) {
  const std::size_t root = path_root_length(path);
  std::size_t end = path.size();
  while (end > root && is_path_separator(path[end - 1])) --end;
  std::size_t i = end;
  while (i > root && !is_path_separator(path[i - 1])) --i;
  // For a bare root, i and end both equal root, so the result is empty.
  return path.substr(i, end - i);
}

std::string file_name_of_path(const std::string& path) {
  std::string name = last_name_of_path(path);
  if (name == "." || name == "..") return {};
  return name;
}

}  // namespace orvex::platform

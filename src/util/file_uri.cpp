#include "util/file_uri.h"

#include "util/ascii.h"

namespace orvex {

namespace {

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string file_uri(std::string_view path) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out = "file://";
  // Unsigned, so that a byte such as 0xC3 gives the table indexes 12 and 3; a negative char would
  // index before the table.
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

std::optional<std::string> path_of_file_uri(std::string_view uri) {
  constexpr std::string_view SCHEME = "file://";
  if (uri.size() < SCHEME.size() || ascii_lower(uri.substr(0, SCHEME.size())) != SCHEME) return std::nullopt;
  uri.remove_prefix(SCHEME.size());
  // Another host's file is not ours to read.
  const std::size_t slash = uri.find('/');
  if (slash == std::string_view::npos) return std::nullopt;
  const std::string_view host = uri.substr(0, slash);
  if (!host.empty() && ascii_lower(host) != "localhost") return std::nullopt;
  uri.remove_prefix(slash);
  std::string path;
  for (std::size_t i = 0; i < uri.size(); ++i) {
    if (uri[i] != '%') {
      path += uri[i];
      continue;
    }
    // Both digits must lie inside the text, so "%4" at the end counts as broken.
    const int hi = i + 2 < uri.size() ? hex_value(uri[i + 1]) : -1;
    const int lo = i + 2 < uri.size() ? hex_value(uri[i + 2]) : -1;
    if (hi < 0 || lo < 0) return std::nullopt;
    path += char(hi * 16 + lo);
    // Skips the digits just used, so decoding happens once: "%2541" yields "%41", not "A".
    i += 2;
  }
  // A NUL byte cannot be part of a path: such a URI would name another file.
  if (path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace orvex

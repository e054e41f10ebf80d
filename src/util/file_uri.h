// file:// URIs of local paths, both ways: what file managers pass and what the
// desktop's services take. Bytes of a path other than unreserved characters
// and '/' are percent-encoded; decoding refuses what could name another file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvex {

// "file://" followed by the path, percent-encoded (a path is bytes: names
// that are not UTF-8 survive).
std::string file_uri(std::string_view path);

// The path of a local file:// URI ("file:///p" or "file://localhost/p", the
// scheme and host in any letter case) with its escapes undone; none for
// another scheme or host, a broken escape or an encoded NUL byte.
std::optional<std::string> path_of_file_uri(std::string_view uri);

}  // namespace orvex

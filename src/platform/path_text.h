// The text rules of this system's paths: which characters separate folders,
// how long the root of a path is ("/" on Linux; a drive, a share or the long
// "\\?\" form on Windows), and joining and parting paths by those rules. Pure
// text, no file-system access. The windows_ forms are Windows' rules on every
// system, so that they are tested everywhere.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace orvex::platform {

// '/' everywhere, and '\' on Windows.
bool is_path_separator(char c);
// The length of the path's root: nothing that names a file or folder. Linux:
// the leading '/'s. Windows: "C:", "C:\", "\", "\\server\share\",
// "\\?\C:\", "\\?\UNC\server\share\" (with or without the last separator).
std::size_t path_root_length(std::string_view path);
// Whether the path starts at a root of its own ("/x", "C:\x", "\\server\share");
// "C:x" and "\x" depend on the current folder and count as relative on Windows.
bool is_absolute_path(std::string_view path);
// The names of a path after its root, split at every separator, empty ones left out.
std::vector<std::string> path_names(std::string_view path);
// a and b with one separator between them ('\' on Windows, '/' elsewhere);
// nothing added after a root such as "/" or "C:".
std::string join_paths(const std::string& a, std::string_view b);
// The folder part of a path: "" for a bare name, the root for a name at the root.
std::string parent_of_path(const std::string& path);
// The last name of a path (trailing separators ignored); "" for a bare root.
std::string last_name_of_path(const std::string& path);
// The name of the file or folder a path ends in: its last name, but "" also for
// "." and "..", which name a folder only by its place.
std::string file_name_of_path(const std::string& path);

bool windows_is_path_separator(char c);
std::size_t windows_path_root_length(std::string_view path);
bool windows_is_absolute_path(std::string_view path);

}  // namespace orvex::platform

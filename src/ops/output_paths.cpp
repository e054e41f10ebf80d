#include "ops/output_paths.h"

#include <fmt/format.h>

#include "platform/files.h"
#include "platform/names.h"
#include "platform/path_text.h"

namespace orvex {

SafeName split_safe_name(const std::string& stored_name) {
  std::string name = stored_name;
  for (auto& c : name) {
    if (c == '\\') c = '/';
  }
  std::vector<std::string> parts = slash_separated_parts(name);
  std::erase(parts, std::string("."));
  for (const auto& part : parts) {
    if (part == "..") return std::string("path traversal ('..')");
    // What the file system here cannot create; on Linux only the NUL byte.
    // Names such as "a:b.txt" or "aux.c" are restored as they were stored.
    if (!platform::file_system_accepts_name(part)) return fmt::format("invalid file name '{}'", part);
  }
  if (parts.empty()) return std::string("empty name");
  return parts;
}

std::optional<std::string> check_path_components(const std::string& destination,
                                                 const std::vector<std::string>& components) {
  std::string prefix = destination;
  for (const auto& part : components) {
    prefix = platform::join_paths(prefix, part);
    auto st = platform::lstat_path(prefix);
    if (!st) continue;  // cannot be read: passed over, as a missing prefix
    if (st->type == platform::FileType::None) continue;
    if (st->type == platform::FileType::Symlink) return fmt::format("'{}' is a symbolic link", prefix);
  }
  return std::nullopt;
}

std::string find_free_output_name(const std::string& path) {
  std::string parent = platform::parent_of_path(path);
  std::string last = platform::last_name_of_path(path);
  std::string stem = last;
  std::string ext;  // with its dot, or empty when there is none
  if (last != "..") {
    std::size_t dot = last.rfind('.');
    if (dot != std::string::npos && dot != 0) {
      stem = last.substr(0, dot);
      ext = last.substr(dot);
    }
  }
  for (int i = 1; i <= 9999; ++i) {
    std::string name = fmt::format("{} ({}){}", stem, i, ext);
    std::string candidate = parent.empty() ? name : platform::join_paths(parent, name);
    if (!platform::path_exists(candidate)) return candidate;
  }
  return path;
}

std::uint64_t unix_secs_to_filetime(std::int64_t secs) {
  return std::uint64_t(secs) * 10000000ULL + 0x019DB1DED53E8000ULL;
}

}  // namespace orvex

/*
 * Reads a whole file into memory up to a caller's limit, or overwrites one with new content; a
 * failure shows only as nullopt or false.
 */
#include "platform/files.h"
#include "shell/shell_detail.h"

namespace orvex::shell {

std::optional<std::string> read_small_file(const std::string& path, std::size_t limit) {
  auto file = platform::open_read(path);
  if (!file) return std::nullopt;
  std::string out;
  std::uint8_t buf[16384];
  for (;;) {
    auto n = file->read(buf);
    if (!n) return std::nullopt;
    if (*n == 0) break;
    out.append(reinterpret_cast<const char*>(buf), *n);
    // Exactly limit bytes still pass; one more gives nullopt, never a shortened text.
    if (out.size() > limit) return std::nullopt;
  }
  return out;
}

bool write_whole_file(const std::string& path, const std::string& content) {
  auto file = platform::create_truncate_nofollow(path);
  if (!file) return false;
  auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(content.data()), content.size());
  return file->write_all(bytes) && file->close();
}

}  // namespace orvex::shell

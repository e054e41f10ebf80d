// Pieces shared by the files of the shell module; not part of its interface.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace orvex::shell {

// A whole file of at most `limit` bytes (links followed); none when it cannot
// be read or is longer.
std::optional<std::string> read_small_file(const std::string& path, std::size_t limit = 1 << 20);

// Writes a whole file, replacing it; never through a link at the last component.
bool write_whole_file(const std::string& path, const std::string& content);

}  // namespace orvex::shell

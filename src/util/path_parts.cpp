/*
 * Splits a path at '/' in one pass, so "/a//b/" yields "a" and "b".
 */
#include "util/path_parts.h"

namespace orvex {

std::vector<std::string> slash_separated_parts(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t pos = 0;
  while (pos <= path.size()) {
    std::size_t next = path.find('/', pos);
    if (next == std::string::npos) next = path.size();
    if (next > pos) parts.push_back(path.substr(pos, next - pos));
    // After the last part this exceeds path.size(), which ends the loop.
    pos = next + 1;
  }
  return parts;
}

}  // namespace orvex

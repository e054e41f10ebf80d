/*
 * Tests one component byte by byte, then its last character, then its stem against the device
 * names; the first rule broken refuses the name.
 */
#include <cstddef>
#include <string>

#include "platform/names.h"

namespace orvex::platform {
namespace {

bool is_device_name(std::string_view part) {
  // With no '.', find gives npos and substr takes the whole name; "nul.tar.gz" gives "nul", then
  // "NUL" once upper-cased.
  std::string stem(part.substr(0, part.find('.')));
  for (auto& c : stem) {
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  }
  if (stem == "CON" || stem == "PRN" || stem == "AUX" || stem == "NUL") return true;
  return stem.size() == 4 && (stem.compare(0, 3, "COM") == 0 || stem.compare(0, 3, "LPT") == 0) && stem[3] >= '1' &&
         stem[3] <= '9';
}

}  // namespace

bool windows_accepts_name(std::string_view part) {
  if (part.empty()) return false;
  for (std::size_t i = 0; i < part.size(); ++i) {
    const auto b = static_cast<unsigned char>(part[i]);
    if (b < 0x20 || b == 0x7F) return false;
    // U+0080 to U+009F are the two-byte sequences C2 80 to C2 9F.
    if (b == 0xC2 && i + 1 < part.size() && static_cast<unsigned char>(part[i + 1]) <= 0x9F) return false;
    switch (b) {
      case '*': case ':': case '<': case '>': case '?': case '|': case '"':
        return false;
      default:
        break;
    }
  }
  // back() needs a non-empty view, which the test at the top ensures.
  if (part.back() == ' ' || part.back() == '.') return false;
  return !is_device_name(part);
}

}  // namespace orvex::platform

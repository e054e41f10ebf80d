/*
 * Finds the closing bracket before reading any member, so a failed parse leaves i and items
 * untouched, though negated is already overwritten.
 */
#include "util/char_class.h"

namespace orvex {

bool parse_char_class(const std::u32string& p, std::size_t& i, bool& negated, std::vector<CharRange>& items) {
  std::size_t j = i + 1;
  negated = false;
  if (j < p.size() && p[j] == '!') {
    negated = true;
    ++j;
  }
  const std::size_t first = j;
  std::size_t close = std::u32string::npos;
  for (std::size_t k = first + 1; k < p.size(); ++k) {
    if (p[k] == ']') {
      close = k;
      break;
    }
  }
  if (first >= p.size() || close == std::u32string::npos) return false;
  for (std::size_t k = first; k < close;) {
    // A range needs its upper end before the bracket: "[a-]" yields 'a' and '-' as single members.
    if (k + 2 < close && p[k + 1] == '-') {
      items.push_back({p[k], p[k + 2]});
      k += 3;
    } else {
      items.push_back({p[k], p[k]});
      ++k;
    }
  }
  i = close + 1;
  return true;
}

}  // namespace orvex

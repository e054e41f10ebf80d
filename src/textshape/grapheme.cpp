// Cluster boundaries for cutting and wrapping text: ICU's character break
// iterator, with the conjunct rule added that keeps a virama with the letter
// after it (the Unicode release ICU 72 follows does not have that rule yet).
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <vector>

#include "textshape.h"

namespace orvex {

namespace {

constexpr UChar32 ZWJ = 0x200D, ZWNJ = 0x200C;

bool is_virama(UChar32 c) { return c >= 0 && u_getCombiningClass(c) == 9; }

}  // namespace

std::vector<std::size_t> grapheme_cuts(std::string_view text) {
  // UTF-16 for ICU, with the UTF-8 offset of every UTF-16 unit.
  std::vector<UChar> u16;
  std::vector<std::size_t> at;  // at[k]: byte offset of unit k; one more entry for the end
  std::vector<UChar32> cps;     // the code point starting at each unit (or -1 inside a pair)
  u16.reserve(text.size());
  for (std::int32_t i = 0, n = std::int32_t(text.size()); i < n;) {
    const std::size_t start = std::size_t(i);
    UChar32 c;
    U8_NEXT(reinterpret_cast<const std::uint8_t*>(text.data()), i, n, c);
    if (c < 0) c = 0xFFFD;
    if (c <= 0xFFFF) {
      u16.push_back(UChar(c));
      at.push_back(start);
      cps.push_back(c);
    } else {
      u16.push_back(U16_LEAD(c));
      u16.push_back(U16_TRAIL(c));
      at.push_back(start);
      at.push_back(start);
      cps.push_back(c);
      cps.push_back(-1);
    }
  }
  at.push_back(text.size());
  std::vector<std::size_t> out;
  UErrorCode status = U_ZERO_ERROR;
  UBreakIterator* it = ubrk_open(UBRK_CHARACTER, "", u16.data(), std::int32_t(u16.size()), &status);
  if (U_FAILURE(status) || !it) {
    // Without ICU's data every code point is a boundary.
    for (std::size_t k = 0; k < cps.size(); ++k)
      if (cps[k] >= 0) out.push_back(at[k]);
    out.push_back(text.size());
    return out;
  }
  for (std::int32_t b = ubrk_first(it); b != UBRK_DONE; b = ubrk_next(it)) {
    const std::size_t k = std::size_t(b);
    if (k > 0 && k < cps.size() && cps[k] >= 0 && u_isalpha(cps[k])) {
      // The code point before the boundary, and the one before that.
      std::size_t j = k - 1;
      if (cps[j] < 0 && j > 0) --j;
      UChar32 prev = cps[j];
      if ((prev == ZWJ || prev == ZWNJ) && j > 0) {
        std::size_t i2 = j - 1;
        if (cps[i2] < 0 && i2 > 0) --i2;
        prev = cps[i2];
      }
      if (is_virama(prev)) continue;
    }
    out.push_back(at[k]);
  }
  ubrk_close(it);
  if (out.empty() || out.front() != 0) out.insert(out.begin(), 0);
  if (out.back() != text.size()) out.push_back(text.size());
  return out;
}

}  // namespace orvex

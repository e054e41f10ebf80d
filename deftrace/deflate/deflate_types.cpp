/*
 * Sizes and prints the parsed stream records, and maps match lengths and distances to their
 * Deflate codes. The two mappings use lookup tables that are filled from the base and extra-bit
 * tables on first use and then just read.
 */
#include "deftrace/deflate/deflate_types.h"

#include <fmt/format.h>

#include "deftrace/deflate/deflate_constants.h"

namespace orvex::deftrace {

std::string plain_text_debug(const PlainText& text) {
  return fmt::format("PlainText {{ prefix_length: {}, pos_offset:{} data: len={} }}", text.prefix_length,
                     text.pos_offset, text.data.size());
}

std::string reference_debug(const DeflateTokenReference& ref) {
  return fmt::format("DeflateTokenReference {{ len: {}, dist: {} }}", ref.length(), ref.dist);
}

std::uint64_t DeflateBlock::plain_length() const {
  if (kind == DeflateBlockKind::Stored) return stored.size();
  std::uint64_t n = 0;
  for (const DeflateToken& t : tokens) n += t.plain_length();
  return n;
}

// Swapping with an empty temporary frees the storage too; clear() would keep the capacity.
void drop_deflate_blocks(DeflateBlockList& blocks) { DeflateBlockList().swap(blocks); }

std::uint32_t length_code_of(std::uint8_t len_minus3) {
  static const std::array<std::uint8_t, 256> table = [] {
    std::array<std::uint8_t, 256> t{};
    for (std::uint32_t code = 0; code < 28; ++code) {
      const std::uint32_t base = LENGTH_BASE_MINUS3[code];
      const std::uint32_t n = 1u << LENGTH_EXTRA[code];
      for (std::uint32_t i = 0; i < n && base + i < 256; ++i) t[base + i] = static_cast<std::uint8_t>(code);
    }
    // Code 27 covers 224 to 255 by its 5 extra bits, so the last slot has to be overwritten after
    // the loop to give length 258 its own code.
    t[255] = 28;
    return t;
  }();
  return table[len_minus3];
}

std::uint32_t distance_code_of(std::uint32_t dist) {
  static const std::array<std::uint8_t, 512> table = [] {
    std::array<std::uint8_t, 512> t{};
    // Distances 1..256 directly, above that by (dist - 1) >> 7.
    for (std::uint32_t code = 0; code < 30; ++code) {
      const std::uint32_t base = DIST_BASE[code];
      const std::uint32_t n = 1u << DIST_EXTRA[code];
      for (std::uint32_t i = 0; i < n; ++i) {
        const std::uint32_t d = base + i;
        if (d <= 256) t[d - 1] = static_cast<std::uint8_t>(code);
        else t[256 + ((d - 1) >> 7)] = static_cast<std::uint8_t>(code);
      }
    }
    return t;
  }();
  // Above 256 each code spans whole groups of 128 distances, so one slot per group is enough: 300
  // gives 256 + (299 >> 7) = 258, which holds code 16. The valid range fills the table exactly,
  // with 1 at slot 0 and 32768 at slot 511.
  return dist <= 256 ? table[dist - 1] : table[256 + ((dist - 1) >> 7)];
}

std::array<std::uint8_t, 288> fixed_literal_lengths() {
  std::array<std::uint8_t, 288> l{};
  for (int i = 0; i < 144; ++i) l[i] = 8;
  for (int i = 144; i < 256; ++i) l[i] = 9;
  for (int i = 256; i < 280; ++i) l[i] = 7;
  for (int i = 280; i < 288; ++i) l[i] = 8;
  return l;
}

}  // namespace orvex::deftrace

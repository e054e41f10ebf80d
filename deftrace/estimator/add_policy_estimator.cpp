/*
 * Derives the encoder parameters from the parsed blocks. estimate_parameters first walks the
 * tokens to collect distances, lengths and block kinds, and returns early when no block holds a
 * reference. Otherwise window_pass replays the blocks over a 32K ring and add_policy_from turns
 * its findings into an add policy. estimate_compression_level needs that policy, the window and
 * the memory level, so all three are settled before it is called.
 */
#include "deftrace/estimator/add_policy_estimator.h"

#include <algorithm>
#include <bit>
#include <vector>

#include "deftrace/estimator/complevel_estimator.h"

namespace orvex::deftrace {

namespace {

std::uint32_t bit_length(std::uint64_t x) { return static_cast<std::uint32_t>(std::bit_width(x)); }

struct WindowPass {
  // Length of the longest earlier match that a later reference pointed into past its first
  // position; 0 if there was none.
  std::uint32_t limit_any = 0;
  // The same, leaving out references that pointed at a match's last position.
  std::uint32_t limit_inner = 0;
  bool hit_covered = false;
  // Turns false once a match or its source starts in the last three bytes of a 4K page (offsets
  // 4093 to 4095).
  bool fits_4k = true;
};

// Marks per window position which earlier match covered it (its length, bit 15
// for a match's last position, bit 14 when that last position would also enter
// the chains under the 32K rule), to see which positions an encoder inserted.
WindowPass window_pass(const DeflateBlockList& blocks) {
  WindowPass w;
  std::vector<std::uint16_t> mark(32768, 0);
  std::uint16_t p = 0;
  for (const DeflateBlock& block : blocks) {
    if (block.kind == DeflateBlockKind::Stored) {
      for (std::size_t i = 0; i < block.stored.size(); ++i) {
        mark[p & 0x7FFF] = 0;
        ++p;
      }
      continue;
    }
    for (const DeflateToken& t : block.tokens) {
      if (!t.is_reference()) {
        mark[p & 0x7FFF] = 0;
        ++p;
        continue;
      }
      const std::uint32_t n = t.plain_length();
      const std::uint32_t d = t.dist;
      // Read before this match writes its own marks: at distance 32768 the source shares the slot
      // of p, which the next line clears.
      const std::uint16_t mt = mark[static_cast<std::uint16_t>(p - d) & 0x7FFF];
      mark[p & 0x7FFF] = 0;
      // For n = 5 this marks p+1 to p+3 with 5, and p+4 then gets 0x8005; the first position stays
      // 0, like a literal.
      for (std::uint32_t i = 1; i + 1 < n; ++i) mark[(p + i) & 0x7FFF] = static_cast<std::uint16_t>(n);
      std::uint16_t last = static_cast<std::uint16_t>(0x8000 + n);
      // With p = 32500 and n = 10 the match ends at 32510, so bit 14 is set. The test has to agree
      // with the AddFirstWith32k case of apply_policy.
      if ((p & 0x7FFF) < 32507 && ((p + n) & 0x7FFE) >= 32506) last = static_cast<std::uint16_t>(last + 0x4000);
      mark[(p + n - 1) & 0x7FFF] = last;
      const std::uint32_t l = mt & 0xFFF;
      w.limit_any = std::max(w.limit_any, l);
      if ((mt & 0x8000) == 0) w.limit_inner = std::max(w.limit_inner, l);
      if (l != 0 && (mt & 0x4000) == 0) w.hit_covered = true;
      if ((p & 0xFFF) >= 4093 || (static_cast<std::uint16_t>(p - d) & 0xFFF) >= 4093) w.fits_4k = false;
      p = static_cast<std::uint16_t>(p + n);
    }
  }
  return w;
}

AddPolicy add_policy_from(const WindowPass& w) {
  // This test has to come first: when limit_any is 0, hit_covered is false too, so the next line
  // would hide AddFirstExcept4k.
  if (w.limit_any == 0 && w.fits_4k) return {AddPolicyTag::AddFirstExcept4k, 0};
  if (!w.hit_covered) return {AddPolicyTag::AddFirstWith32k, 0};
  // Limits of 6 and 6 give AddFirst 6, while inner 6 and any 40 give AddFirstAndLast 6, as the
  // longer matches were only hit on their last position. 258 is the longest Deflate match, so that
  // limit excludes nothing and becomes AddAll.
  if (w.limit_inner == w.limit_any) {
    if (w.limit_any < 258) return {AddPolicyTag::AddFirst, static_cast<std::uint16_t>(w.limit_any)};
    return {AddPolicyTag::AddAll, 0};
  }
  return {AddPolicyTag::AddFirstAndLast, static_cast<std::uint16_t>(w.limit_inner)};
}

}  // namespace

DtResult<DeftraceParams> estimate_parameters(const DeflateBlockList& blocks, const PlainText& plain,
                                             std::int32_t plain_start) {
  (void)plain_start;
  DeftraceParams params;
  std::uint64_t s = 0;
  std::size_t stored = 0;
  std::size_t fixed = 0;
  std::size_t reference_free = 0;
  std::size_t distance_one = 0;
  std::size_t largest_tokens = 0;
  std::uint32_t largest_dist = 0;
  std::uint32_t min_len = 0xFFFFFFFF;
  for (const DeflateBlock& block : blocks) {
    if (block.kind == DeflateBlockKind::Stored) {
      ++stored;
      s += block.stored.size();
      continue;
    }
    if (block.kind == DeflateBlockKind::FixedHuffman) ++fixed;
    largest_tokens = std::max(largest_tokens, block.tokens.size());
    std::uint32_t block_dist = 0;
    for (const DeflateToken& t : block.tokens) {
      if (!t.is_reference()) {
        ++s;
        continue;
      }
      const std::uint32_t n = t.plain_length();
      if (t.dist == s) params.matches_to_start = true;
      min_len = std::min(min_len, n);
      block_dist = std::max<std::uint32_t>(block_dist, t.dist);
      if (n == 3) params.max_dist_3_matches = std::max<std::uint32_t>(params.max_dist_3_matches, t.dist);
      s += n;
    }
    largest_dist = std::max(largest_dist, block_dist);
    if (block_dist == 0) ++reference_free;
    if (block_dist == 1) ++distance_one;
  }
  const std::size_t count = blocks.size();
  const std::uint8_t huffman_kind = fixed == count ? 2 : (fixed > 0 ? 1 : 0);
  // Smallest window with largest_dist <= 2^bits - 262, capped at 15: distance 1786 gives 2047 and
  // 11 bits, 1787 gives 2048 and 12 bits.
  params.window_bits = std::min<std::uint32_t>(15, bit_length(std::uint64_t{largest_dist} + 261));

  // A mix of stored and reference-free Huffman blocks needs no match parameters either.
  if (stored == count || reference_free + stored == count) {
    DeftraceParams none;
    none.hash_algorithm = {};
    none.window_bits = 0;
    none.nice_length = 0;
    none.max_dist_3_matches = 0;
    none.max_chain = 0;
    none.min_len = 0;
    none.add_policy = {AddPolicyTag::AddAll, 0};
    none.max_token_count = 16386;
    none.matching_type = {};
    none.strategy = stored == count ? Strategy::Store : Strategy::HuffmanOnly;
    none.matches_to_start = false;
    none.beyond_max_dist = false;
    none.zlib_compatible = true;
    none.huffman_kind = (stored == count && fixed != count) ? 3 : huffman_kind;
    return none;
  }

  // The smallest level, from 1 up to a cap of 9, whose token limit holds the largest block: 10000
  // tokens need 14 bits, so level 8 and a limit of 16383.
  const std::uint32_t memory_level =
      largest_tokens == 0 ? 1 : std::min<std::uint32_t>(15, std::max<std::uint32_t>(7, bit_length(largest_tokens))) - 6;
  params.max_token_count = static_cast<std::uint16_t>((64u << memory_level) - 1);
  params.add_policy = add_policy_from(window_pass(blocks));
  params.min_len = min_len;

  auto level = estimate_compression_level(params.window_bits, memory_level, min_len, blocks, plain, params.add_policy);
  if (!level) return level.take_error();
  params.hash_algorithm = level->hash_algorithm;
  params.nice_length = level->nice_length;
  params.max_chain = level->max_chain;
  params.matching_type = level->matching_type;
  params.beyond_max_dist = level->beyond_max_dist;

  // A stored block is part of count but never of distance_one, so a single one rules out RleOnly.
  params.strategy = distance_one == count ? Strategy::RleOnly : Strategy::Default;
  params.huffman_kind = huffman_kind;
  // zlib drops a length-3 match only when it lies more than 4096 bytes back, so
  // a length-3 match at exactly 4096 is still one of zlib's own.
  params.zlib_compatible = !params.matches_to_start && !params.beyond_max_dist &&
                           (params.max_dist_3_matches <= 4096 || params.add_policy.tag != AddPolicyTag::AddAll);
  return params;
}

}  // namespace orvex::deftrace

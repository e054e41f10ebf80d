/*
 * Looks up earlier occurrences of the bytes at a position by walking linked lists held in 16-bit
 * arrays, where all positions with equal hash values form one list, newest first. The factory
 * picks a hash function once per stream; afterwards update_hash_with_policy passes positions
 * through batch to insert_into, while the two searches and the two hop functions read the same
 * lists. Queries for a position must come before that position is entered, because a candidate at
 * distance 0 ends the walk. List entries are absolute positions minus base_, and batch moves base_
 * and the tables together before the entries outgrow 16 bits.
 */
#include "deftrace/hash_chain.h"

#include <fmt/format.h>

#include <cstring>
#include <vector>

#include "deftrace/hash_algorithm.h"
#include "util/fault.h"

namespace orvex::deftrace {

std::string deftrace_input_debug(const DeftraceInput& input) {
  return fmt::format("DeftraceInput {{ data: {}, pos: {} }}", plain_text_debug(*input.data), input.pos);
}

std::string match_result_debug(const MatchResult& result) {
  switch (result.status) {
    case MatchStatus::Success: return "Success(" + reference_debug(result.ref) + ")";
    case MatchStatus::NoInput: return "NoInput";
    case MatchStatus::NoMoreMatchesFound: return "NoMoreMatchesFound";
  }
  return "NoMoreMatchesFound";
}

namespace {

constexpr std::uint32_t MAX_MATCH = 258;

// One chain table set: head per hash value, prev per chain position.
struct ChainSet {
  // Zero means an empty list in head and the end of a list in prev, so slot 0 must never stand for
  // a real position.
  std::vector<std::uint16_t> head = std::vector<std::uint16_t>(65536, 0);
  std::vector<std::uint16_t> prev = std::vector<std::uint16_t>(65536, 0);

  // Shifts every stored position down by 32256 and turns those at or below it into 0, which cuts
  // the lists there. It runs when the position to enter is at least 65032, and the oldest survivor
  // is 32257, so distances up to 32775 stay reachable, more than a 32768-byte window needs. The
  // caller must move base_ by the same step.
  void rebase() {
    for (auto& h : head) h = h > REBASE_STEP ? static_cast<std::uint16_t>(h - REBASE_STEP) : 0;
    // 33280 + 32256 = 65536, so the loop reads prev exactly to its end. Going upwards is needed
    // because the source slots are themselves overwritten later in the loop.
    for (std::size_t i = 0; i < 33280; ++i) {
      const std::uint16_t v = prev[i + REBASE_STEP];
      prev[i] = v > REBASE_STEP ? static_cast<std::uint16_t>(v - REBASE_STEP) : 0;
    }
  }
};

// Common prefix of two runs, at most m (>= 3) long; 0 when the first two bytes differ.
inline std::uint32_t match_length(std::uint32_t m, const std::uint8_t* s1, const std::uint8_t* s2) {
  if (s1[0] != s2[0] || s1[1] != s2[1]) return 0;
  std::uint32_t n = 2;
  // Compares eight bytes at a time while they fit within m, so nothing past the limit is read.
  while (n + 8 <= m) {
    std::uint64_t a;
    std::uint64_t b;
    std::memcpy(&a, s1 + n, 8);
    std::memcpy(&b, s2 + n, 8);
    const std::uint64_t x = a ^ b;
    // On a little-endian machine the lowest set bit lies in the first differing byte. With n = 2
    // and a first difference at bit 25, 25 >> 3 = 3 more bytes are equal and the result is 5.
    if (x != 0) return n + static_cast<std::uint32_t>(__builtin_ctzll(x) >> 3);
    n += 8;
  }
  while (n < m && s1[n] == s2[n]) ++n;
  return n;
}

// Largest distances allowed for the first candidate and for those after it; a distance equal to
// the limit is still accepted.
struct Limits {
  std::uint32_t first = 0;
  std::uint32_t later = 0;
  bool none = false;  // the strategy finds nothing
};

DeftraceError not_found() { return make_error_with_context(ExitCode::MatchNotFound, "no match found"); }

// Hash policies: a single chain set for H, or DualMult (a four-byte chain set
// with the head entry of a three-byte set examined first).
template <class H, bool Dual>
class ChainHolder final : public HashChainHolder {
 public:
  // For DualMult this is 4, so a search with three bytes left returns NoInput even though the
  // three-byte set could hash them.
  static constexpr std::uint32_t NB = Dual ? 4 : H::NB;

  ChainHolder(const DeftraceParams& params, H hash) : params_(params), hash_(hash) {
    // Shifting a 32-bit value by 32 or more is undefined in C++, hence the separate case. With
    // window_bits 15 the size is 32768.
    window_size_ = params.window_bits >= 32 ? 0 : (std::uint32_t{1} << params.window_bits);
    if constexpr (Dual) set3_ = std::make_unique<ChainSet>();
  }

  void update_hash_with_policy(std::uint32_t length, const DeftraceInput& input) override {
    const std::uint32_t a = input.abs_pos();
    const AddPolicyTag tag = params_.add_policy.tag;
    const std::uint32_t limit = params_.add_policy.limit;
    // A literal is entered under each policy, except at the last three offsets of a 4096-byte
    // block (4093 to 4095) under AddFirstExcept4k.
    if (length == 1) {
      if (tag == AddPolicyTag::AddFirstExcept4k && (a & 0xFFF) > 4092) return;
      batch(input.pos, 1, a, input);
      return;
    }
    switch (tag) {
      case AddPolicyTag::AddAll: batch(input.pos, length, a, input); break;
      // A match longer than the limit enters just its first position; one up to the limit enters
      // all of them. With limit 4, length 4 enters four positions and length 5 enters one.
      case AddPolicyTag::AddFirst: batch(input.pos, length > limit ? 1 : length, a, input); break;
      case AddPolicyTag::AddFirstAndLast:
        if (length <= limit) {
          batch(input.pos, length, a, input);
        } else {
          batch(input.pos, 1, a, input);
          batch(input.pos + static_cast<std::int32_t>(length) - 1, 1, a + length - 1, input);
        }
        break;
      case AddPolicyTag::AddFirstExcept4k:
        if ((a & 0xFFF) <= 4092) batch(input.pos, 1, a, input);
        break;
      case AddPolicyTag::AddFirstWith32k:
        batch(input.pos, 1, a, input);
        // The last position is added when a match starts before offset 32507 of a 32 KiB block and
        // ends near or past it. From offset 32500, length 6 gives 32506 and also enters 32505,
        // while length 5 gives 32505, masked to 32504, and does not. The mask clears the lowest
        // bit as well.
        if ((a & 0x7FFF) < 32507 && ((a + length) & 0x7FFE) >= 32506) {
          batch(input.pos + static_cast<std::int32_t>(length) - 1, 1, a + length - 1, input);
        }
        break;
    }
  }

  MatchResult find_match_here(std::uint32_t prev_len, std::uint32_t max_depth, const DeftraceInput& input) override {
    const std::uint32_t q = static_cast<std::uint32_t>(input.pos);
    const std::uint32_t max_len = max_len_at(input, q);
    // A useful match must be longer than prev_len, and the hash needs NB bytes, so with less text
    // left there is nothing to search.
    if (max_len < std::max(prev_len + 1, NB)) return {MatchStatus::NoInput, {}};
    const std::uint32_t a = input.abs_pos();
    check_reachable(a, q);
    const Limits lim = limits(a);
    if (lim.none) return {};
    const std::uint32_t r = chain_pos(a);
    const std::uint8_t* p = input.bytes() + q;
    std::uint32_t extra = 0;
    if constexpr (Dual) extra = set3_->head[Mult3x15Hash{}(p)];
    return search(input, q, r, max_len, prev_len, max_depth, lim, extra, set_.head[hash_(p)]);
  }

  MatchResult find_match_next(std::uint32_t prev_len, std::uint32_t max_depth, const DeftraceInput& input) override {
    const std::uint32_t q = static_cast<std::uint32_t>(input.pos) + 1;
    // Without this test the unsigned subtraction in max_len_at would wrap and report 258 bytes
    // beyond the end of the text.
    if (q > input.size()) return {MatchStatus::NoInput, {}};
    const std::uint32_t max_len = max_len_at(input, q);
    if (max_len < std::max(prev_len + 1, NB)) return {MatchStatus::NoInput, {}};
    const std::uint32_t a = input.abs_pos() + 1;
    check_reachable(a, q);
    const Limits lim = limits(a);
    if (lim.none) return {};
    const std::uint32_t r = chain_pos(a);
    const std::uint8_t* p = input.bytes() + q;
    const std::uint32_t h = hash_(p);
    // The cursor is not in the lists yet, but an encoder that had entered it would meet it first
    // if both hashes agree. It is therefore supplied as an extra candidate at distance 1, ahead of
    // the stored head.
    const std::uint32_t extra = hash_(p - 1) == h ? r - 1 : 0;
    return search(input, q, r, max_len, prev_len, max_depth, lim, extra, set_.head[h]);
  }

  // Counts the candidates, nearest first, whose first t_len bytes equal the text, up to and
  // including the target. If candidates lie at distances 4, 9 and 20 and the one at 9 differs, a
  // target at 20 gives 2 hops; hop_match with 2 skips 9 in the same way and returns 20.
  DtResult<std::uint32_t> calculate_hops(DeflateTokenReference target, const DeftraceInput& input) override {
    const std::uint32_t q = static_cast<std::uint32_t>(input.pos);
    const std::uint32_t t_len = target.length();
    const std::uint32_t max_len = max_len_at(input, q);
    if (max_len < t_len) return make_error_with_context(ExitCode::InvalidDeflate, "max_len < target_reference.len()");
    const std::uint32_t a = input.abs_pos();
    check_reachable(a, q);
    // Wider than the limits of the searches: the full window is allowed whatever the strategy, so
    // a reference that the search model would refuse can still be counted.
    const std::uint32_t limit = std::min(window_size_, a);
    const std::uint32_t r = chain_pos(a);
    const std::uint8_t* p = input.bytes() + q;
    std::uint32_t extra = 0;
    if constexpr (Dual) extra = set3_->head[Mult3x15Hash{}(p)];
    std::uint32_t c = extra != 0 ? extra : set_.head[hash_(p)];
    bool in_extra = extra != 0;
    std::uint32_t hops = 0;
    std::uint32_t examined = 0;
    // Charged before the comparison, for matching and differing candidates alike. Length 3 costs 1
    // unit and length 258 costs 17.
    const std::uint64_t cost = 1 + (t_len >> 4);
    while (c != 0) {
      const std::uint32_t dist = r - c;
      // For distance 0 the unsigned subtraction wraps to the largest value, so this one test
      // rejects both 0 and anything beyond the limit.
      if (dist - 1 >= limit) break;
      if (++examined > HOP_COUNT_BUDGET) break;
      if (hop_budget_ < cost) return make_error_with_context(ExitCode::AnalyzeFailed, "analysis work limit exceeded");
      hop_budget_ -= cost;
      if (std::memcmp(p, p - dist, t_len) == 0) ++hops;
      // Distances grow along a list, so once the target's distance is passed it cannot turn up any
      // more.
      if (dist >= target.dist) {
        if (dist == target.dist) return hops;
        break;
      }
      c = next(c, in_extra, p);
    }
    // The actual reference must be in the text: otherwise the plain text and the
    // references are out of step, which the reader rules out.
    if (target.dist > q || std::memcmp(p, p - target.dist, t_len) != 0) {
      internal_fault("dictionary out of sync for " + reference_debug(target));
    }
    return not_found();
  }

  // Must keep the same start, distance limit, candidate order and cost as calculate_hops, or a
  // stored hop count would lead to another distance. A hops value of 0 matches no count and ends
  // in the error.
  DtResult<std::uint32_t> hop_match(std::uint32_t length, std::uint32_t hops, const DeftraceInput& input) override {
    const std::uint32_t q = static_cast<std::uint32_t>(input.pos);
    const std::uint32_t max_len = max_len_at(input, q);
    if (max_len < length) return make_error_with_context(ExitCode::RecompressFailed, "not enough data left to match");
    if (length < 3) return make_error_with_context(ExitCode::RecompressFailed, "no match found");
    const std::uint32_t a = input.abs_pos();
    check_reachable(a, q);
    const std::uint32_t limit = std::min(window_size_, a);
    const std::uint32_t r = chain_pos(a);
    const std::uint8_t* p = input.bytes() + q;
    std::uint32_t extra = 0;
    if constexpr (Dual) extra = set3_->head[Mult3x15Hash{}(p)];
    std::uint32_t c = extra != 0 ? extra : set_.head[hash_(p)];
    bool in_extra = extra != 0;
    std::uint32_t count = 0;
    const std::uint64_t cost = 1 + (length >> 4);
    while (c != 0) {
      const std::uint32_t dist = r - c;
      if (dist - 1 >= limit) break;
      if (hop_budget_ < cost) return make_error_with_context(ExitCode::RecompressFailed, "recreation work limit exceeded");
      hop_budget_ -= cost;
      if (std::memcmp(p, p - dist, length) == 0) {
        if (++count == hops) return dist;
      }
      c = next(c, in_extra, p);
    }
    return make_error_with_context(ExitCode::RecompressFailed, "no match found");
  }

  // The last NB - 1 positions before the cursor could not be hashed while the text ended there.
  // With NB = 3 and the cursor at 100, positions 98 and 99 are entered now; a cursor below NB - 1
  // enters nothing.
  void update_hash(const DeftraceInput& input) override {
    const std::uint32_t back = NB - 1;
    if (static_cast<std::uint32_t>(input.pos) < back) return;
    batch(input.pos - static_cast<std::int32_t>(back), back, input.abs_pos() - back, input);
  }

 private:
  static std::uint32_t max_len_at(const DeftraceInput& input, std::uint32_t q) {
    // The caller must ensure that q is not beyond the text, since the difference is unsigned.
    const std::size_t remaining = input.size() - q;
    return remaining < MAX_MATCH ? static_cast<std::uint32_t>(remaining) : MAX_MATCH;
  }

  // Every distance limit is at most the absolute position, so a position that is
  // not beyond its buffer index keeps every candidate inside the buffer.
  static void check_reachable(std::uint32_t a, std::uint32_t q) {
    if (a > q) internal_fault("absolute position beyond the plain text");
  }

  // Maps an absolute position to its slot. The searches never rebase, so the slot must already fit
  // in 16 bits; anything else is treated as an internal fault.
  std::uint32_t chain_pos(std::uint32_t a) const {
    const std::int64_t r = static_cast<std::int64_t>(a) - base_;
    if (r < 0 || r > 65535) internal_fault("called `Result::unwrap()` on an `Err` value");
    return static_cast<std::uint32_t>(r);
  }

  Limits limits(std::uint32_t a) const {
    // Decides whether a match may reach back to absolute position 0: at position 10 the greatest
    // distance is 10 with the flag and 9 without it.
    const std::uint32_t reach = params_.matches_to_start ? a : a - 1;
    Limits l;
    // Tested before the strategy, which therefore has no influence when this flag is set.
    if (params_.beyond_max_dist) {
      l.first = l.later = std::min(window_size_, reach);
      return l;
    }
    switch (params_.strategy) {
      case Strategy::HuffmanOnly:
      case Strategy::Store: l.none = true; break;
      case Strategy::RleOnly: l.first = l.later = 1; break;
      case Strategy::Default:
        // With a 32768-byte window the first candidate may be 32507 back and later ones 32506,
        // unless the start of the text is nearer.
        l.first = std::min(window_size_ - 261, reach);
        l.later = std::min(window_size_ - 262, reach);
        break;
    }
    return l;
  }

  // The next candidate: after DualMult's three-byte entry comes the head of the
  // four-byte chain (or, in find_match_next, after the distance-1 candidate the
  // head of the chain at the searched position); then the chain itself.
  std::uint32_t next(std::uint32_t c, bool& in_extra, const std::uint8_t* p) const {
    if (in_extra) {
      in_extra = false;
      return set_.head[hash_(p)];
    }
    return set_.prev[c];
  }

  // Walks at most depth candidates in two phases that share the depth count. With depth 4, if the
  // second candidate is the first to beat prev_len, two more are examined. Equal lengths never
  // replace the best, so the nearest candidate wins a tie.
  MatchResult search(const DeftraceInput& input, std::uint32_t q, std::uint32_t r, std::uint32_t max_len,
                     std::uint32_t prev_len, std::uint32_t depth, const Limits& lim, std::uint32_t extra,
                     std::uint32_t chain_head) {
    const std::uint8_t* p = input.bytes() + q;
    // No match can exceed max_len, so near the end of the text reaching max_len already counts as
    // good enough to stop.
    const std::uint32_t nice = std::min(params_.nice_length, max_len);
    // Starting from at least 2 means that a match must have 3 or more bytes to be accepted.
    std::uint32_t best = std::max(prev_len, 2u);
    const std::uint32_t k = std::max(prev_len, 1u) - 1;
    std::uint32_t limit = lim.first;
    bool in_extra = extra != 0;
    std::uint32_t c = in_extra ? extra : chain_head;
    std::uint32_t l = 0;
    std::uint32_t dist = 0;
    // Phase 1: the first candidate that beats prev_len.
    for (;;) {
      if (c == 0) return {};
      dist = r - c;
      if (dist - 1 >= limit) return {};
      if (++search_work_ > search_limit_) return {};
      const std::uint8_t* m = p - dist;
      // A match longer than prev_len must agree at indexes prev_len - 1 and prev_len. For prev_len
      // 5 these are bytes 4 and 5, a cheap test that spares most full comparisons.
      if (m[k] == p[k] && m[k + 1] == p[k + 1]) {
        l = match_length(max_len, m, p);
        if (l > best) break;
      }
      limit = lim.later;
      if (--depth == 0) return {};
      c = in_extra ? (in_extra = false, chain_head) : set_.prev[c];
    }
    // Phase 2: a longer one further along the same chain.
    if (l >= nice || depth == 1) return success(l, dist);
    best = l;
    std::uint32_t best_dist = dist;
    std::uint32_t left = depth - 1;
    c = in_extra ? (in_extra = false, chain_head) : set_.prev[c];
    for (; left > 0; --left) {
      if (c == 0) break;
      dist = r - c;
      if (dist - 1 >= lim.later) break;
      // The work count runs over all searches of this holder. Reaching the limit here still
      // returns the best match so far, whereas in phase 1 there is none to return.
      if (++search_work_ > search_limit_) break;
      const std::uint8_t* m = p - dist;
      // An improvement must agree on the four bytes ending at index best: for best 5, bytes 2 to
      // 5. best is at least 3 and below max_len here, so the read stays within the text.
      if (std::memcmp(m + best - 3, p + best - 3, 4) == 0) {
        l = match_length(max_len, m, p);
        if (l > best) {
          best = l;
          best_dist = dist;
          if (l >= nice) break;
        }
      }
      c = in_extra ? (in_extra = false, chain_head) : set_.prev[c];
    }
    return success(best, best_dist);
  }

  // The length is stored less 3, so the range 3 to 258 fits in one byte as 0 to 255.
  static MatchResult success(std::uint32_t len, std::uint32_t dist) {
    return {MatchStatus::Success,
            DeflateTokenReference{static_cast<std::uint16_t>(dist), static_cast<std::uint8_t>(len - 3)}};
  }

  // Enters n consecutive positions starting at buffer index start, which corresponds to absolute
  // position a. Without a rebase r is at most 65031, and with n at most 384 the last slot stays
  // below 65536.
  void batch(std::int32_t start, std::uint32_t n, std::uint32_t a, const DeftraceInput& input) {
    if (n > MAX_UPDATE_HASH_BATCH) internal_fault("assertion failed: length <= MAX_UPDATE_HASH_BATCH");
    std::int64_t r = static_cast<std::int64_t>(a) - base_;
    if (r > REBASE_THRESHOLD) {
      // Both sets and base_ must move together, because the DualMult sets share one numbering of
      // positions.
      set_.rebase();
      if constexpr (Dual) set3_->rebase();
      base_ += REBASE_STEP;
      r = static_cast<std::int64_t>(a) - base_;
    }
    if (r < 0 || r + n > 65536) internal_fault("called `Result::unwrap()` on an `Err` value");
    const std::size_t avail = input.size() - static_cast<std::size_t>(start);
    const std::uint8_t* p = input.bytes() + start;
    insert_into(set_, hash_, H::NB, p, n, avail, static_cast<std::uint32_t>(r));
    if constexpr (Dual) insert_into(*set3_, Mult3x15Hash{}, 3, p, n, avail, static_cast<std::uint32_t>(r));
  }

  template <class F>
  static void insert_into(ChainSet& set, const F& hash, std::uint32_t nb, const std::uint8_t* p, std::uint32_t n,
                          std::size_t avail, std::uint32_t r) {
    // Hashing n positions reads n + nb - 1 bytes, so positions too close to the end are left out.
    // With 4 bytes available, nb = 3 and n = 5, just 2 are entered.
    if (avail <= n + nb - 1) n = avail >= nb ? static_cast<std::uint32_t>(avail - (nb - 1)) : 0;
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::uint32_t h = hash(p + i);
      // The old head must be saved as the predecessor before it is replaced, or the rest of the
      // list would be lost.
      set.prev[r + i] = set.head[h];
      set.head[h] = static_cast<std::uint16_t>(r + i);
    }
  }

  DeftraceParams params_;
  H hash_;
  std::uint32_t window_size_ = 0;
  // Starting at -8 puts absolute position 0 in slot 8, which keeps 0 free as the end marker.
  std::int32_t base_ = -8;
  ChainSet set_;
  std::unique_ptr<ChainSet> set3_;
};

// A stream without references: no tables, both searches find nothing.
class NoneHolder final : public HashChainHolder {
 public:
  void update_hash_with_policy(std::uint32_t, const DeftraceInput&) override {}
  MatchResult find_match_here(std::uint32_t, std::uint32_t, const DeftraceInput&) override { return {}; }
  MatchResult find_match_next(std::uint32_t, std::uint32_t, const DeftraceInput&) override { return {}; }
  DtResult<std::uint32_t> calculate_hops(DeflateTokenReference, const DeftraceInput&) override {
    // Without references there are no hops to count, so a call is a fault in the caller and not an
    // ordinary error result.
    internal_fault("not implemented");
  }
  DtResult<std::uint32_t> hop_match(std::uint32_t, std::uint32_t, const DeftraceInput&) override {
    internal_fault("not implemented");
  }
  void update_hash(const DeftraceInput&) override {}
};

}  // namespace

// The hash becomes a template argument, so the virtual call happens once per operation and not
// once per hashed position.
std::unique_ptr<HashChainHolder> create_hash_chain_holder(const DeftraceParams& params) {
  const HashAlgorithm& h = params.hash_algorithm;
  switch (h.tag) {
    case HashAlgorithmTag::None: return std::make_unique<NoneHolder>();
    case HashAlgorithmTag::Zlib:
      // For this mask and shift both zlib variants give equal values: the mask leaves just the low
      // five bits of the first byte, as the constant form does. The choice affects speed, not
      // results.
      if (h.hash_mask == 0x7FFF && h.hash_shift == 5) {
        return std::make_unique<ChainHolder<ZlibFixedHash, false>>(params, ZlibFixedHash{});
      }
      return std::make_unique<ChainHolder<ZlibGeneralHash, false>>(params, ZlibGeneralHash{h.hash_shift, h.hash_mask});
    case HashAlgorithmTag::Hash12: return std::make_unique<ChainHolder<Hash12Hash, false>>(params, Hash12Hash{});
    case HashAlgorithmTag::Mult4x16: return std::make_unique<ChainHolder<Mult4x16Hash, false>>(params, Mult4x16Hash{});
    case HashAlgorithmTag::DualMult: return std::make_unique<ChainHolder<Mult4x16Hash, true>>(params, Mult4x16Hash{});
    case HashAlgorithmTag::Golden4x16:
      return std::make_unique<ChainHolder<Golden4x16Hash, false>>(params, Golden4x16Hash{});
    case HashAlgorithmTag::TableXor3:
      return std::make_unique<ChainHolder<TableXor3Hash, false>>(params, TableXor3Hash{});
    case HashAlgorithmTag::Crc32c4: return std::make_unique<ChainHolder<Crc32c4Hash, false>>(params, Crc32c4Hash{});
  }
  internal_fault("unknown hash algorithm");
}

}  // namespace orvex::deftrace

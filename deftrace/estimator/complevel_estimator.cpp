/*
 * Finds which hash and chain depth could have produced the parsed references.
 * estimate_compression_level sets up candidates that each model one hash scheme and replays the
 * blocks over the plain text: check_reference judges a reference and may drop the candidate, then
 * add_positions enters the token's bytes under the given add policy. The remaining candidate with
 * the fewest hops wins, and level_row_for_hops turns its hop count into nice length and matching
 * thresholds.
 */
#include "deftrace/estimator/complevel_estimator.h"

#include <algorithm>
#include <memory>
#include <vector>

#include "deftrace/hash_algorithm.h"

namespace orvex::deftrace {

namespace {

// Positions enter a candidate only when more than the hash's width of bytes
// follow them; a run is skipped whole when its last position does not qualify.
struct TextView {
  const std::uint8_t* data;
  std::size_t size;
};

class LevelCandidate {
 public:
  virtual ~LevelCandidate() = default;
  virtual void add_positions(AddPolicy policy, const TextView& text, std::size_t idx, std::uint32_t p,
                             std::uint32_t n) = 0;
  // Measures how far an encoder would have had to search for this reference; false drops the
  // candidate for good. It must see the tables as they were before the token at idx was entered.
  virtual bool check_reference(std::uint32_t dist, std::uint32_t len_minus3, const TextView& text, std::size_t idx,
                               std::uint32_t p) = 0;
  virtual std::uint32_t max_hops() const = 0;
  virtual bool exceeds_max_dist(std::uint32_t window) const = 0;
  virtual HashAlgorithm hash_algorithm() const = 0;

 protected:
  // Applies the add policy through insert_run(text, idx, p, count).
  template <class Self>
  static void apply_policy(Self& self, AddPolicy policy, const TextView& text, std::size_t idx, std::uint32_t p,
                           std::uint32_t n) {
    // A literal or stored byte comes in as n = 1. With AddFirst and limit 6, a match of 6 enters
    // all its positions and one of 7 only its first.
    switch (policy.tag) {
      case AddPolicyTag::AddAll: self.insert_run(text, idx, p, n); break;
      case AddPolicyTag::AddFirst: self.insert_run(text, idx, p, n <= policy.limit ? n : 1); break;
      case AddPolicyTag::AddFirstAndLast:
        if (n <= policy.limit) {
          self.insert_run(text, idx, p, n);
        } else {
          self.insert_run(text, idx, p, 1);
          self.insert_run(text, idx + n - 1, p + n - 1, 1);
        }
        break;
      case AddPolicyTag::AddFirstExcept4k:
        if ((p & 0xFFF) <= 4092) self.insert_run(text, idx, p, 1);
        break;
      case AddPolicyTag::AddFirstWith32k:
        self.insert_run(text, idx, p, 1);
        // The n > 1 test keeps a literal at 32506 from being entered twice, which would link the
        // position to itself and raise its counter once too often.
        if (n > 1 && (p & 0x7FFF) <= 32506 && ((p + n) & 0x7FFE) >= 32506) {
          self.insert_run(text, idx + n - 1, p + n - 1, 1);
        }
        break;
    }
  }
};

bool run_qualifies(const TextView& text, std::size_t idx, std::uint32_t count, std::uint32_t nb) {
  const std::size_t last = idx + count - 1;
  // The first test keeps the unsigned subtraction from wrapping. With size 100 and nb 3, a run
  // ending at 96 has 4 bytes left and passes; one ending at 97 is skipped.
  return last < text.size && text.size - last > nb;
}

// Counts chain steps without walking a chain: each position stores its running number within its
// hash chain, and head_ holds the newest position per hash. If positions 100, 200 and 300 share a
// hash and get 1, 2 and 3, a reference from 400 back to 100 costs 3 - 1 = 2 hops.
template <class H>
class ChainCandidate final : public LevelCandidate {
 public:
  ChainCandidate(H hash, HashAlgorithm algorithm) : hash_(hash), algorithm_(algorithm) {}

  void add_positions(AddPolicy policy, const TextView& text, std::size_t idx, std::uint32_t p, std::uint32_t n) override {
    apply_policy(*this, policy, text, idx, p, n);
  }

  void insert_run(const TextView& text, std::size_t idx, std::uint32_t p, std::uint32_t count) {
    if (!run_qualifies(text, idx, count, H::NB)) return;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t h = hash_(text.data + idx + i);
      const std::uint32_t w = (p + i) & 0xFFFF;
      // Must run before head_ moves, or the position would be numbered from itself.
      counter_[w] = counter_[head_[h]] + 1;
      head_[h] = static_cast<std::uint16_t>(w);
    }
  }

  bool check_reference(std::uint32_t dist, std::uint32_t, const TextView& text, std::size_t idx,
                       std::uint32_t p) override {
    const std::uint32_t h = hash_(text.data + idx);
    // The subtraction is unsigned, so a source numbered above the head, which cannot be an older
    // entry of this chain, wraps to a huge count and fails the 4096 limit.
    const std::uint32_t hops = counter_[head_[h]] - counter_[(p - dist) & 0xFFFF];
    max_hops_ = std::max(max_hops_, hops);
    // Kept apart because the distance limits differ: in a 32768 window the newest entry may lie
    // 32506 back, while an entry further down the chain must be closer than that.
    if (hops == 0) far_at_head_ = std::max(far_at_head_, dist);
    else far_in_chain_ = std::max(far_in_chain_, dist);
    return hops < 4096;
  }

  std::uint32_t max_hops() const override { return max_hops_; }
  bool exceeds_max_dist(std::uint32_t w) const override { return far_at_head_ > w - 262 || far_in_chain_ >= w - 262; }
  HashAlgorithm hash_algorithm() const override { return algorithm_; }

 private:
  H hash_;
  HashAlgorithm algorithm_;
  std::vector<std::uint16_t> head_ = std::vector<std::uint16_t>(65536, 0);
  std::vector<std::uint32_t> counter_ = std::vector<std::uint32_t>(65536, 0);
  std::uint32_t max_hops_ = 0;
  std::uint32_t far_at_head_ = 0;
  std::uint32_t far_in_chain_ = 0;
};

// Models a table with one position per hash and no chain, so a reference fits only if it points at
// the latest entry. Misses are counted instead of dropping the candidate.
class Hash12Candidate final : public LevelCandidate {
 public:
  void add_positions(AddPolicy policy, const TextView& text, std::size_t idx, std::uint32_t p, std::uint32_t n) override {
    apply_policy(*this, policy, text, idx, p, n);
  }
  void insert_run(const TextView& text, std::size_t idx, std::uint32_t p, std::uint32_t count) {
    if (!run_qualifies(text, idx, count, 3)) return;
    for (std::uint32_t i = 0; i < count; ++i) last_[Hash12Hash{}(text.data + idx + i)] = (p + i) & 0xFFFF;
  }
  bool check_reference(std::uint32_t dist, std::uint32_t, const TextView& text, std::size_t idx,
                       std::uint32_t p) override {
    const std::uint32_t back = (p - last_[Hash12Hash{}(text.data + idx)]) & 0xFFFF;
    if (back == dist) ++hits_;
    else ++misses_;
    return true;
  }
  // Misses must stay below hits / 256: 2560 hits allow 9 misses. Under 256 hits the quotient is 0,
  // so even a replay without misses yields 0xFFFFFFFF.
  std::uint32_t max_hops() const override { return misses_ < hits_ / 256 ? 0 : 0xFFFFFFFF; }
  bool exceeds_max_dist(std::uint32_t) const override { return true; }
  HashAlgorithm hash_algorithm() const override { return {HashAlgorithmTag::Hash12, 0, 0}; }

 private:
  std::vector<std::uint32_t> last_ = std::vector<std::uint32_t>(4096, 0);
  std::uint32_t hits_ = 0;
  std::uint32_t misses_ = 0;
};

class DualMultCandidate final : public LevelCandidate {
 public:
  void add_positions(AddPolicy policy, const TextView& text, std::size_t idx, std::uint32_t p, std::uint32_t n) override {
    apply_policy(*this, policy, text, idx, p, n);
  }
  void insert_run(const TextView& text, std::size_t idx, std::uint32_t p, std::uint32_t count) {
    // The two tables are filled independently: a run whose last position has exactly 4 bytes left
    // enters last3_ but not the chain.
    if (run_qualifies(text, idx, count, 4)) {
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t h = Mult4x16Hash{}(text.data + idx + i);
        const std::uint32_t w = (p + i) & 0xFFFF;
        counter_[w] = counter_[head_[h]] + 1;
        head_[h] = static_cast<std::uint16_t>(w);
      }
    }
    if (run_qualifies(text, idx, count, 3)) {
      for (std::uint32_t i = 0; i < count; ++i) last3_[Mult3x15Hash{}(text.data + idx + i)] = (p + i) & 0xFFFF;
    }
  }
  bool check_reference(std::uint32_t dist, std::uint32_t len_minus3, const TextView& text, std::size_t idx,
                       std::uint32_t p) override {
    const std::uint32_t back = (p - last3_[Mult3x15Hash{}(text.data + idx)]) & 0xFFFF;
    // A hit in last3_ costs 1 hop. Otherwise a match of 4 or more is looked up in the chain, plus
    // 1 if the last3_ entry is less than 32768 back. A length-3 match has no second place to be
    // found, so 65535 drops the candidate.
    std::uint32_t hops;
    if (back == dist) {
      hops = 1;
    } else if (len_minus3 > 0) {
      hops = counter_[head_[Mult4x16Hash{}(text.data + idx)]] - counter_[(p - dist) & 0xFFFF] + (back < 32768 ? 1 : 0);
    } else {
      hops = 65535;
    }
    max_hops_ = std::max(max_hops_, hops);
    return hops < 4096;
  }
  std::uint32_t max_hops() const override { return max_hops_; }
  bool exceeds_max_dist(std::uint32_t) const override { return true; }
  HashAlgorithm hash_algorithm() const override { return {HashAlgorithmTag::DualMult, 0, 0}; }

 private:
  std::vector<std::uint16_t> head_ = std::vector<std::uint16_t>(65536, 0);
  std::vector<std::uint32_t> counter_ = std::vector<std::uint32_t>(65536, 0);
  std::vector<std::uint32_t> last3_ = std::vector<std::uint32_t>(32768, 0);
  std::uint32_t max_hops_ = 0;
};

DeftraceError estimator_error(std::string_view message) {
  return make_error_with_context(ExitCode::NoCompressionCandidates, message);
}

struct LevelRow {
  std::uint32_t nice;
  std::uint32_t chain;
  MatchingType matching;
};

// Rows must stay in ascending chain order, since the first one deeper than the hop count is taken.
// They follow zlib's lazy levels 4 to 9.
constexpr LevelRow LAZY_ROWS[] = {
    {16, 16, {MatchingTypeTag::Lazy, 4, 4}},      {32, 32, {MatchingTypeTag::Lazy, 8, 16}},
    {128, 128, {MatchingTypeTag::Lazy, 8, 16}},   {128, 256, {MatchingTypeTag::Lazy, 8, 32}},
    {258, 1024, {MatchingTypeTag::Lazy, 32, 128}}, {258, 4096, {MatchingTypeTag::Lazy, 32, 258}},
};
constexpr LevelRow GREEDY_ROWS[] = {
    {8, 4, {MatchingTypeTag::Greedy, 0, 0}},
    {16, 8, {MatchingTypeTag::Greedy, 0, 0}},
    {32, 32, {MatchingTypeTag::Greedy, 0, 0}},
};

}  // namespace

// Under AddAll, 15 hops fit the row of depth 16, while 16 hops need depth 17 and so move to the
// next row. When no row is deep enough, as for 40 hops under another policy, nice length 258 and
// the default Greedy matching remain.
void level_row_for_hops(std::uint32_t hops, AddPolicyTag policy, std::uint32_t& nice_length, MatchingType& matching) {
  nice_length = 258;
  matching = MatchingType{};
  const auto pick = [&](const auto& rows) {
    for (const LevelRow& row : rows) {
      if (row.chain > hops) {
        nice_length = row.nice;
        matching = row.matching;
        return;
      }
    }
  };
  if (policy == AddPolicyTag::AddAll) pick(LAZY_ROWS);
  else pick(GREEDY_ROWS);
}

DtResult<CompressionLevelEstimate> estimate_compression_level(std::uint32_t window_bits, std::uint32_t memory_level,
                                                               std::uint32_t min_len, const DeflateBlockList& blocks,
                                                               const PlainText& plain, AddPolicy add_policy) {
  std::vector<std::unique_ptr<LevelCandidate>> candidates;
  // A length-3 reference cannot come from a chain keyed on four bytes alone, so the shortest
  // length decides which hashes are tried.
  if (min_len == 3) {
    candidates.push_back(std::make_unique<Hash12Candidate>());
    candidates.push_back(std::make_unique<ChainCandidate<ZlibGeneralHash>>(
        ZlibGeneralHash{5, 0x7FFF}, HashAlgorithm{HashAlgorithmTag::Zlib, 0x7FFF, 5}));
    candidates.push_back(std::make_unique<ChainCandidate<ZlibGeneralHash>>(
        ZlibGeneralHash{4, 0x7FF}, HashAlgorithm{HashAlgorithmTag::Zlib, 0x7FF, 4}));
    // Memory level 8 gives mask 0x7FFF and shift 5, repeating the first Zlib candidate; level 9
    // gives 0xFFFF and 6.
    const std::uint32_t mask = (128u << memory_level) - 1;
    const std::uint32_t shift = (memory_level + 9) / 3;
    candidates.push_back(std::make_unique<ChainCandidate<ZlibGeneralHash>>(
        ZlibGeneralHash{shift, mask & 0xFFFF},
        HashAlgorithm{HashAlgorithmTag::Zlib, static_cast<std::uint16_t>(mask), shift}));
    candidates.push_back(std::make_unique<DualMultCandidate>());
    candidates.push_back(std::make_unique<ChainCandidate<TableXor3Hash>>(TableXor3Hash{},
                                                                         HashAlgorithm{HashAlgorithmTag::TableXor3, 0, 0}));
  } else {
    candidates.push_back(std::make_unique<ChainCandidate<Mult4x16Hash>>(Mult4x16Hash{},
                                                                        HashAlgorithm{HashAlgorithmTag::Mult4x16, 0, 0}));
    candidates.push_back(std::make_unique<ChainCandidate<Golden4x16Hash>>(
        Golden4x16Hash{}, HashAlgorithm{HashAlgorithmTag::Golden4x16, 0, 0}));
    candidates.push_back(std::make_unique<ChainCandidate<Crc32c4Hash>>(Crc32c4Hash{},
                                                                       HashAlgorithm{HashAlgorithmTag::Crc32c4, 0, 0}));
  }

  const TextView text{plain.data.data(), plain.data.size()};
  const std::size_t start = static_cast<std::size_t>(plain.prefix_length);
  std::uint64_t q = 0;
  // The position DeftraceInput::abs_pos() gives for this byte, cut to 16 bits to index the
  // 65536-entry tables.
  auto window_pos = [&](std::uint64_t qq) {
    return static_cast<std::uint32_t>((qq + static_cast<std::uint32_t>(plain.pos_offset)) & 0xFFFF);
  };
  for (const DeflateBlock& block : blocks) {
    if (block.kind == DeflateBlockKind::Stored) {
      for (std::size_t i = 0; i < block.stored.size(); ++i) {
        if (!candidates.empty()) {
          for (auto& c : candidates) c->add_positions(add_policy, text, start + q, window_pos(q), 1);
        }
        ++q;
      }
      continue;
    }
    for (const DeflateToken& t : block.tokens) {
      if (candidates.empty()) {
        q += t.plain_length();
        continue;
      }
      const std::size_t idx = start + q;
      const std::uint32_t p = window_pos(q);
      if (t.is_reference()) {
        // Has to come before the insertion below: with p already entered, the chain head could be
        // p itself and the hop count one too high.
        std::erase_if(candidates, [&](const std::unique_ptr<LevelCandidate>& c) {
          return !c->check_reference(t.dist, t.len, text, idx, p);
        });
      }
      for (auto& c : candidates) c->add_positions(add_policy, text, idx, p, t.plain_length());
      q += t.plain_length();
    }
  }

  if (candidates.empty()) return estimator_error("no candidates found");
  const LevelCandidate* best = candidates.front().get();
  for (const auto& c : candidates) {
    // The comparison is strict, so on a tie the candidate created first wins.
    if (c->max_hops() < best->max_hops()) best = c.get();
  }
  const std::uint32_t hops = best->max_hops();
  // A surviving chain candidate stays below 4096, so this catches the case where Hash12Candidate,
  // which is never dropped, is left alone with 0xFFFFFFFF.
  if (hops > 4096) return estimator_error("no candidate found with reasonable chain length");
  CompressionLevelEstimate e;
  level_row_for_hops(hops, add_policy.tag, e.nice_length, e.matching_type);
  if (hops == 4096) return estimator_error("max_chain_found too large: " + std::to_string(hops));
  e.hash_algorithm = best->hash_algorithm();
  // Zero hops means the newest entry, which still takes one look, so the depth is one more than
  // the hops.
  e.max_chain = hops + 1;
  const std::uint32_t window = window_bits >= 32 ? 0 : (std::uint32_t{1} << window_bits);
  e.beyond_max_dist = best->exceeds_max_dist(window);
  return e;
}

}  // namespace orvex::deftrace

/*
 * Checks the hash functions against fixed values and the hash-chain search on short texts whose
 * matches can be counted by hand. A holder and its DeftraceInput move together: advance enters
 * positions and steps the input, and searches and hop counts are then asked for at the input's
 * position. A long text turns references into hop counts and back for each listed hash. The
 * remaining cases cover requests that must end in an error or a fault.
 */
#include <gtest/gtest.h>

#include "deftrace/hash_algorithm.h"
#include "deftrace/hash_chain.h"
#include "test_streams.h"

namespace orvex::deftrace {
namespace {

TEST(HashAlgorithm, VectorsOfAbcd) {
  const std::uint8_t t[] = {'a', 'b', 'c', 'd'};
  // By hand: (97 << 10) ^ (98 << 5) ^ 99 is 0x18823, and the mask 0x7FFF leaves 0x0823 = 2083. The
  // general form with shift 5 has to agree with the fixed one.
  EXPECT_EQ(ZlibFixedHash{}(t), 2083u);
  EXPECT_EQ((ZlibGeneralHash{5, 0x7FFF}(t)), 2083u);
  EXPECT_EQ((ZlibGeneralHash{21, 0x7FFF}(t)), 2083u);  // only the low four bits of the shift
  EXPECT_EQ(Hash12Hash{}(t), 592u);
  EXPECT_EQ(Mult4x16Hash{}(t), 44705u);
  EXPECT_EQ(Mult3x15Hash{}(t), 27984u);
  EXPECT_EQ(Golden4x16Hash{}(t), 25357u);
  EXPECT_EQ(TableXor3Hash{}(t), 30936u);
  EXPECT_EQ(Crc32c4Hash{}(t), 16886u);
  // Values below 32768 stay below it under XOR, so a combination of entries still fits 15 bits.
  for (std::uint16_t v : TABLE_XOR3) EXPECT_LT(v, 32768);
}

// Common settings with a deep chain and the longest nice length, so searches are not cut short.
// Tests change strategy or matches_to_start on the returned copy before they create a holder.
DeftraceParams params_for(HashAlgorithm h) {
  DeftraceParams p;
  p.window_bits = 15;
  p.nice_length = 258;
  p.max_chain = 4096;
  p.min_len = 3;
  p.hash_algorithm = h;
  p.add_policy = {AddPolicyTag::AddAll, 0};
  return p;
}

// The numbers are mask, then shift, the other way round from ZlibGeneralHash.
const HashAlgorithm ALL_HASHES[] = {
    {HashAlgorithmTag::Zlib, 0x7FFF, 5}, {HashAlgorithmTag::Zlib, 0x7FF, 4}, {HashAlgorithmTag::Hash12, 0, 0},
    {HashAlgorithmTag::Mult4x16, 0, 0},  {HashAlgorithmTag::DualMult, 0, 0}, {HashAlgorithmTag::Golden4x16, 0, 0},
    {HashAlgorithmTag::TableXor3, 0, 0}, {HashAlgorithmTag::Crc32c4, 0, 0},
};

// Inserts every position before `upto` one by one, as literals would.
void advance(HashChainHolder& h, DeftraceInput& in, std::int32_t upto) {
  while (in.pos < upto) {
    // The position is entered before the step, so after advance the bytes before upto are known to
    // the holder and the one at upto is not. An input already at or past upto is left alone.
    h.update_hash_with_policy(1, in);
    ++in.pos;
  }
}

TEST(HashChain, AbcTextAndMatchesToStart) {
  PlainText text;
  const std::string s = "abcabcabc";
  text.data.assign(s.begin(), s.end());
  auto h = create_hash_chain_holder(params_for({HashAlgorithmTag::Zlib, 0x7FFF, 5}));
  DeftraceInput in{&text, 0};
  advance(*h, in, 3);
  // The one earlier "abc" starts at position 0, which is not offered as a match unless
  // matches_to_start is set.
  EXPECT_EQ(h->find_match_here(0, 4096, in).status, MatchStatus::NoMoreMatchesFound);
  advance(*h, in, 4);
  auto m = h->find_match_here(0, 4096, in);
  ASSERT_EQ(m.status, MatchStatus::Success);
  // Position 4 has five bytes left, "bcabc", and the copy from position 1 overlaps them up to the
  // end of the text.
  EXPECT_EQ(m.ref.length(), 5u);
  EXPECT_EQ(m.ref.dist, 3);
  EXPECT_EQ(match_result_debug(m), "Success(DeflateTokenReference { len: 5, dist: 3 })");
  // With matches_to_start the reference to the first byte is allowed.
  auto p = params_for({HashAlgorithmTag::Zlib, 0x7FFF, 5});
  p.matches_to_start = true;
  auto h2 = create_hash_chain_holder(p);
  DeftraceInput in2{&text, 0};
  advance(*h2, in2, 3);
  auto m2 = h2->find_match_here(0, 4096, in2);
  ASSERT_EQ(m2.status, MatchStatus::Success);
  EXPECT_EQ(m2.ref.length(), 6u);
}

TEST(HashChain, StrategiesAndDepth) {
  PlainText text;
  const std::string s = "aaaaaaaaaaxyzxyzxyzQxyzxyzxyzQ";
  text.data.assign(s.begin(), s.end());
  for (Strategy st : {Strategy::HuffmanOnly, Strategy::Store}) {
    auto p = params_for({HashAlgorithmTag::Zlib, 0x7FFF, 5});
    p.strategy = st;
    auto h = create_hash_chain_holder(p);
    DeftraceInput in{&text, 0};
    // Position 5 lies within the run of a's, where a match exists, so the strategy alone accounts
    // for the empty answer.
    advance(*h, in, 5);
    EXPECT_EQ(h->find_match_here(0, 4096, in).status, MatchStatus::NoMoreMatchesFound);
    EXPECT_EQ(h->find_match_next(0, 4096, in).status, MatchStatus::NoMoreMatchesFound);
  }
  {
    auto p = params_for({HashAlgorithmTag::Zlib, 0x7FFF, 5});
    p.strategy = Strategy::RleOnly;
    auto h = create_hash_chain_holder(p);
    DeftraceInput in{&text, 0};
    // Position 2 is the first whose distance-1 match does not start at byte 0.
    advance(*h, in, 2);
    auto m = h->find_match_here(0, 4096, in);
    ASSERT_EQ(m.status, MatchStatus::Success);
    EXPECT_EQ(m.ref.dist, 1);
    advance(*h, in, 20);  // "xyzQ..." : the match at distance 10 is beyond the RLE limit
    EXPECT_EQ(h->find_match_here(0, 4096, in).status, MatchStatus::NoMoreMatchesFound);
  }
  {
    auto h = create_hash_chain_holder(params_for({HashAlgorithmTag::Zlib, 0x7FFF, 5}));
    DeftraceInput in{&text, 0};
    advance(*h, in, 20);
    // At "xyzxyzxyzQ" (20): candidates at distance 3 (xyz..) and 10 (xyzxyzxyzQ, longest).
    auto full = h->find_match_here(0, 4096, in);
    // Earlier "xyz" starts lie at distances 4, 7 and 10 and match 3, 6 and 10 bytes, so the full
    // search has to pass two shorter ones to reach the best.
    ASSERT_EQ(full.status, MatchStatus::Success);
    EXPECT_EQ(full.ref.dist, 10);
    EXPECT_EQ(full.ref.length(), 10u);
    auto one = h->find_match_here(0, 1, in);
    ASSERT_EQ(one.status, MatchStatus::Success);
    EXPECT_EQ(one.ref.dist, 4);  // the nearest "xyz" (before the Q), length 3
    EXPECT_EQ(one.ref.length(), 3u);
    EXPECT_EQ(h->find_match_here(0, 0, in).ref.dist, 10);  // depth 0 is unbounded
    // Only 10 bytes are left here, fewer than the 20 asked for in the first argument, which gives
    // NoInput and not NoMoreMatchesFound.
    EXPECT_EQ(h->find_match_here(20, 4096, in).status, MatchStatus::NoInput);
  }
}

TEST(HashChain, FourByteVariantsNeedFourBytes) {
  PlainText text;
  const std::string s = "abcabc";
  text.data.assign(s.begin(), s.end());
  for (HashAlgorithmTag tag : {HashAlgorithmTag::Mult4x16, HashAlgorithmTag::DualMult}) {
    auto h = create_hash_chain_holder(params_for({tag, 0, 0}));
    DeftraceInput in{&text, 0};
    advance(*h, in, 3);
    EXPECT_EQ(h->find_match_here(0, 4096, in).status, MatchStatus::NoInput);
  }
  // An empty HashAlgorithm selects the None variant; it reports no matches even with a single byte
  // left.
  auto none = create_hash_chain_holder(params_for({}));
  DeftraceInput in{&text, 5};
  EXPECT_EQ(none->find_match_here(0, 4096, in).status, MatchStatus::NoMoreMatchesFound);
}

// A long text (past the first rebase) with every kind of reference: for every
// variant, the hop count of a reference leads back to its distance.
TEST(HashChain, HopCountsInvertForEveryVariant) {
  PlainText text;
  // Real text, then shifted copies of its first 20000 bytes: more than 65536 bytes.
  const auto base = test::read_file_bytes("/usr/share/common-licenses/GPL-3");
  text.data.assign(base.begin(), base.end());
  // The copies add 19950 + 19900 + 19850 = 59700 bytes. The base file must have at least 20000
  // bytes for these ranges to be valid.
  for (int i = 1; i < 4; ++i) text.data.insert(text.data.end(), base.begin() + i * 50, base.begin() + 20000);
  ASSERT_GT(text.data.size(), 70000u);
  for (const HashAlgorithm& hash : ALL_HASHES) {
    SCOPED_TRACE(static_cast<int>(hash.tag));
    auto h = create_hash_chain_holder(params_for(hash));
    DeftraceInput in{&text, 0};
    int checked = 0;
    // Stopping 300 bytes early lets the comparison below run to 258 bytes without passing the end.
    const std::int32_t end = static_cast<std::int32_t>(text.data.size()) - 300;
    for (std::int32_t pos = 1; pos < end; pos += 13) {
      advance(*h, in, pos);
      auto m = h->find_match_here(0, 4096, in);
      if (m.status == MatchStatus::Success) {
        auto hops = h->calculate_hops(m.ref, in);
        ASSERT_TRUE(hops.has_value());
        // The search returns the nearest candidate of the greatest length, and shorter ones passed
        // on the way do not count as hops, so the count is 1.
        EXPECT_EQ(*hops, 1u);
      }
      for (std::uint32_t d : {1u, 2u, 3u, 7u, 300u, 5000u, 19900u, 32000u}) {
        if (static_cast<std::uint32_t>(pos) < d) continue;
        const std::uint8_t* p = text.data.data() + pos;
        std::uint32_t len = 0;
        while (len < 258 && p[len] == p[static_cast<std::ptrdiff_t>(len) - static_cast<std::ptrdiff_t>(d)]) ++len;
        // Variants that hash four bytes cannot be expected to find a match of three.
        if (len < 4) continue;
        const DeflateTokenReference ref{static_cast<std::uint16_t>(d), static_cast<std::uint8_t>(len - 3)};
        auto hops = h->calculate_hops(ref, in);
        if (!hops) {
          // A repeat in the text need not be reachable through the chain, so a miss is allowed,
          // but only with this exit code.
          EXPECT_EQ(hops.error().exit_code, ExitCode::MatchNotFound);
          continue;
        }
        auto back = h->hop_match(len, *hops, in);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, d);
        ++checked;
      }
    }
    // Guards against a pass in which nearly all candidates were skipped.
    EXPECT_GT(checked, 500);
  }
}

TEST(HashChain, HopMatchRefusesImpossibleRequests) {
  PlainText text;
  const std::string s = "abcabcabcabc";
  text.data.assign(s.begin(), s.end());
  auto h = create_hash_chain_holder(params_for({HashAlgorithmTag::Zlib, 0x7FFF, 5}));
  DeftraceInput in{&text, 0};
  advance(*h, in, 6);
  // Six bytes are left at position 6: 0 to 2 are below the minimum length, 7 runs past the end,
  // and 300 also exceeds the longest match.
  for (std::uint32_t len : {0u, 1u, 2u, 7u, 300u}) {
    auto r = h->hop_match(len, 1, in);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().exit_code, ExitCode::RecompressFailed);
  }
  // Hops count from 1, and 1000 is more than the six positions entered.
  EXPECT_FALSE(h->hop_match(3, 0, in).has_value());
  EXPECT_FALSE(h->hop_match(3, 1000, in).has_value());
}

}  // namespace
}  // namespace orvex::deftrace

#include "util/fault.h"

namespace orvex::deftrace {
namespace {

// A broken invariant is an InternalFault that the callers' guards catch, never
// undefined behaviour: asking the None variant for hop counts is one.
TEST(HashChain, BrokenInvariantsThrowInternalFault) {
  PlainText text;
  text.data = {1, 2, 3, 4, 5};
  auto none = create_hash_chain_holder(params_for({}));
  DeftraceInput in{&text, 2};
  // Distance 1 and length 3 fit the text at position 2, so the variant itself is what raises the
  // fault.
  EXPECT_THROW((void)none->calculate_hops({1, 0}, in), InternalFault);
  EXPECT_THROW((void)none->hop_match(3, 1, in), InternalFault);
}

}  // namespace
}  // namespace orvex::deftrace

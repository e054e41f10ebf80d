/*
 * Tests the code that predicts what an encoder did: Huffman code lengths, tree headers, encoder
 * parameters and token streams. The estimation cases build blocks by hand, have their plain text
 * decoded from the tokens, and give both to the estimator through one helper. The tree and token
 * cases make a round trip instead: predict, log corrections, encode and decode them, then compare
 * with the blocks that went in. One case feeds a costly stream to the full analysis and expects an
 * error. Pseudo-random input comes from fixed seeds, so a failure repeats.
 */
#include <gtest/gtest.h>

#include "deftrace/deflate/deflate_reader.h"
#include "deftrace/deflate/huffman_calc.h"
#include "deftrace/deftrace.h"
#include "deftrace/estimator/add_policy_estimator.h"
#include "deftrace/estimator/complevel_estimator.h"
#include "deftrace/tree_predictor.h"
#include "test_streams.h"

namespace orvex::deftrace {
namespace {

std::vector<std::uint8_t> lengths(std::vector<std::uint16_t> counts, std::uint32_t max) {
  return calc_huffman_bit_lengths(counts, max);
}

// Sums 2^-length over the used symbols; a length of 0 marks an unused one and is skipped. A
// complete prefix code gives exactly 1: lengths {1, 2, 2} give 0.5 + 0.25 + 0.25. Lengths up to 15
// add up without rounding in a double.
double kraft(const std::vector<std::uint8_t>& l) {
  double s = 0;
  for (auto v : l) {
    if (v) s += 1.0 / (1u << v);
  }
  return s;
}

TEST(HuffmanCalc, SmallCases) {
  // Trailing zero counts are dropped from the result, but at least two symbols get a code, even
  // when nothing was counted.
  EXPECT_EQ(lengths({0, 0, 0}, 15), (std::vector<std::uint8_t>{1, 1}));
  EXPECT_EQ(lengths({7}, 15), (std::vector<std::uint8_t>{1, 1}));
  // A lone used symbol needs a partner: symbol 5 gets length 1 and so does the unused symbol 0.
  EXPECT_EQ(lengths({0, 0, 0, 0, 0, 9}, 15), (std::vector<std::uint8_t>{1, 0, 0, 0, 0, 1}));
  EXPECT_EQ(lengths({1, 1}, 15), (std::vector<std::uint8_t>{1, 1}));
  // The two weights of 1 join into 2, which then joins 5, so the frequent symbol gets one bit and
  // the others two.
  EXPECT_EQ(lengths({5, 1, 1}, 15), (std::vector<std::uint8_t>{1, 2, 2}));
}

TEST(HuffmanCalc, DeepTreesAreFlattened) {
  // Fibonacci weights build a tree of depth n - 1; the limit flattens it.
  std::vector<std::uint16_t> fib = {1, 1};
  while (fib.size() < 24) fib.push_back(static_cast<std::uint16_t>(fib[fib.size() - 1] + fib[fib.size() - 2]));
  // The 24th term is 46368 and the next, 75025, would not fit 16 bits. Without a limit the tree
  // would be 23 deep, so the limit of 15 has to act.
  const auto l = lengths(fib, 15);
  ASSERT_EQ(l.size(), fib.size());
  for (auto v : l) EXPECT_LE(v, 15);
  EXPECT_EQ(l[0], 15);  // least frequent: longest
  EXPECT_EQ(l[1], 15);
  EXPECT_EQ(l.back(), 1);
  // Nineteen weights would give a depth of 18. Deflate has 19 code length symbols, and their codes
  // may take at most 7 bits.
  const auto seven = lengths({1, 1, 2, 3, 5, 8, 13, 21, 34, 55, 89, 144, 233, 377, 610, 987, 1597, 2584, 4181}, 7);
  for (auto v : seven) EXPECT_LE(v, 7);
  // Random counts give a complete code whenever no length had to be limited.
  std::uint32_t state = 3;
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint16_t> c(316);
    for (auto& v : c) {
      state = state * 1664525u + 1013904223u;
      // About 5 in 16 counts are forced to zero. The others are taken modulo a number from 1 to
      // 3000 that changes per count, so small and large counts mix, and a few more zeros turn up.
      v = (state >> 28) < 5 ? 0 : static_cast<std::uint16_t>((state >> 8) % (1 + (state >> 20) % 3000));
    }
    const auto l2 = lengths(c, 15);
    std::size_t nonzero = 0;
    for (auto v : c) nonzero += v != 0;
    for (auto v : l2) EXPECT_LE(v, 15);
    // A longest length of 15 may be natural or the result of limiting, and the two can't be told
    // apart here, so such rounds skip the completeness check.
    if (nonzero >= 2 && *std::max_element(l2.begin(), l2.end()) < 15) {
      EXPECT_DOUBLE_EQ(kraft(l2), 1.0);
    }
  }
}

TEST(TreePredictor, RealHeadersRoundTrip) {
  const auto& s = test::test_stream("zlib-mixed-l6.deflate");
  DeftraceAnalyzer analyzer;
  auto r = analyze_deflate_stream(analyzer, s.deflate);
  ASSERT_TRUE(r.has_value());
  int dynamic = 0;
  for (const DeflateBlock& b : r->blocks) {
    if (b.kind != DeflateBlockKind::DynamicHuffman) continue;
    ++dynamic;
    BlockFrequencies freq;
    // Only literals are counted, so the predicted tree is often off. That does no harm: both
    // directions get the same frequencies, and the corrections carry the difference to the real
    // header.
    for (const auto& t : b.tokens) {
      if (!t.is_reference()) ++freq.literal[t.literal];
    }
    CorrectionLog log;
    ASSERT_TRUE(predict_tree_corrections(freq, b.header, log).has_value());
    std::vector<std::uint8_t> coded;
    log.encode_corrections(coded);
    auto dec = start_correction_decoder(coded);
    auto back = recreate_tree(freq, dec);
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, b.header);
  }
  // Without a dynamic block in the stream the loop would pass having checked nothing.
  EXPECT_GT(dynamic, 0);
}

// Blocks made by hand, with their plain text decoded from the tokens.
PlainText plain_of(const DeflateBlockList& blocks) {
  PlainText p;
  for (const auto& b : blocks) {
    if (b.kind == DeflateBlockKind::Stored) {
      p.data.insert(p.data.end(), b.stored.begin(), b.stored.end());
      continue;
    }
    for (const auto& t : b.tokens) {
      if (!t.is_reference()) {
        p.data.push_back(t.literal);
      } else {
        // Copies byte by byte because a reference may overlap its own output: distance 1 and
        // length 10 repeat the last byte ten times. The size is read again on each pass, so the
        // source moves along with the end. The distance must not exceed the text so far.
        for (std::uint32_t i = 0; i < t.plain_length(); ++i) p.data.push_back(p.data[p.data.size() - t.dist]);
      }
    }
  }
  return p;
}

// Leaves the header and the final flag at their defaults; a test that needs the flag sets it
// afterwards.
DeflateBlock huffman_block(std::vector<DeflateToken> tokens, bool fixed = false) {
  DeflateBlock b;
  b.kind = fixed ? DeflateBlockKind::FixedHuffman : DeflateBlockKind::DynamicHuffman;
  b.tokens = std::move(tokens);
  return b;
}

// Makes n lowercase letters from a linear congruential generator; the same seed gives the same
// text.
std::vector<DeflateToken> literals(std::size_t n, std::uint32_t seed = 1) {
  std::vector<DeflateToken> t;
  for (std::size_t i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    t.push_back(DeflateToken::make_literal(static_cast<std::uint8_t>('a' + (seed >> 24) % 26)));
  }
  return t;
}

// The length is stored less 3 in one byte, so 3 to 258 become 0 to 255. A shorter length would
// wrap around.
DeflateToken ref(std::uint32_t len, std::uint32_t dist) {
  return DeflateToken::make_reference({static_cast<std::uint16_t>(dist), static_cast<std::uint8_t>(len - 3)});
}

// Uses EXPECT because ASSERT can't be used in a function that returns a value. On an error the
// test is marked failed and goes on with default parameters.
DeftraceParams estimate(const DeflateBlockList& blocks) {
  const PlainText p = plain_of(blocks);
  auto r = estimate_parameters(blocks, p, 0);
  EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().message);
  return r ? *r : DeftraceParams{};
}

TEST(ParameterEstimation, WindowBits) {
  struct Case {
    std::uint32_t dist;
    std::uint32_t bits;
  };
  // The bounds agree with zlib, which keeps 262 bytes of its window out of reach: 512 - 262 = 250
  // still fits 9 bits, while 251 needs 10. Distance 32768 stays at 15 bits, the largest window.
  for (const Case c : {Case{1, 9}, Case{250, 9}, Case{251, 10}, Case{32768, 15}}) {
    // Ten literals more than the distance keep the source of the reference away from the first
    // byte, which is a case of its own below.
    auto toks = literals(c.dist + 10);
    toks.push_back(ref(4, c.dist));
    toks.push_back(ref(4, c.dist));
    DeflateBlockList blocks = {huffman_block(toks)};
    blocks[0].final_block = true;
    EXPECT_EQ(estimate(blocks).window_bits, c.bits) << c.dist;
  }
}

TEST(ParameterEstimation, StrategiesAndKinds) {
  {
    DeflateBlock stored;
    stored.stored = {1, 2, 3};
    stored.final_block = true;
    const auto p = estimate({stored});
    EXPECT_EQ(p.strategy, Strategy::Store);
    EXPECT_EQ(p.huffman_kind, 3);
    EXPECT_EQ(p.max_token_count, 16386);
    EXPECT_TRUE(p.zlib_compatible);
  }
  {
    // With no reference there is no matching to model, so no hash is chosen.
    const auto p = estimate({huffman_block(literals(100), true)});
    EXPECT_EQ(p.strategy, Strategy::HuffmanOnly);
    EXPECT_EQ(p.huffman_kind, 2);
    EXPECT_EQ(p.hash_algorithm.tag, HashAlgorithmTag::None);
  }
  {
    // One literal and twenty references at distance 1 form a single run of equal bytes. Adding a
    // stored block to the same tokens turns the result from RleOnly to Default.
    auto toks = literals(1);
    for (int i = 0; i < 20; ++i) toks.push_back(ref(10, 1));
    const auto p = estimate({huffman_block(toks)});
    EXPECT_EQ(p.strategy, Strategy::RleOnly);
    DeflateBlock stored;
    stored.stored = {1, 2, 3};
    EXPECT_EQ(estimate({huffman_block(toks), stored}).strategy, Strategy::Default);
  }
  {
    // The source is position 0. In zlib a chain entry of 0 means "none", so it can't match there,
    // and the stream can't count as zlib's.
    auto toks = literals(5);
    toks.push_back(ref(5, 5));  // reaches the first byte
    const auto p = estimate({huffman_block(toks)});
    EXPECT_TRUE(p.matches_to_start);
    EXPECT_FALSE(p.zlib_compatible);
  }
}

TEST(ParameterEstimation, MemoryLevelFromTokenCounts) {
  for (std::size_t n : {std::size_t{16383}, std::size_t{16384}}) {
    // The reference is the n-th token, which also keeps the block from being literals only. zlib
    // ends a block one token short of a power of two: 16383 tokens fit the smaller buffer, and
    // 16384 need the one that holds 32767.
    auto toks = literals(n - 1);
    toks.push_back(ref(3, 3));
    const auto p = estimate({huffman_block(toks)});
    EXPECT_EQ(p.max_token_count, n == 16383 ? 16383 : 32767);
  }
}

TEST(ParameterEstimation, LevelRows) {
  std::uint32_t nice = 0;
  MatchingType m;
  // The rows follow zlib's level table. Level 4 has chain length 16, so 15 hops fit it and 16 move
  // on to level 5. nice and m are reused, so each call has to overwrite both.
  level_row_for_hops(15, AddPolicyTag::AddAll, nice, m);
  EXPECT_EQ(nice, 16u);
  EXPECT_EQ(m, (MatchingType{MatchingTypeTag::Lazy, 4, 4}));
  level_row_for_hops(16, AddPolicyTag::AddAll, nice, m);
  EXPECT_EQ(nice, 32u);
  EXPECT_EQ(m, (MatchingType{MatchingTypeTag::Lazy, 8, 16}));
  level_row_for_hops(40, AddPolicyTag::AddFirst, nice, m);
  EXPECT_EQ(nice, 258u);
  EXPECT_EQ(m.tag, MatchingTypeTag::Greedy);
}

// A stream of zeros whose references all reach 4000 bytes back: every hop count
// walks thousands of chain entries. The analysis must stop at its work bound.
TEST(StreamProcessor, HopCountingWorkIsBounded) {
  test::BitBuilder b;
  b.bits(1, 1);
  b.bits(1, 2);
  // The 5000 literals come first so that distance 4000 has text behind it. The references then
  // bring the text to 5000 + 3000 * 258 = 779000 equal bytes.
  for (int i = 0; i < 5000; ++i) test::fixed_symbol(b, 0);
  for (int i = 0; i < 3000; ++i) {
    test::fixed_symbol(b, 285);       // length 258
    test::fixed_distance(b, 23);      // distances 3073..4096
    b.bits(4000 - 3073, 10);
  }
  test::fixed_symbol(b, 256);
  const auto bytes = b.finish();
  DeftraceAnalyzer analyzer;
  auto r = analyze_deflate_stream(analyzer, bytes);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().exit_code, ExitCode::AnalyzeFailed) << r.error().message;
  EXPECT_TRUE(r.error().message.starts_with("analysis work limit exceeded"));
}

}  // namespace
}  // namespace orvex::deftrace

#include "deftrace/token_predictor.h"

namespace orvex::deftrace {
namespace {

// Whatever the parameters, analysis and recreation must stay in step. For each
// hash variant, add policy and matching type, the predictor's own token stream
// (a replay without corrections) is analysed: it must need no correction of its
// tokens, and replaying that analysis must give the same blocks back.
TEST(TokenPredictor, EveryVariantReplaysTheSameBlocks) {
  PlainText plain;
  const auto text = test::read_file_bytes("/usr/share/common-licenses/GPL-3");
  // The file has to hold at least 30000 bytes.
  plain.data.assign(text.begin(), text.begin() + 30000);
  const HashAlgorithm hashes[] = {
      {HashAlgorithmTag::Zlib, 0x7FFF, 5}, {HashAlgorithmTag::Zlib, 0x3FF, 3}, {HashAlgorithmTag::Hash12, 0, 0},
      {HashAlgorithmTag::Mult4x16, 0, 0},  {HashAlgorithmTag::DualMult, 0, 0}, {HashAlgorithmTag::Golden4x16, 0, 0},
      {HashAlgorithmTag::TableXor3, 0, 0}, {HashAlgorithmTag::Crc32c4, 0, 0},
  };
  const AddPolicy policies[] = {{AddPolicyTag::AddAll, 0},           {AddPolicyTag::AddFirst, 8},
                                {AddPolicyTag::AddFirstAndLast, 16}, {AddPolicyTag::AddFirstExcept4k, 0},
                                {AddPolicyTag::AddFirstWith32k, 0}};
  const std::vector<std::uint8_t> no_corrections;
  int round = 0;
  for (const HashAlgorithm& hash : hashes) {
    for (const AddPolicy& policy : policies) {
      DeftraceParams p;
      p.window_bits = 15;
      // The remainders of round vary the other parameters across the 40 pairs of hash and policy.
      // As there are five policies, round % 5 is 0 just for AddAll, so that policy alone runs with
      // zlib_compatible off.
      p.nice_length = round % 2 ? 258 : 32;
      p.max_chain = round % 3 ? 64 : 8;
      p.min_len = 3;
      p.max_token_count = round % 2 ? 4095 : 16383;
      p.max_dist_3_matches = round % 4 ? 4096 : 32768;
      p.matching_type = round % 2 ? MatchingType{MatchingTypeTag::Lazy, 8, 32} : MatchingType{};
      p.zlib_compatible = round % 5 != 0;
      p.beyond_max_dist = round % 7 == 0;
      p.hash_algorithm = hash;
      p.add_policy = policy;
      ++round;
      SCOPED_TRACE(deftrace_params_debug(p));
      // The predictor's own stream.
      DeflateBlockList blocks;
      {
        TokenPredictor encoder(p);
        // With no correction bytes the decoder confirms each prediction, so the blocks are what
        // the predictor itself would emit.
        auto decoder = start_correction_decoder(no_corrections);
        DeftraceInput in{&plain, 0};
        while (in.remaining() > 0) {
          auto b = encoder.replay_block(decoder, in);
          ASSERT_TRUE(b.has_value());
          blocks.push_back(std::move(*b));
        }
      }
      std::size_t references = 0;
      for (const auto& b : blocks) {
        for (const auto& t : b.tokens) references += t.is_reference();
      }
      // Guards against a variant that finds hardly any matches and would pass with literals alone.
      EXPECT_GT(references, 1000u);
      TokenPredictor analysis(p);
      CorrectionLog log;
      DeftraceInput in{&plain, 0};
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        ASSERT_TRUE(analysis.predict_block_corrections(blocks[i], log, in, i + 1 == blocks.size()).has_value());
      }
      for (const CorrectionEntry& e : log.entries()) {
        // The final flag may differ from its prediction; the other kinds must show none but right
        // predictions.
        if (e.kind == static_cast<std::uint8_t>(CorrectionKind::FinalFlag)) continue;
        EXPECT_EQ(e.is_value, 0) << "kind " << int(e.kind) << " value " << e.number;
      }
      std::vector<std::uint8_t> coded;
      log.encode_corrections(coded);
      // The replay starts from a new predictor and from the start of the text, as the analysis
      // did, so the corrections are all that passes between them.
      TokenPredictor replay(p);
      auto decoder = start_correction_decoder(coded);
      DeftraceInput out{&plain, 0};
      for (const DeflateBlock& expected : blocks) {
        auto b = replay.replay_block(decoder, out);
        ASSERT_TRUE(b.has_value()) << b.error().message;
        ASSERT_EQ(*b, expected);
      }
      EXPECT_EQ(out.remaining(), 0u);
    }
  }
}

}  // namespace
}  // namespace orvex::deftrace

/*
 * Pins the byte format of reconstruction records, which hold the encoder parameters followed by
 * packed correction bytes. Fixed expected bytes guard the layout, since a round trip alone would
 * still pass if encoder and decoder changed together. The rest checks the packing of runs, the
 * length prefix, and the refusal of records that are cut, extended or given an absurd length.
 */
#include <gtest/gtest.h>

#include "deftrace/reconstruction_data.h"

namespace orvex::deftrace {
namespace {

DeftraceParams no_reference_params() {
  DeftraceParams p;
  p.strategy = Strategy::HuffmanOnly;
  p.max_token_count = 16386;
  p.huffman_kind = 2;
  return p;
}

TEST(ReconstructionData, NoReferenceRecordLayout) {
  // Defaulted 32-bit fields take two bytes, a width code of 4 and the value 0. max_token_count has
  // a plain 16-bit form, low byte first: 2 + 64 * 256 = 16386.
  ReconstructionData d{no_reference_params(), {}};
  const std::vector<std::uint8_t> expected = {
      0, 0,      // matches_to_start, beyond_max_dist
      4, 0,      // window_bits
      2,         // strategy
      4, 0,      // nice_length
      0,         // add_policy AddAll
      2, 64,     // max_token_count 16386
      1,         // zlib_compatible
      4, 0,      // max_dist_3_matches
      0,         // Greedy
      4, 0,      // max_chain
      4, 0,      // min_len
      0,         // hash None
      2,         // huffman_kind
      0,         // no corrections
  };
  EXPECT_EQ(encode_reconstruction_data(d), expected);
  auto back = decode_reconstruction_data(expected);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, d);
}

TEST(ReconstructionData, FieldEncodings) {
  DeftraceParams p;
  p.window_bits = 15;
  p.nice_length = 258;
  p.max_token_count = 32767;
  p.add_policy = {AddPolicyTag::AddFirst, 6};
  p.matching_type = {MatchingTypeTag::Lazy, 8, 16};
  p.hash_algorithm = {HashAlgorithmTag::Zlib, 0x7FFF, 5};
  p.max_chain = 70000;
  const auto bytes = encode_reconstruction_data({p, {}});
  // The 32-bit fields start with a width code: 4 for one byte (window_bits 15), 2 for two (258 is
  // 2, 1) and 0 for four (70000 is 0x70, 0x11, 1, 0). Fields of 16 bits, such as the limit 6 and
  // the hash mask, have no code. Variants write their tag first, then their own values.
  const std::vector<std::uint8_t> expected = {0, 0, 4, 15, 0, 2, 2, 1, 1, 6, 0, 255, 127, 1, 4, 0, 1, 8, 0, 16, 0,
                                              0, 0x70, 0x11, 1, 0, 4, 0, 1, 0xFF, 0x7F, 4, 5, 0, 0};
  EXPECT_EQ(bytes, expected);
  auto back = decode_reconstruction_data(bytes);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->params, p);
}

std::vector<std::uint8_t> packed(const std::vector<std::uint8_t>& v) {
  std::vector<std::uint8_t> out;
  write_packed_bytes(out, v);
  return out;
}

TEST(ReconstructionData, PackedRuns) {
  EXPECT_EQ(packed({0, 0, 0, 0, 0, 0}), (std::vector<std::uint8_t>{10, 0}));
  EXPECT_EQ(packed({0, 0}), (std::vector<std::uint8_t>{0, 0}));
  // Values below 4 take two bits each, the first in the lowest bits: 1 + 8 + 48 = 57.
  EXPECT_EQ(packed({1, 2, 3}), (std::vector<std::uint8_t>{6, 1 + 4 * 2 + 16 * 3}));
  // Two neighbouring values are stored as the smaller one, 200, and one bit per byte from the
  // lowest bit up.
  EXPECT_EQ(packed({200, 201, 200, 201, 200, 201}), (std::vector<std::uint8_t>{9, 200, 0b101010}));
  // Values too far apart stay as they are behind a leading 0.
  EXPECT_EQ(packed({17, 3, 250}), (std::vector<std::uint8_t>{0, 17, 3, 250}));
  // Every packing round-trips through a record, with and without an offset.
  for (std::uint32_t top : {1u, 2u, 3u, 5u, 15u, 255u}) {
    for (std::size_t n : {3u, 6u, 7u, 100u, 255u, 300u}) {
      std::vector<std::uint8_t> c(n);
      // Values span 0 to top, moved up by 100 when top is small, so that the packing needs an
      // offset. For top 5 and i 0 this is 100 % 6 + 100 = 104. The step 7 shares no factor with
      // the moduli used, so no value is missed when n is large enough.
      for (std::size_t i = 0; i < n; ++i) c[i] = static_cast<std::uint8_t>((i * 7 + 100) % (top + 1) + (top < 16 ? 100 : 0));
      ReconstructionData d{DeftraceParams{}, c};
      auto back = decode_reconstruction_data(encode_reconstruction_data(d));
      ASSERT_TRUE(back.has_value()) << top << " " << n;
      EXPECT_EQ(back->corrections, c);
    }
  }
}

TEST(ReconstructionData, CorrectionLengthPrefix) {
  // An empty record ends in its one-byte length 0, so its size less 1 is where the length prefix
  // starts.
  const std::size_t head = encode_reconstruction_data({DeftraceParams{}, {}}).size() - 1;
  auto prefix = [&](std::size_t n, std::size_t len) {
    std::vector<std::uint8_t> c(n, 77);
    const auto bytes = encode_reconstruction_data({DeftraceParams{}, c});
    return std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(head),
                                     bytes.begin() + static_cast<std::ptrdiff_t>(head + len));
  };
  // Lengths up to 254 take one byte. From 255 on, a 255 leads, then a width code: 6 for one byte,
  // 4 for two (44 + 256 = 300). These codes differ from those of the 32-bit fields.
  EXPECT_EQ(prefix(255, 3), (std::vector<std::uint8_t>{255, 6, 255}));
  EXPECT_EQ(prefix(300, 4), (std::vector<std::uint8_t>{255, 4, 44, 1}));
  EXPECT_EQ(prefix(254, 1), (std::vector<std::uint8_t>{254}));
}

TEST(ReconstructionData, DamagedRecordsAreRefused) {
  DeftraceParams p;
  p.hash_algorithm = {HashAlgorithmTag::Zlib, 0x7FF, 4};
  p.matching_type = {MatchingTypeTag::Lazy, 4, 4};
  const std::vector<std::uint8_t> corrections(40, 3);
  const auto good = encode_reconstruction_data({p, corrections});
  auto extra = good;
  extra.push_back(0);
  auto r = decode_reconstruction_data(extra);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().exit_code, ExitCode::InvalidCompressedWrapper);
  // Cuts the record at each point, the empty record included; no prefix may pass for a whole
  // record.
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_FALSE(decode_reconstruction_data(std::span(good).first(cut)).has_value());
  }
  // A huge corrections length with few bytes behind it is refused before allocation.
  std::vector<std::uint8_t> huge = encode_reconstruction_data({DeftraceParams{}, {}});
  // Removes the length 0 and writes 2^51 - 1 in the eight-byte form. The closing 10, 0 is the
  // packed form of a run of zeros seen above.
  huge.pop_back();
  for (std::uint8_t b : {255, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x07, 0x00, 10, 0}) huge.push_back(b);
  EXPECT_FALSE(decode_reconstruction_data(huge).has_value());
  // Every single-byte change either decodes or is refused, never crashes.
  for (std::size_t i = 0; i < good.size(); ++i) {
    for (std::uint8_t v : {0, 1, 5, 7, 11, 15, 255}) {
      // Starts from a good copy each time, so damage doesn't add up.
      auto bytes = good;
      bytes[i] = v;
      (void)decode_reconstruction_data(bytes);
    }
  }
}

}  // namespace
}  // namespace orvex::deftrace

/*
 * Checks that DEFLATE bytes are read into blocks and plain text, and that writing the blocks gives
 * the same bytes back. parse reads blocks up to the final one and write_all goes the other way, so
 * a test can compare both directions. Input comes from sample streams, from BitBuilder bit by bit,
 * or from plain byte lists. Refused input is told apart by exit code and, in many cases, by the
 * start of the message.
 */
#include <gtest/gtest.h>

#include "deftrace/deflate/deflate_reader.h"
#include "deftrace/deflate/huffman_encoding.h"
#include "test_streams.h"
#include "util/crc32.h"

namespace orvex::deftrace {
namespace {

using test::BitBuilder;

struct Parsed {
  DeflateBlockList blocks;
  PlainText plain;
  std::size_t consumed = 0;
};

// One bit reader, one cursor and one plain text serve the whole stream: a block can end inside a
// byte, and a reference can reach back into the text of earlier blocks. The first error ends the
// loop and the blocks read so far are dropped.
DtResult<Parsed> parse(const std::vector<std::uint8_t>& bytes) {
  Parsed p;
  DeflateBitReader reader;
  ByteCursor cursor{bytes, 0};
  for (;;) {
    auto block = read_deflate_block(reader, cursor, p.plain, 0x20000000);
    if (!block) return block.take_error();
    // Taken before the block is moved into the list, as the moved-from block should not be read
    // again.
    const bool final_block = block->final_block;
    p.blocks.push_back(std::move(*block));
    if (final_block) break;
  }
  p.consumed = cursor.pos;
  return p;
}

// All blocks go through one writer so that each starts at the bit where the one before it ended.
std::vector<std::uint8_t> write_all(const DeflateBlockList& blocks) {
  DeflateBitWriter w;
  for (const auto& b : blocks) {
    auto st = write_deflate_block(w, b);
    EXPECT_TRUE(st.has_value());
  }
  // The last bits may fill only part of a byte; without the flush they would be missing from
  // output.
  bit_writer_flush_bytes(w);
  return w.output;
}

TEST(DeflateReader, RealStreamsParseAndWriteBackBitForBit) {
  for (const auto& s : test::test_streams()) {
    SCOPED_TRACE(s.name);
    auto p = parse(s.deflate);
    ASSERT_TRUE(p.has_value()) << deftrace_error_debug(p.error());
    const bool gzip = s.name.ends_with(".gz");
    // gzip keeps its 8-byte trailer after the stream; the others end with it.
    EXPECT_EQ(p->consumed + (gzip ? 8 : 0), s.deflate.size());
    const auto again = write_all(p->blocks);
    EXPECT_TRUE(std::equal(again.begin(), again.end(), s.deflate.begin()) && again.size() == p->consumed);
    if (gzip) {
      const std::size_t t = p->consumed;
      // The trailer starts with the CRC-32 of the plain text, lowest byte first. The top byte is
      // widened to unsigned before the shift, because as a signed int a shift by 24 could run into
      // the sign bit.
      const std::uint32_t crc = s.deflate[t] | (s.deflate[t + 1] << 8) | (s.deflate[t + 2] << 16) |
                                (std::uint32_t(s.deflate[t + 3]) << 24);
      EXPECT_EQ(crc32_update(0, p->plain.data), crc);
    }
  }
}

// A dynamic header builder: literal/length lengths and distance lengths are sent
// as plain code-0 entries under a code-length code where every symbol 0..15 has
// length 4 (16 symbols: complete) unless the test gives its own.
struct DynamicCodes {
  std::vector<std::uint8_t> lit;   // hlit lengths
  std::vector<std::uint8_t> dist;  // hdist lengths
};

void put_dynamic_header(BitBuilder& b, const DynamicCodes& codes) {
  // The header stores the counts less their minimum: 286 literal/length lengths are sent as 29,
  // one distance length as 0. Fewer than 257 lengths or an empty dist would wrap the subtraction.
  b.bits(codes.lit.size() - 257, 5);
  b.bits(codes.dist.size() - 1, 5);
  b.bits(19 - 4, 4);
  // Symbols 0..15 length 4, 16..18 length 0: in transmission order.
  for (std::uint8_t sym : {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15}) b.bits(sym < 16 ? 4 : 0, 3);
  // With sixteen symbols of four bits each, the canonical code of symbol l is the number l itself,
  // so length 8 is sent as 1000. Lengths must stay within 0..15.
  for (std::uint8_t l : codes.lit) b.code(l, 4);
  for (std::uint8_t l : codes.dist) b.code(l, 4);
}

// A complete literal/length code over 286 symbols: 226 of length 8 and 60 of length 9.
std::vector<std::uint8_t> complete_lit_lengths() {
  // Complete means the code space is used up exactly: 226/256 + 60/512 = 226/256 + 30/256 = 1.
  std::vector<std::uint8_t> l(286, 8);
  for (int i = 226; i < 286; ++i) l[i] = 9;
  return l;
}

TEST(DeflateReader, SingleDistanceCodeIsRejected) {
  BitBuilder b;
  b.bits(1, 1);
  b.bits(2, 2);
  // One distance code of length 1 uses half of its code space. The literal/length code is
  // complete, so the refusal can come only from the distance side.
  put_dynamic_header(b, {complete_lit_lengths(), {1}});
  auto p = parse(b.finish());
  ASSERT_FALSE(p.has_value());
  EXPECT_EQ(p.error().exit_code, ExitCode::InvalidDeflate);
  // More text follows " at ", so only the beginning is compared.
  EXPECT_TRUE(p.error().message.starts_with("Invalid Huffman code lengths\n at "));
}

TEST(DeflateReader, ExpandRleCodeLengths) {
  const std::vector<CodeLengthEntry> seq = {{0, 8}, {17, 3}, {16, 3}};
  EXPECT_EQ(expand_rle_code_lengths(seq), (std::vector<std::uint8_t>{8, 0, 0, 0, 8, 8, 8}));
  const std::vector<CodeLengthEntry> first16 = {{16, 3}, {0, 2}};
  EXPECT_EQ(expand_rle_code_lengths(first16), (std::vector<std::uint8_t>{0, 0, 0, 2}));
}

// Builds one final fixed-Huffman block: the literals, one reference, end of block. No extra bits
// are written for the distance, so a valid dsym has to be 0 to 3, which stand for distances 1 to
// 4.
std::vector<std::uint8_t> fixed_stream_with_reference(std::uint32_t lsym, std::uint32_t extra, std::uint32_t nextra,
                                                      std::uint32_t dsym, std::uint32_t literals) {
  BitBuilder b;
  b.bits(1, 1);
  b.bits(1, 2);
  for (std::uint32_t i = 0; i < literals; ++i) test::fixed_symbol(b, 'a');
  test::fixed_symbol(b, lsym);
  b.bits(extra, nextra);
  test::fixed_distance(b, dsym);
  test::fixed_symbol(b, 256);
  return b.finish();
}

TEST(DeflateReader, LengthCodesAndDistances) {
  struct Case {
    const char* what;
    std::uint32_t lsym, extra, nextra, dsym, literals;
    bool ok;
    const char* message;
  };
  // Symbol 284 starts at length 227, so extra 31 also gives 258. A token keeps the length and not
  // the symbol, so that second spelling could not be written back bit for bit. Distance symbol 1
  // means distance 2, which one literal cannot serve and two can. Symbols 286 and 30 have fixed
  // codes but no meaning in the format.
  const Case cases[] = {
      {"258 as symbol 285", 285, 0, 0, 0, 1, true, ""},
      {"258 as symbol 284 with extra 31", 284, 31, 5, 0, 1, false, "Non-standard 258 length code"},
      {"distance symbol 30", 257, 0, 0, 30, 1, false, "Invalid distance code"},
      {"distance beyond the text", 257, 0, 0, 1, 1, false, "Invalid distance in reference"},
      {"distance equal to the text", 257, 0, 0, 1, 2, true, ""},
      {"length symbol 286", 286, 0, 0, 0, 1, false, "Invalid length code"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto p = parse(fixed_stream_with_reference(c.lsym, c.extra, c.nextra, c.dsym, c.literals));
    EXPECT_EQ(p.has_value(), c.ok);
    // EXPECT_EQ does not stop the test, so the second condition keeps error() from being called on
    // a parse that succeeded.
    if (!c.ok && !p.has_value()) {
      EXPECT_EQ(p.error().exit_code, ExitCode::InvalidDeflate);
      EXPECT_TRUE(p.error().message.starts_with(c.message));
    }
  }
}

TEST(DeflateReader, PaddingAndStoredBlocks) {
  {
    // An empty final fixed block: 3 header bits, 7 bits of end of block, zero padding.
    BitBuilder b;
    b.bits(1, 1);
    b.bits(1, 2);
    test::fixed_symbol(b, 256);
    auto bytes = b.finish();
    auto p = parse(bytes);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->consumed, bytes.size());
    // The block takes 10 bits, leaving the upper six of the second byte as padding; 0x80 sets the
    // last of them.
    bytes.back() |= 0x80;
    auto bad = parse(bytes);
    ASSERT_FALSE(bad.has_value());
    EXPECT_EQ(bad.error().exit_code, ExitCode::NonZeroPadding);
    EXPECT_TRUE(bad.error().message.starts_with("nonzero padding found at end of stream"));
    // The debug form shows the message's newline as a backslash and an n.
    EXPECT_TRUE(deftrace_error_debug(bad.error()).starts_with("DeftraceErrorInternal { exit_code: NonZeroPadding, "
                                                             "message: \"nonzero padding found at end of stream\\n at "));
  }
  {
    // 0x01 is the final bit, block type 0 and five zero padding bits; then come the length 0 and
    // its complement 0xFFFF, lowest byte first.
    const std::vector<std::uint8_t> empty_stored = {0x01, 0x00, 0x00, 0xFF, 0xFF};
    auto p = parse(empty_stored);
    ASSERT_TRUE(p.has_value());
    EXPECT_TRUE(p->blocks[0].stored.empty());
    EXPECT_EQ(write_all(p->blocks), empty_stored);
    // A length of 1 needs the complement 0xFFFE, but 0xFFFF is given.
    const std::vector<std::uint8_t> mismatch = {0x01, 0x01, 0x00, 0xFF, 0xFF, 0x41};
    auto m = parse(mismatch);
    ASSERT_FALSE(m.has_value());
    EXPECT_TRUE(m.error().message.starts_with("Block length mismatch"));
    // 0x09 also sets bit 3, the first padding bit after the three header bits. The length pair is
    // correct, so padding is the one cause.
    const std::vector<std::uint8_t> padded = {0x09, 0x00, 0x00, 0xFF, 0xFF};
    auto pad = parse(padded);
    ASSERT_FALSE(pad.has_value());
    EXPECT_EQ(pad.error().exit_code, ExitCode::NonZeroPadding);
  }
}

TEST(DeflateReader, InputEndingInsideHeaderIsShortRead) {
  const auto& s = test::test_stream("zlib-text-l6.deflate");
  // The cuts fall before the first byte, near the start, in the middle and one byte before the
  // end; each has to be reported as missing input and not as bad data.
  for (std::size_t cut : {std::size_t{0}, std::size_t{1}, std::size_t{20}, s.deflate.size() / 2, s.deflate.size() - 1}) {
    std::vector<std::uint8_t> part(s.deflate.begin(), s.deflate.begin() + static_cast<std::ptrdiff_t>(cut));
    auto p = parse(part);
    ASSERT_FALSE(p.has_value());
    EXPECT_EQ(p.error().exit_code, ExitCode::ShortRead);
    EXPECT_TRUE(p.error().message.starts_with("failed to fill whole buffer"));
  }
}

TEST(DeflateReader, PlainTextLimit) {
  const auto& s = test::test_stream("zlib-text-l6.deflate");
  PlainText plain;
  DeflateBitReader reader;
  ByteCursor cursor{s.deflate, 0};
  auto block = read_deflate_block(reader, cursor, plain, 1000);
  ASSERT_FALSE(block.has_value());
  EXPECT_EQ(block.error().exit_code, ExitCode::PlainTextLimit);
  // The limit may be overshot by about one token: a reference adds up to 258 bytes, and the bound
  // allows one byte more.
  EXPECT_LE(plain.data.size(), 1000u + 258u + 1u);
}

TEST(DeflateReader, RandomBytesNeverCrash) {
  std::uint32_t state = 99;
  for (int round = 0; round < 300; ++round) {
    std::vector<std::uint8_t> bytes(1 + round % 97);
    for (auto& b : bytes) {
      state = state * 1664525u + 1013904223u;
      // The top byte is used because the low bits of such a generator repeat after a short period.
      b = static_cast<std::uint8_t>(state >> 24);
    }
    auto p = parse(bytes);
    (void)p;
  }
  // Damaging a real stream byte by byte.
  const auto& s = test::test_stream("zlib-mixed-l6.deflate");
  for (std::size_t i = 0; i < s.deflate.size(); i += 37) {
    auto bytes = s.deflate;
    // The step 37 is odd, so the flipped bit changes from one damaged byte to the next: offsets 0,
    // 37, 74 and 111 flip bits 0, 5, 2 and 7.
    bytes[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
    auto p = parse(bytes);
    (void)p;
  }
}

TEST(DeflateWriter, HandMadeBlocks) {
  // Two non-final fixed blocks and a final one share byte boundaries.
  DeflateBlockList blocks(3);
  for (auto& b : blocks) {
    b.kind = DeflateBlockKind::FixedHuffman;
    b.tokens = {DeflateToken::make_literal('x')};
  }
  blocks[2].final_block = true;
  // Distance 1 and length 255 + 3 = 258, since the stored length is less 3; it repeats the last x.
  blocks[2].tokens.push_back(DeflateToken::make_reference({1, 255}));
  const auto bytes = write_all(blocks);
  auto p = parse(bytes);
  ASSERT_TRUE(p.has_value());
  EXPECT_EQ(p->blocks, blocks);
  EXPECT_EQ(p->plain.data.size(), 3u + 258u);
  // Three blocks of 3 + 8 + 7 bits, plus 8 + 5 bits for the reference: 67 bits, no
  // padding between the blocks.
  EXPECT_EQ(bytes.size(), 9u);
}

TEST(DeflateWriter, RefusesImpossibleHeaders) {
  DeflateBlock b;
  b.kind = DeflateBlockKind::DynamicHuffman;
  b.final_block = true;
  // 300 - 257 = 43 does not fit the five bits of the header field.
  b.header.hlit = 300;
  b.header.hdist = 1;
  b.header.hclen = 19;
  DeflateBitWriter w;
  auto st = write_deflate_block(w, b);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().exit_code, ExitCode::EncodeBlock);
  b.header.hlit = 257;
  // The count is valid now, so the entry is at fault: code-length symbols end at 18.
  b.header.code_lengths = {{19, 3}};
  EXPECT_FALSE(write_deflate_block(w, b).has_value());
  // A plain length entry may hold at most 15.
  b.header.code_lengths = {{0, 40}};
  EXPECT_FALSE(write_deflate_block(w, b).has_value());
}

}  // namespace
}  // namespace orvex::deftrace

namespace orvex::deftrace {
namespace {

TEST(DeflateReader, StoredBlocksRespectThePlainTextLimit) {
  // Ten stored blocks of 1000 bytes against a limit of 3000 bytes.
  std::vector<std::uint8_t> bytes;
  for (int i = 0; i < 10; ++i) {
    // 0xE8 0x03 is 1000 with the lowest byte first, and 0x17 0xFC is its complement 0xFC17. The
    // tenth block alone carries the final bit.
    bytes.insert(bytes.end(), {static_cast<std::uint8_t>(i == 9 ? 1 : 0), 0xE8, 0x03, 0x17, 0xFC});
    bytes.insert(bytes.end(), 1000, static_cast<std::uint8_t>('a' + i));
  }
  PlainText plain;
  DeflateBitReader reader;
  ByteCursor cursor{bytes, 0};
  for (int i = 0; i < 10; ++i) {
    auto b = read_deflate_block(reader, cursor, plain, 3000);
    if (!b) {
      EXPECT_EQ(b.error().exit_code, ExitCode::PlainTextLimit);
      // Three blocks make exactly 3000 bytes and a fourth would make 4000, so the refusal has to
      // come before the fourth is added in full.
      EXPECT_LE(plain.data.size(), 3258u);
      return;
    }
  }
  FAIL() << "the limit was not applied to stored blocks";
}

}  // namespace
}  // namespace orvex::deftrace

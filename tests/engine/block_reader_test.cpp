/*
 * Checks how the frame and block readers decode good, damaged and cut streams, down to the exact
 * error kind and message. Most tests assemble a stream by hand or with the block writer: a tag and
 * its parameters, length-prefixed frames, a zero-length frame that closes the block, and a zero
 * tag that closes the stream. The bytes are then read back through a reader over a span, often in
 * small pieces. Later tests compare sequential reading with decoding ahead, which must look the
 * same to a caller.
 */
#include <gtest/gtest.h>

#include <set>

#include "engine/engine.h"
#include "test_support.h"
#include "util/bytes.h"

namespace orvex {
namespace {

using test::Bytes;

// Builds the eight-byte block header by hand, so that a test can also write parameters that are
// out of range: tag 2, the dictionary size in little-endian order, then lc, lp and pb.
Bytes lzma2_header(std::uint32_t dict, std::uint8_t lc, std::uint8_t lp, std::uint8_t pb) {
  Bytes h{0x02};
  append_le32(h, dict);
  h.push_back(lc);
  h.push_back(lp);
  h.push_back(pb);
  return h;
}

// The PPMd header is seven bytes: tag 3, the order, the memory size in little-endian order and a
// reserved byte that must be zero.
Bytes ppmd_header(std::uint8_t order, std::uint32_t memory, std::uint8_t reserved) {
  Bytes h{0x03, order};
  append_le32(h, memory);
  h.push_back(reserved);
  return h;
}

// The limit is inclusive: a frame of exactly 1 MiB (1048576 bytes) is read, and one byte more is
// refused as damage. The payload is really present in both cases, so the failure comes from the
// length and not from missing data.
TEST(FrameReader, FrameLengthLimit) {
  for (std::uint32_t len : {1048576u, 1048577u}) {
    Bytes s;
    append_le32(s, len);
    s.resize(s.size() + len, 0xAB);
    append_le32(s, 0);
    FrameReader fr(std::make_unique<SpanSource>(ByteSpan(s)));
    // The buffer is larger than either frame, so read_full goes on past the payload and meets the
    // zero-length frame. Without that extra room ended() might not be set yet.
    Bytes buf(1 << 21);
    auto got = read_full(fr, buf);
    if (len == 1048576) {
      ASSERT_TRUE(got);
      EXPECT_EQ(*got, 1048576u);
      EXPECT_TRUE(fr.ended());
    } else {
      ASSERT_FALSE(got);
      EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData);
      EXPECT_EQ(got.error().message, "compressed block frame is too large (damaged archive)");
    }
  }
}

TEST(FrameReader, TruncatedFrame) {
  Bytes s;
  // The frame announces 100 bytes but only 50 follow, so the source runs dry inside the payload.
  append_le32(s, 100);
  s.resize(s.size() + 50, 1);
  FrameReader fr(std::make_unique<SpanSource>(ByteSpan(s)));
  Bytes buf(200);
  auto got = read_full(fr, buf);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, IoErrorKind::UnexpectedEof);
  EXPECT_EQ(got.error().message, "archive is truncated");
}

// Each limit is tried on both sides. The accepted headers have lc + lp of at most 4, pb of at most
// 4 and a dictionary from 4096 bytes to 3 << 29 (1.5 GiB). For example, lc 3 with lp 2 fails
// because the sum is 5, although each value alone would pass.
TEST(BlockReader, Lzma2ParameterBounds) {
  struct Case {
    std::uint32_t dict;
    std::uint8_t lc, lp, pb;
    bool ok;
  } cases[] = {
      {1 << 20, 3, 0, 2, true},   {1 << 20, 4, 0, 4, true},   {1 << 20, 3, 2, 2, false},
      {1 << 20, 0, 4, 0, true},   {1 << 20, 5, 0, 0, false},  {1 << 20, 0, 5, 0, false},
      {1 << 20, 3, 0, 5, false},  {4095, 3, 0, 2, false},     {4096, 3, 0, 2, true},
      {3u << 29, 3, 0, 2, true},  {(3u << 29) + 1, 3, 0, 2, false}, {0xFFFFFFFF, 3, 0, 2, false},
  };
  for (const auto& c : cases) {
    // An empty LZMA2 stream (the end marker alone) fits every accepted header.
    Bytes s = lzma2_header(c.dict, c.lc, c.lp, c.pb);
    test::append_frame(s, test::raw_lzma2({}));
    // An empty frame is just a zero length, which closes the block; the zero byte after it is the
    // end tag. Both are needed, or an accepted header would still fail as a truncated stream.
    test::append_frame(s, {});
    s.push_back(0);
    auto r = test::read_all(s);
    if (c.ok) {
      EXPECT_TRUE(r.ok) << c.dict << " " << int(c.lc) << int(c.lp) << int(c.pb) << ": " << r.error.text();
    } else {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error.kind, IoErrorKind::InvalidData);
      EXPECT_EQ(r.error.message, "invalid LZMA2 parameters (damaged archive)");
    }
  }
}

// Accepted headers have an order from 2 to 16, memory from 65536 bytes to 1 GiB and a zero
// reserved byte. Each rejected row breaks just one of these rules, so a failure points to the rule
// concerned.
TEST(BlockReader, PpmdParameterBounds) {
  struct Case {
    std::uint8_t order;
    std::uint32_t memory;
    std::uint8_t reserved;
    bool ok;
  } cases[] = {
      {8, 16u << 20, 0, true},  {1, 16u << 20, 0, false}, {17, 16u << 20, 0, false},
      {16, 1u << 30, 0, true},  {2, 65536, 0, true},      {8, 65535, 0, false},
      {8, (1u << 30) + 1, 0, false}, {8, 16u << 20, 1, false},
  };
  for (const auto& c : cases) {
    Bytes s = ppmd_header(c.order, c.memory, c.reserved);
    test::append_frame(s, {0, 0, 0, 0, 0, 0, 0, 0});
    test::append_frame(s, {});
    s.push_back(0);
    auto r = test::read_all(s);
    if (c.ok) {
      // The header is accepted; what follows is the codec's business.
      EXPECT_TRUE(r.ok || r.error.message != "invalid PPMd parameters (damaged archive)");
    } else {
      ASSERT_FALSE(r.ok);
      EXPECT_EQ(r.error.kind, IoErrorKind::InvalidData);
      EXPECT_EQ(r.error.message, "invalid PPMd parameters (damaged archive)");
    }
  }
}

// The error about the tag is reported once. After it the reader has no valid position in the
// stream, so a second read must give the bad-state error and not try to parse the bytes that
// follow the tag.
TEST(BlockReader, UnknownTagBreaksTheReader) {
  Bytes s{0x04, 0, 0, 0, 0};
  BlockReader reader(std::make_unique<SpanSource>(ByteSpan(s)));
  Bytes buf(16);
  auto got = reader.read(buf);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().kind, IoErrorKind::InvalidData);
  EXPECT_EQ(got.error().message, "unknown compression engine (archive made by a newer orvex?)");
  got = reader.read(buf);
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "block reader in a bad state");
}

TEST(BlockReader, ByteAfterLzma2End) {
  Bytes data = test::text_bytes(50000, 9);
  Bytes raw = test::raw_lzma2(data);
  // Inside the frame the decoder fetched, and in a frame of its own after it.
  for (bool own_frame : {false, true}) {
    Bytes s = lzma2_header(1 << 20, 3, 0, 2);
    if (own_frame) {
      test::append_frame(s, raw);
      test::append_frame(s, {0x55});
    } else {
      Bytes payload = raw;
      payload.push_back(0x55);
      test::append_frame(s, payload);
    }
    test::append_frame(s, {});
    s.push_back(0);
    auto r = test::read_all(s);
    ASSERT_FALSE(r.ok);
    EXPECT_EQ(r.error.kind, IoErrorKind::InvalidData);
    EXPECT_EQ(r.error.message, "unexpected data after the end of a compressed block");
    // The error must not swallow good output: all the decoded data has been handed out before the
    // extra byte is reported.
    EXPECT_EQ(r.data, data);
  }
}

TEST(BlockReader, TruncatedLzma2IsPrematureEof) {
  Bytes data = test::random_bytes(30000, 10);
  Bytes raw = test::raw_lzma2(data);
  // The LZMA2 data is halved before it is framed, so the frames and end tag are intact and only
  // the codec can notice the loss. That is why the message differs from the one for a truncated
  // archive.
  raw.resize(raw.size() / 2);
  Bytes s = lzma2_header(1 << 20, 3, 0, 2);
  test::append_frame(s, raw);
  test::append_frame(s, {});
  s.push_back(0);
  auto r = test::read_all(s);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.kind, IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error.message, "premature eof");
}

// A block's payload may hold several Zstandard frames back to back, and the decoder has to go on
// with the second when the first ends. Reading in pieces of 1000 bytes puts many read calls on
// both sides of the join.
TEST(BlockReader, TwoZstdFramesInOneBlock) {
  Bytes a = test::text_bytes(70000, 11), b = test::random_bytes(5000, 12);
  Bytes payload = test::zstd_frame(a);
  Bytes fb = test::zstd_frame(b);
  payload.insert(payload.end(), fb.begin(), fb.end());
  Bytes s{0x01};
  test::append_frame(s, payload);
  test::append_frame(s, {});
  s.push_back(0);
  auto r = test::read_all(s, 1000);
  ASSERT_TRUE(r.ok) << r.error.text();
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(r.data, both);
}

TEST(BlockReader, ZstdFrameCutByTheBlockEnd) {
  Bytes payload = test::zstd_frame(test::random_bytes(20000, 13));
  // Only the compressed data loses its last ten bytes; the framing around it stays whole, so the
  // block ends while the Zstandard frame is still open.
  payload.resize(payload.size() - 10);
  Bytes s{0x01};
  test::append_frame(s, payload);
  test::append_frame(s, {});
  s.push_back(0);
  auto r = test::read_all(s);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.kind, IoErrorKind::UnexpectedEof);
  EXPECT_EQ(r.error.message, "incomplete frame");
}

// A read result of 0 means the end of the stream, so the reader may not return 0 for an empty
// block. One read has to pass over the first block and deliver the 1000 bytes of the second, which
// leaves the block count at 2.
TEST(BlockReader, EmptyBlockRunsOnIntoTheNext) {
  Bytes b = test::text_bytes(1000, 14);
  Bytes s = test::write_blocks({{EngineSpec::lzma2(1 << 20, 3, 0, 2), {}}, {EngineSpec::zstd(3), b}});
  BlockReader reader(std::make_unique<SpanSource>(ByteSpan(s)));
  Bytes buf(4096);
  auto got = reader.read(buf);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, b.size());
  EXPECT_EQ(reader.block_count(), 2u);
  // A Zstandard block header is only the tag, so the level used for writing is not stored. The
  // reader reports level 19 for every such block, here for one written with level 3.
  EXPECT_EQ(reader.spec(), EngineSpec::zstd(19));
  // Reading on after the end is allowed and keeps returning 0.
  for (int i = 0; i < 3; ++i) {
    got = reader.read(buf);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0u);
  }
  EXPECT_TRUE(reader.finished());
}

TEST(BlockReader, ReportsTheSpecOfEachBlock) {
  Bytes s = test::write_blocks({{EngineSpec::lzma2(8 << 20, 3, 0, 2), test::text_bytes(100, 1)},
                                {EngineSpec::zstd(7), test::text_bytes(100, 2)}});
  BlockReader reader(std::make_unique<SpanSource>(ByteSpan(s)));
  EXPECT_EQ(reader.spec(), std::nullopt);
  EXPECT_EQ(reader.block_count(), 0u);
  Bytes buf(100);
  // The buffer is exactly one block long. Having handed out its last byte, the reader must still
  // report that block; the count and spec move on only with the next read.
  ASSERT_TRUE(read_exact(reader, buf));
  EXPECT_EQ(reader.spec(), EngineSpec::lzma2(8 << 20, 3, 0, 2));
  EXPECT_EQ(reader.block_count(), 1u);
  ASSERT_TRUE(read_exact(reader, buf));
  EXPECT_EQ(reader.spec(), EngineSpec::zstd(19));
  EXPECT_EQ(reader.block_count(), 2u);
}

TEST(BlockReader, MissingEndTag) {
  Bytes s = test::write_blocks({{EngineSpec::zstd(3), test::text_bytes(100, 1)}});
  // The last byte is the zero end tag. Without it the stream stops where a tag is due, and this
  // must count as truncation and not as a normal end.
  s.pop_back();
  auto r = test::read_all(s);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.kind, IoErrorKind::UnexpectedEof);
}

// Every truncation and many single-byte changes of a real stream give one of
// the reader's errors (or, for a change the codecs cannot see, other data),
// never a crash or a hang.
TEST(BlockReader, DamagedStreamsFailCleanly) {
  Bytes text = test::read_file("/usr/share/common-licenses/GPL-2");
  Bytes bin = test::random_bytes(3000, 15);
  Bytes good = test::write_blocks({{EngineSpec::lzma2(1 << 20, 3, 0, 2), bin},
                                   {EngineSpec::zstd(3), text},
                                   {EngineSpec::lzma2(1 << 20, 4, 0, 0), text}});
  // These are the messages that the readers and the LZMA codec may give. Any other message must
  // have the kind Other, so a new reader error has to be added here.
  const std::set<std::string> known = {
      "unknown compression engine (archive made by a newer orvex?)",
      "invalid LZMA2 parameters (damaged archive)",
      "invalid PPMd parameters (damaged archive)",
      "compressed block frame is too large (damaged archive)",
      "archive is truncated",
      "unexpected data after the end of a compressed block",
      "incomplete frame",
      "premature eof",
      "corrupt xz stream",
      "lzma data error",
      "invalid options",
      "failed to fill whole buffer",
  };
  // Reads the same bytes in the default mode and in sequential mode and expects the same outcome.
  // The data is compared only when both succeed, since the amount delivered before an error may
  // differ.
  auto check = [&](const Bytes& s) {
    auto r = test::read_all(s, 3000);
    // Decoding ahead on threads changes nothing that a caller sees.
    auto seq = test::read_all(s, 3000, BlockReader::ReadMode::Sequential);
    // (How much decoded data comes before an error depends on the read sizes.)
    EXPECT_EQ(r.ok, seq.ok);
    if (r.ok && seq.ok) {
      EXPECT_EQ(r.data, seq.data);
    }
    EXPECT_EQ(r.error.message, seq.error.message);
    EXPECT_EQ(r.error.kind, seq.error.kind);
    if (!r.ok && !known.count(r.error.message)) {
      // zstd reports its own error names (kind Other).
      EXPECT_EQ(r.error.kind, IoErrorKind::Other) << r.error.message;
    }
  };
  // No proper prefix of the stream may succeed, not even the empty one at cut 0, because the end
  // tag is its last byte.
  for (std::size_t cut = 0; cut < good.size(); cut += 211) {
    Bytes s(good.begin(), good.begin() + std::ptrdiff_t(cut));
    auto r = test::read_all(s, 3000);
    EXPECT_FALSE(r.ok) << cut;
    check(s);
  }
  auto r = test::read_all(good, 777);
  ASSERT_TRUE(r.ok);
  // Each chosen byte is changed in three ways: its lowest bit, its highest bit and all bits. No
  // result is required here, since some changes leave a readable stream; both modes only have to
  // agree.
  for (std::size_t at = 0; at < good.size(); at += 101) {
    for (std::uint8_t x : {0x01, 0x80, 0xFF}) {
      Bytes s = good;
      s[at] ^= x;
      check(s);
    }
  }
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

TEST(PpmdBlocks, RoundTripAndDamage) {
  Bytes text = test::read_file("/usr/share/common-licenses/GPL-3");
  const EngineSpec spec = EngineSpec::ppmd(8, 16u << 20);
  Bytes s = test::write_blocks({{spec, text}, {EngineSpec::ppmd(2, 65536), test::text_bytes(200000, 3)}});
  // The stream starts directly with the first block's seven-byte header.
  EXPECT_EQ(Bytes(s.begin(), s.begin() + 7), block_header_bytes(spec));
  for (std::size_t piece : {1, 1000, 1 << 20}) {
    auto r = test::read_all(s, piece);
    ASSERT_TRUE(r.ok) << r.error.text();
    ASSERT_GE(r.data.size(), text.size());
    EXPECT_TRUE(std::equal(text.begin(), text.end(), r.data.begin()));
    EXPECT_EQ(r.data.size(), text.size() + 200000);
  }
  EXPECT_LT(test::write_blocks({{spec, text}}).size(), text.size() / 3);
  // Empty PPMd block: end mark and flush in one short frame.
  Bytes e = test::write_blocks({{spec, {}}});
  // The first frame length sits at offset 7, after the header. Taking away the header (7), that
  // length (4), the closing zero frame (4) and the end tag (1) leaves the payload, so equality
  // proves there is just one data frame.
  EXPECT_EQ(load_le32(&e[7]), e.size() - 7 - 4 - 4 - 1);
  auto r = test::read_all(e);
  EXPECT_TRUE(r.ok && r.data.empty()) << r.error.text();
  // A byte after the flush is data after the end.
  Bytes one = test::write_blocks({{spec, text}});
  std::uint32_t len = load_le32(&one[7]);
  ASSERT_LT(len, 262144u);
  // The payload starts at 11, after the header and the length, so the new byte lands directly
  // behind it. The length has to grow by one as well, or the reader would take 0x42 as the start
  // of the next frame length.
  one.insert(one.begin() + 11 + len, 0x42);
  store_le32(&one[7], len + 1);
  r = test::read_all(one);
  ASSERT_FALSE(r.ok);
  EXPECT_EQ(r.error.message, "unexpected data after the end of a compressed block");
}

TEST(PpmdBlocks, DamagedStreamsFailCleanly) {
  Bytes text = test::read_file("/usr/share/common-licenses/BSD");
  Bytes good = test::write_blocks({{EngineSpec::ppmd(6, 1u << 20), text}});
  // Starting at 8 leaves the seven-byte header unchanged, so the damage goes to the framing and
  // the payload and not to the parameter check.
  for (std::size_t at = 8; at < good.size(); at += 7) {
    for (std::uint8_t x : {0x01, 0xFF}) {
      Bytes s = good;
      s[at] ^= x;
      auto r = test::read_all(s, 4096);
      (void)r;  // any outcome but a crash or a hang; the CRC catches silent changes
    }
  }
  for (std::size_t cut = 0; cut < good.size(); cut += 13) {
    auto r = test::read_all(Bytes(good.begin(), good.begin() + std::ptrdiff_t(cut)));
    EXPECT_FALSE(r.ok) << cut;
  }
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// Both read modes over the same streams: blocks in order, spec and count per
// block, the state after a failed block start, and dropping a reader early.
TEST(BlockReaderModes, AgreeBlockByBlock) {
  Bytes a = test::text_bytes(3 << 20, 21), b = test::random_bytes(1 << 20, 22), c = test::text_bytes(5000, 23);
  Bytes s = test::write_blocks({{EngineSpec::lzma2(4 << 20, 3, 0, 2), a},
                                {EngineSpec::ppmd(8, 16u << 20), c},
                                {EngineSpec::zstd(3), b},
                                {EngineSpec::lzma2(1 << 20, 4, 0, 0), {}},
                                {EngineSpec::ppmd(3, 1u << 20), c}});
  for (auto mode : {BlockReader::ReadMode::Sequential, BlockReader::ReadMode::DecodeAhead}) {
    BlockReader reader(std::make_unique<SpanSource>(ByteSpan(s)), mode);
    // Reads exactly one block's worth of data and then checks the count and spec, which must still
    // belong to that block even when later ones are already being decoded. The calls depend on
    // each other, as every one continues where the last stopped.
    auto expect_block = [&](const Bytes& want, std::uint32_t count, EngineSpec spec) {
      Bytes got(want.size());
      ASSERT_TRUE(read_exact(reader, got));
      EXPECT_EQ(got, want);
      EXPECT_EQ(reader.block_count(), count);
      EXPECT_EQ(reader.spec(), spec);
    };
    expect_block(a, 1, EngineSpec::lzma2(4 << 20, 3, 0, 2));
    expect_block(c, 2, EngineSpec::ppmd(8, 16u << 20));
    expect_block(b, 3, EngineSpec::zstd(19));
    // The count jumps from 3 to 5 because the empty fourth block yields no data but is still
    // counted.
    expect_block(c, 5, EngineSpec::ppmd(3, 1u << 20));
    Bytes one(1);
    auto got = reader.read(one);
    ASSERT_TRUE(got);
    EXPECT_EQ(*got, 0u);
    EXPECT_TRUE(reader.finished());
  }
  // Bad tag after a good block: the good block's data, then the error, then bad state.
  Bytes bad = test::write_blocks({{EngineSpec::zstd(3), c}});
  // The last byte was the end tag, so the reader now finds an unknown tag where it expects the end
  // or another block.
  bad.back() = 0x07;
  for (auto mode : {BlockReader::ReadMode::Sequential, BlockReader::ReadMode::DecodeAhead}) {
    BlockReader reader(std::make_unique<SpanSource>(ByteSpan(bad)), mode);
    Bytes got(c.size());
    ASSERT_TRUE(read_exact(reader, got));
    Bytes more(10);
    auto r = reader.read(more);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "unknown compression engine (archive made by a newer orvex?)");
    r = reader.read(more);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "block reader in a bad state");
  }
  // Dropped after a few bytes, with blocks still being decoded.
  for (int i = 0; i < 5; ++i) {
    // The reader is destroyed at the end of each pass with most of the stream unread, so its
    // destructor has to cope with unfinished decoding. The span only refers to s, which therefore
    // has to outlive the reader.
    BlockReader reader(std::make_unique<SpanSource>(ByteSpan(s)));
    Bytes got(1000);
    ASSERT_TRUE(read_exact(reader, got));
  }
}

}  // namespace
}  // namespace orvex

/*
 * Pins the byte layout of the filter header and of the chunked stream behind it, and checks which
 * values the readers refuse. The header tests fill the parameters from a MediaInfo or field by
 * field and decode them against a file size, since the verdict depends on both. The framing tests
 * write through a ChunkWriter into memory, split the result by its length fields and read it back
 * with a ChunkReader. A writer needs finish() after its last write, because that adds the zero
 * length by which a reader recognizes the end.
 */
#include "media_test_util.h"

namespace orvex::test {
namespace {

// Splits a framed stream into its chunk lengths (the last one is the 0).
std::vector<std::uint32_t> chunk_lengths(const Bytes& framed) {
  std::vector<std::uint32_t> out;
  std::size_t pos = 0;
  // Fewer than four bytes cannot hold a length, so the walk stops there even if no zero was seen.
  while (pos + 4 <= framed.size()) {
    std::uint32_t n = load_le32(&framed[pos]);
    out.push_back(n);
    pos += 4 + n;
    if (n == 0) break;
  }
  // Fails both for bytes behind the closing zero and for a last chunk that claims more than is
  // there.
  EXPECT_EQ(pos, framed.size());
  return out;
}

TEST(FilterHeader, ParamsRoundTrip) {
  MediaInfo a;
  a.kind = MediaKind::Audio;
  a.data_offset = 44;
  a.frames = 250000;
  a.channels = 2;
  a.bits = 8;
  a.big_endian = true;
  a.is_signed = true;
  auto p = encode_filter_params(a);
  // 8 bytes of data offset, 8 of frame count and one each for channels, bits and flags.
  ASSERT_EQ(p.size(), 19u);
  // Both flags are set, one bit each. Which bit belongs to which flag shows only in the decoding
  // below.
  EXPECT_EQ(p[18], 3);
  FilterHeader h = make_media_filter_header(a, AUDIO_METHOD_SHUFFLE);
  EXPECT_EQ(h.filter_id, 1);
  Bytes enc = encode_filter_header(h);
  ASSERT_EQ(enc.size(), 22u);
  SpanSource src(enc);
  auto back = read_filter_header(src);
  ASSERT_TRUE(back.has_value());
  // 250,000 frames of two 8-bit channels take 500,000 bytes, so this size fits with nothing to
  // spare.
  auto ap = decode_audio_params(*back, 44 + 500000);
  ASSERT_TRUE(ap.has_value());
  EXPECT_EQ(ap->frames, 250000u);
  EXPECT_TRUE(ap->big_endian);
  EXPECT_TRUE(ap->is_signed);

  MediaInfo img;
  img.kind = MediaKind::Image;
  img.data_offset = 1078;
  img.width = 3;
  img.height = 5;
  img.stride = 12;
  img.bits_per_pixel = 24;
  FilterHeader ih = make_media_filter_header(img, IMAGE_METHOD_MED);
  // Data offset 8, width 4, height 4, bits per pixel 1 and stride 4 bytes, which puts the stride
  // at offset 17.
  ASSERT_EQ(ih.params.size(), 21u);
  EXPECT_EQ(ih.filter_id, 2);
  EXPECT_EQ(load_le32(&ih.params[17]), 12u);  // the stride is not aligned
  // Five rows of 12 bytes end exactly at the end of the file; one byte less is refused below.
  auto ip = decode_image_params(ih, 1078 + 60);
  ASSERT_TRUE(ip.has_value());
  EXPECT_EQ(ip->stride, 12u);
  EXPECT_FALSE(decode_image_params(ih, 1078 + 59).has_value());
}

TEST(FilterHeader, AudioParamChecks) {
  auto header = [](std::size_t len, std::uint8_t ch, std::uint8_t bits, std::uint64_t off, std::uint64_t frames) {
    FilterHeader h{1, 1, {}};
    append_le64(h.params, off);
    append_le64(h.params, frames);
    h.params.push_back(ch);
    h.params.push_back(bits);
    h.params.push_back(0);
    // Cutting or padding comes last, so the cases with 18 and 20 bytes differ from the good one in
    // length alone.
    h.params.resize(len, 0);
    return h;
  };
  // The good case needs 44 + 100 * 4 = 444 bytes. The last two would pass a check done in plain
  // 64-bit arithmetic: 2^62 frames * 4 wraps to 0, and an offset of 2^64 - 1 plus 4 wraps to 3.
  struct Case {
    FilterHeader h;
    std::uint64_t size;
    bool ok;
  } cases[] = {
      {header(19, 2, 16, 44, 100), 444, true},
      {header(19, 2, 16, 44, 100), 443, false},
      {header(18, 2, 16, 44, 100), 444, false},
      {header(20, 2, 16, 44, 100), 444, false},
      {header(19, 0, 16, 44, 100), 444, false},
      {header(19, 9, 16, 44, 100), 444, false},
      {header(19, 2, 12, 44, 100), 444, false},
      {header(19, 2, 16, 44, 0x4000000000000000ull), 444, false},  // frames * 4 would wrap
      {header(19, 2, 16, ~0ull, 1), 444, false},
  };
  for (const Case& c : cases) {
    auto r = decode_audio_params(c.h, c.size);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().text(), "invalid audio parameters");
    }
  }
}

TEST(FilterHeader, ImageParamChecks) {
  auto header = [](std::uint8_t method, std::uint32_t w, std::uint32_t h, std::uint8_t bpp, std::uint32_t stride) {
    FilterHeader f{2, method, {}};
    append_le64(f.params, 0);
    append_le32(f.params, w);
    append_le32(f.params, h);
    f.params.push_back(bpp);
    append_le32(f.params, stride);
    return f;
  };
  // The file size is far above what any case needs, so a refusal comes from the image fields
  // themselves.
  const std::uint64_t big = 1ull << 40;
  // Three pixels of 24 bits need 9 bytes, so a stride of 8 is too small. At the upper end, 16
  // bytes * 0x1000000 rows is 2^28.
  struct Case {
    FilterHeader h;
    bool ok;
  } cases[] = {
      {header(1, 3, 5, 24, 12), true},
      {header(1, 3, 5, 24, 8), false},     // stride below width * 3
      {header(1, 3, 0, 24, 12), false},    // zero height
      {header(1, 0, 5, 24, 12), false},    // zero width
      {header(1, 3, 5, 16, 12), false},    // bits
      {header(2, 3, 5, 24, 12), false},    // method
      {header(1, 4, 0x1000000, 32, 16), true},   // exactly 256 MiB
      {header(1, 4, 0x1000001, 32, 16), false},  // one row more
  };
  for (const Case& c : cases) {
    auto r = decode_image_params(c.h, big);
    EXPECT_EQ(r.has_value(), c.ok);
    if (!r) {
      EXPECT_EQ(r.error().text(), "invalid image parameters");
    }
  }
}

TEST(FilterHeader, MethodNames) {
  EXPECT_STREQ(filter_method_name(1, 1), "OAC");
  EXPECT_STREQ(filter_method_name(1, 2), "Shuffle");
  EXPECT_STREQ(filter_method_name(1, 3), "Shuf+Delta");
  EXPECT_STREQ(filter_method_name(2, 1), "MED");
  // An unknown pair still yields a printable string, so callers need no null check for it.
  EXPECT_STREQ(filter_method_name(1, 4), "?");
  EXPECT_STREQ(filter_method_name(3, 2), "?");
}

TEST(ChunkFraming, WriterChunkSizes) {
  Bytes data = random_bytes(150 * 1024);
  {  // 64 KiB pieces: 65536, 65536, 22528, 0.
    Bytes out;
    VectorSink sink(out);
    ChunkWriter w(sink);
    // Each full 64 KiB write has to come out as a chunk of its own, not joined with the next.
    for (std::size_t p = 0; p < data.size(); p += 65536)
      ASSERT_TRUE(w.write(ByteSpan(data).subspan(p, std::min<std::size_t>(65536, data.size() - p))).has_value());
    ASSERT_TRUE(w.finish().has_value());
    EXPECT_EQ(chunk_lengths(out), (std::vector<std::uint32_t>{65536, 65536, 22528, 0}));
  }
  {  // One write: one chunk.
    Bytes out;
    VectorSink sink(out);
    ChunkWriter w(sink);
    // 64 KiB is not an upper limit: a single long write of 153,600 bytes stays in one piece.
    ASSERT_TRUE(w.write(data).has_value());
    ASSERT_TRUE(w.finish().has_value());
    EXPECT_EQ(chunk_lengths(out), (std::vector<std::uint32_t>{153600, 0}));
  }
  {  // Small writes are gathered; nothing written: only the zero length.
    Bytes out;
    VectorSink sink(out);
    ChunkWriter w(sink);
    ASSERT_TRUE(w.finish().has_value());
    EXPECT_EQ(out, Bytes(4, 0));
  }
}

TEST(ChunkFraming, LongWritesAreSplitAt64MiB) {
  // A 130 MiB piece (a large MED image) after a small buffered start.
  Bytes big(130u << 20);
  // Marks the start of every 4 KiB with its block number modulo 256, which is much quicker than
  // filling 130 MiB with random bytes.
  for (std::size_t i = 0; i < big.size(); i += 4096) big[i] = std::uint8_t(i >> 12);
  Bytes out;
  out.reserve(big.size() + 64);
  VectorSink sink(out);
  ChunkWriter w(sink);
  Bytes head = random_bytes(100);
  // These 100 bytes are still buffered when the large write comes, and they have to share the
  // first chunk with its beginning.
  ASSERT_TRUE(w.write(head).has_value());
  ASSERT_TRUE(w.write(big).has_value());
  ASSERT_TRUE(w.finish().has_value());
  std::vector<std::uint32_t> lens = chunk_lengths(out);
  ASSERT_EQ(lens.size(), 4u);
  EXPECT_EQ(lens[0], CHUNK_MAX_BYTES);
  EXPECT_EQ(lens[1], CHUNK_MAX_BYTES);
  // The remainder is 2 MiB + 100 = 2,097,252 bytes.
  EXPECT_EQ(lens[2], 100 + big.size() - 2 * CHUNK_MAX_BYTES);
  EXPECT_EQ(lens[3], 0u);
  // Readers ignore the boundaries.
  SpanSource src(out);
  ChunkReader r(src);
  Bytes back(100 + big.size());
  ASSERT_TRUE(r.read_exact(back).has_value());
  EXPECT_TRUE(std::equal(head.begin(), head.end(), back.begin()));
  EXPECT_TRUE(std::equal(big.begin(), big.end(), back.begin() + 100));
  // Draining reads on through the closing zero; 0 means that no data was left before it.
  auto rest = r.skip_rest();
  ASSERT_TRUE(rest.has_value());
  EXPECT_EQ(*rest, 0u);
}

TEST(ChunkFraming, ReaderErrors) {
  // Truncated inside a chunk.
  Bytes t;
  append_le32(t, 100);
  // The chunk announces 100 bytes but holds 50, so a read of 80 runs into the end of the source.
  t.resize(4 + 50, 1);
  {
    SpanSource src(t);
    ChunkReader r(src);
    Bytes buf(80);
    auto s = r.read_exact(buf);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind, IoErrorKind::UnexpectedEof);
    EXPECT_EQ(s.error().text(), "media stream is truncated");
  }
  // Zero-length chunk before the layout is complete.
  Bytes z;
  append_le32(z, 3);
  z.insert(z.end(), {1, 2, 3});
  append_le32(z, 0);
  {
    SpanSource src(z);
    ChunkReader r(src);
    // Asks for one byte more than the stream holds.
    Bytes buf(4);
    auto s = r.read_exact(buf);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error().kind, IoErrorKind::UnexpectedEof);
    // The error kind is the same as for a cut stream, so ended() is what shows that the closing
    // zero was reached.
    EXPECT_TRUE(r.ended());
  }
  // Draining counts what was left.
  {
    SpanSource src(z);
    ChunkReader r(src);
    Bytes buf(1);
    ASSERT_TRUE(r.read_exact(buf).has_value());
    auto rest = r.skip_rest();
    ASSERT_TRUE(rest.has_value());
    // Three bytes were stored and one was read.
    EXPECT_EQ(*rest, 2u);
  }
  {
    SpanSource src(t);
    // Draining may not take a cut stream for a finished one, even though nobody wants the data.
    auto rest = skip_media_stream(src);
    ASSERT_FALSE(rest.has_value());
    EXPECT_EQ(rest.error().text(), "media stream is truncated");
  }
  // n = 0 returns at once, even on an empty stream.
  {
    SpanSource src(ByteSpan{});
    ChunkReader r(src);
    EXPECT_TRUE(r.read_exact(MutableByteSpan{}).has_value());
  }
}

}  // namespace
}  // namespace orvex::test

// The replaced global operator new below pairs malloc with free on purpose.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#include <atomic>
#include <new>

#include "media/audio_codec.h"
#include "media_test_util.h"

// The largest single allocation while a test watches, to prove that a lying
// header cannot make a reader allocate what it announces.
static std::atomic<bool> g_watch{false};
// operator new only ever raises this value, so a test stores 0 here before it sets g_watch and
// reads the result after clearing it.
static std::atomic<std::size_t> g_largest{0};

// Replaces the allocator for the whole test program, so memory taken inside the library's own
// containers is measured too. Nothing in here may itself allocate with new, or the call would
// recurse.
void* operator new(std::size_t n) {
  if (g_watch.load(std::memory_order_relaxed)) {
    std::size_t cur = g_largest.load();
    // A failed exchange reloads cur, so the loop ends as soon as another thread has recorded a
    // size of at least n. A spurious failure just tries again.
    while (n > cur && !g_largest.compare_exchange_weak(cur, n)) {
    }
  }
  // malloc(0) may return null, which the next line would take for exhausted memory, while new must
  // return a real pointer even for zero bytes.
  void* p = std::malloc(n ? n : 1);
  if (!p) throw std::bad_alloc();
  return p;
}
void operator delete(void* p) noexcept { std::free(p); }
// The compiler may pick the sized form by itself. It has to be replaced as well, so that it also
// ends in free.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace orvex::test {
namespace {

// The methods worth a round trip for this input: 16-bit samples give two, or three when the OAC
// codec is built in. 8-bit samples leave out plain Shuffle.
std::vector<std::uint8_t> audio_methods(const MediaInfo& m) {
  std::vector<std::uint8_t> v;
  v.reserve(3);
  v.push_back(AUDIO_METHOD_SHUF_DELTA);
  if (m.bits != 8) v.push_back(AUDIO_METHOD_SHUFFLE);
  if (oac_codec_available()) v.push_back(AUDIO_METHOD_OAC);
  return v;
}

// Builds interleaved signed samples, low byte first, frames * channels * bits / 8 bytes in all.
// Channel c carries a sine at c + 1 times the base frequency, so the channels differ and swapping
// them would show.
Bytes smooth_pcm(std::size_t frames, unsigned channels, unsigned bits) {
  Bytes b;
  unsigned bytes = bits / 8;
  for (std::size_t f = 0; f < frames; ++f)
    for (unsigned c = 0; c < channels; ++c) {
      // The peak is half of full scale: 16383 for 16 bits, 63 for 8 bits.
      std::int64_t v = std::int64_t(((1ll << (bits - 2)) - 1) * __builtin_sin(double(f) * 0.01 * (c + 1)));
      // Going through uint64 makes the shift well defined for negative samples and keeps their
      // two's complement bytes: -2 in 16 bits is stored as FE FF.
      for (unsigned k = 0; k < bytes; ++k) b.push_back(std::uint8_t(std::uint64_t(v) >> (8 * k)));
    }
  return b;
}

TEST(FilteredEntry, WavLayoutWithTrailer) {
  // 44-byte header, 1,000,000 bytes of 16-bit stereo, a 26-byte trailing chunk.
  WavSpec s;
  // The chunk length of 18 leaves out the 8 bytes of id and length, hence 26 bytes on disk.
  put_id(s.trailer, "LIST");
  append_le32(s.trailer, 18);
  for (int i = 0; i < 18; ++i) s.trailer.push_back(std::uint8_t('a' + i));
  Bytes wav = make_wav(s, smooth_pcm(250000, 2, 16));
  ASSERT_EQ(wav.size(), 44u + 1000000 + 26);
  MediaInfo m = sniff_bytes(wav);
  ASSERT_EQ(m.kind, MediaKind::Audio);
  EXPECT_EQ(m.frames, 250000u);
  // The trailer lies outside the counted frames, so a method passes only if the bytes behind the
  // samples are carried along as well.
  for (std::uint8_t method : audio_methods(m)) expect_round_trip(wav, m, method);
}

TEST(FilteredEntry, OddRunLeavesByteInTail) {
  WavSpec s;
  Bytes wav = make_wav(s, smooth_pcm(62500, 2, 16));
  wav.push_back(0x5A);  // 250,001 data bytes claimed below
  // Offset 40 is the length field of the data chunk: 12 bytes of RIFF header, 24 of fmt chunk and
  // the 4-byte id come before it.
  store_le32(&wav[40], 250001);
  MediaInfo m = sniff_bytes(wav);
  ASSERT_EQ(m.kind, MediaKind::Audio);
  // 250,001 bytes divided by 4 per frame leave one over. It must not count as a frame, yet the
  // round trips below need it back.
  EXPECT_EQ(m.frames, 62500u);
  for (std::uint8_t method : audio_methods(m)) expect_round_trip(wav, m, method);
}

TEST(FilteredEntry, ShufflePieces) {
  // 40,000 frames: pieces of 32768 and 7232 frames, planes per piece.
  Bytes pcm = smooth_pcm(40000, 2, 16);
  Bytes wav = make_wav(WavSpec{}, pcm);
  MediaInfo m = sniff_bytes(wav);
  Bytes body;
  write_body(wav, m, AUDIO_METHOD_SHUFFLE, body);
  // Gather the filtered data: header (3 + 19), then chunks.
  Bytes data;
  {
    SpanSource src(ByteSpan(body).subspan(22));
    ChunkReader r(src);
    // The 44 header bytes travel unfiltered in front of the planes, which are as long as the
    // samples they come from.
    data.resize(44 + pcm.size());
    ASSERT_TRUE(r.read_exact(data).has_value());
  }
  AudioParams a{44, 40000, 2, 16, false, false};
  std::vector<std::uint32_t> st;
  Bytes planes;
  // The expected planes come from calling the encoder directly with the same piece size, 32768 * 4
  // = 131072 bytes, so this checks how the writer cuts pieces and not the transform itself.
  shuffle_encode(ByteSpan(pcm).first(32768 * 4), a, 32768, false, st, planes);
  EXPECT_TRUE(std::equal(planes.begin(), planes.end(), data.begin() + 44));
  // The second piece is the remaining 28,928 bytes. The comparison below needs planes to hold this
  // piece alone, without the first one in front.
  shuffle_encode(ByteSpan(pcm).subspan(32768 * 4), a, 7232, false, st, planes);
  EXPECT_TRUE(std::equal(planes.begin(), planes.end(), data.begin() + 44 + 32768 * 4));
}

TEST(FilteredEntry, OacBlockLayout) {
  if (!oac_codec_available()) GTEST_SKIP() << "built without the OAC codec";
  // 10,000 frames: blocks of 4096, 4096 and 1808 frames, each behind its u32 length.
  Bytes wav = make_wav(WavSpec{}, smooth_pcm(10000, 2, 16));
  MediaInfo m = sniff_bytes(wav);
  Bytes body;
  write_body(wav, m, AUDIO_METHOD_OAC, body);
  Bytes data;
  SpanSource src(ByteSpan(body).subspan(22));
  ChunkReader r(src);
  // The bytes ahead of the first frame have to be consumed first, so that the next read lands on a
  // block length.
  data.resize(44);
  ASSERT_TRUE(r.read_exact(data).has_value());
  int blocks = 0;
  for (;;) {
    std::uint8_t len[4];
    auto n = read_full(r, len);
    ASSERT_TRUE(n.has_value());
    // Zero bytes here mean that the stream ended on a block boundary. This works because the file
    // has nothing after its samples; a tail would be read as another length.
    if (*n == 0) break;
    Bytes block(load_le32(len));
    ASSERT_TRUE(r.read_exact(block).has_value());
    ++blocks;
  }
  EXPECT_EQ(blocks, 3);
}

TEST(FilteredEntry, BitmapsRoundTrip) {
  // The three cases cover row padding (3 pixels of 24 bits take 9 bytes in a 12-byte row), a
  // negative height, and 8 bits with a palette, where 333 pixels take a 336-byte row.
  for (BmpSpec s : {BmpSpec{3, 800, 24, 0, 40}, BmpSpec{100, -80, 32, 0, 40}, BmpSpec{333, 50, 8, 0, 40}}) {
    Bytes bmp = make_bmp(s, 7);  // a few bytes after the pixel rows travel in the tail
    MediaInfo m = sniff_bytes(bmp);
    ASSERT_EQ(m.kind, MediaKind::Image);
    expect_round_trip(bmp, m, IMAGE_METHOD_MED);
  }
}

TEST(FilteredEntry, ModulesAndAiffRoundTrip) {
  // 5000 sample words are 10,000 bytes, exactly the sample data appended.
  Bytes mod = make_module("M.K.", 5000, 3, 10000);
  MediaInfo mm = sniff_bytes(mod);
  ASSERT_EQ(mm.kind, MediaKind::Audio);
  for (std::uint8_t method : audio_methods(mm)) expect_round_trip(mod, mm, method);
  for (unsigned bits : {8u, 16u, 24u, 32u}) {
    // Three channels give frame sizes such as 9 bytes at 24 bits, and the last argument puts a
    // 4-byte gap before the first sample.
    Bytes aiff = make_aiff(3, std::uint16_t(bits), smooth_pcm(3000, 3, bits), "twos", 4);
    MediaInfo ma = sniff_bytes(aiff);
    ASSERT_EQ(ma.kind, MediaKind::Audio) << bits;
    for (std::uint8_t method : audio_methods(ma)) expect_round_trip(aiff, ma, method);
  }
}

TEST(FilteredEntry, ShortenedSourceFails) {
  Bytes wav = make_wav(WavSpec{}, smooth_pcm(5000, 2, 16));
  MediaInfo m = sniff_bytes(wav);
  // The info still describes all 5000 frames, but the last 25 are gone, so the source runs dry
  // among the samples.
  Bytes shorter(wav.begin(), wav.end() - 100);
  Bytes body;
  VectorSink sink(body);
  SpanSource src(shorter);
  auto r = write_filtered_body(sink, src, wav.size(), m, AUDIO_METHOD_SHUFFLE, 1);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().kind, IoErrorKind::Other);
  EXPECT_EQ(r.error().text(), "file became shorter while it was being archived");
}

TEST(FilteredEntry, GrownSourceStoresAnnouncedLength) {
  Bytes wav = make_wav(WavSpec{}, smooth_pcm(5000, 2, 16));
  MediaInfo m = sniff_bytes(wav);
  Bytes longer = wav;
  longer.insert(longer.end(), 500, 0x77);
  Bytes body;
  VectorSink sink(body);
  SpanSource src(longer);
  // The announced size is that of the short file, though the source could deliver 500 bytes more.
  // The writer has to stop at the announced size.
  auto r = write_filtered_body(sink, src, wav.size(), m, AUDIO_METHOD_SHUF_DELTA, 1);
  ASSERT_TRUE(r.has_value());
  EXPECT_EQ(r->bytes_left, 0u);
  // The checksum covers the announced bytes only, so it equals that of the file before it grew.
  EXPECT_EQ(r->crc, crc32_update(0, wav));
  Bytes restored;
  auto d = read_body(body, wav.size(), restored);
  ASSERT_TRUE(d.has_value());
  EXPECT_EQ(restored, wav);
}

TEST(FilteredEntry, Messages) {
  // These are compared to the letter, quotes and full stop included, so a change of wording has to
  // be repeated here.
  EXPECT_EQ(extra_data_message("a/b.wav"), "Archive is damaged (extra data after 'a/b.wav').");
  EXPECT_EQ(wrong_length_message("x"), "Archive is damaged ('x' has the wrong length).");
  EXPECT_EQ(changed_while_archiving_message("/p/q"),
            "'/p/q' changed while it was being archived; aborting (archive not created).");
}

// Decodes `body` (header included) and returns the error text, or "" on success.
std::string decode_error(const Bytes& body, std::uint64_t size, FilteredDecodeResult* result = nullptr,
                         const DeflateSegmentDecoder& deflate = {}) {
  SpanSource src(body);
  auto header = read_filter_header(src);
  if (!header) return header.error().text();
  DiscardSink out;
  // The output is discarded: callers look at the error text and the outcome, not at the restored
  // bytes.
  auto r = decode_filtered_entry(src, *header, size, out, deflate);
  if (!r) return r.error().text();
  // Extra data or a wrong length is an outcome and not an error, so it also returns "". A test for
  // those must pass result and look into it.
  if (result) *result = *r;
  return "";
}

Bytes framed(const Bytes& header, const Bytes& data) {
  Bytes out = header;
  // The sink appends behind the header, which stays outside the chunks; only the data gets length
  // fields and the closing zero.
  VectorSink sink(out);
  ChunkWriter w(sink);
  EXPECT_TRUE(w.write(data).has_value());
  EXPECT_TRUE(w.finish().has_value());
  return out;
}

TEST(FilteredEntry, DamagedBodies) {
  Bytes wav = make_wav(WavSpec{}, smooth_pcm(20000, 2, 16));
  MediaInfo m = sniff_bytes(wav);
  Bytes good;
  write_body(wav, m, AUDIO_METHOD_SHUF_DELTA, good);
  ASSERT_EQ(decode_error(good, wav.size()), "");

  Bytes unknown = good;
  // Byte 0 is the filter id, byte 1 the method and byte 2 the length of the parameters.
  unknown[0] = 4;
  EXPECT_EQ(decode_error(unknown, wav.size()), "unknown media filter (archive made by a newer orvex?)");
  Bytes bad_method = good;
  bad_method[1] = 7;
  EXPECT_EQ(decode_error(bad_method, wav.size()), "unknown audio method");
  Bytes short_params = good;
  short_params[2] = 18;
  EXPECT_EQ(decode_error(short_params, wav.size()), "invalid audio parameters");
  // The layout needs 44 + 20000 * 4 = 80,044 bytes, so a file size one smaller already contradicts
  // the header.
  EXPECT_EQ(decode_error(good, wav.size() - 1), "invalid audio parameters");

  // Truncated inside a chunk, and a zero-length chunk before the end of the layout.
  Bytes cut(good.begin(), good.begin() + std::ptrdiff_t(good.size() / 2));
  EXPECT_EQ(decode_error(cut, wav.size()), "media stream is truncated");
  Bytes header(good.begin(), good.begin() + 22);
  // Only 1000 of the 80,044 bytes are there, but the closing zero is in place, so the error
  // differs from that of a stream cut inside a chunk.
  Bytes early = framed(header, Bytes(wav.begin(), wav.begin() + 1000));
  EXPECT_EQ(decode_error(early, wav.size()), "media stream ended early");

  // Extra data after the layout.
  Bytes data;
  {
    SpanSource src(ByteSpan(good).subspan(22));
    ChunkReader r(src);
    data.resize(wav.size());
    ASSERT_TRUE(r.read_exact(data).has_value());
  }
  // The additional byte goes inside the chunks, before the closing zero. Decoding still succeeds
  // and reports it as an outcome.
  data.push_back(1);
  FilteredDecodeResult res;
  EXPECT_EQ(decode_error(framed(header, data), wav.size(), &res), "");
  EXPECT_EQ(res.outcome, FilteredOutcome::ExtraData);
  EXPECT_EQ(res.extra_bytes, 1u);

  // An audio entry without frames never looks at its method.
  Bytes noframes = header;
  noframes[1] = 9;
  // The frame count follows the 3 header bytes and the 8-byte data offset. With 0 frames the whole
  // file is plain bytes, so the unfiltered WAV is a valid stream despite method 9.
  store_le64(&noframes[3 + 8], 0);
  EXPECT_EQ(decode_error(framed(noframes, wav), wav.size()), "");

  // OAC block lengths.
  if (oac_codec_available()) {
    Bytes oh = header;
    oh[1] = AUDIO_METHOD_OAC;
    Bytes zero(wav.begin(), wav.begin() + 44);
    append_le32(zero, 0);
    EXPECT_EQ(decode_error(framed(oh, zero), wav.size()), "corrupt audio block length");
    Bytes limit(wav.begin(), wav.begin() + 44);
    // The limit for a full stereo block of 16-bit samples is 4096 * 2 * 5 + 4096 = 45,056 bytes,
    // and this is one more.
    append_le32(limit, 4096 * 2 * 5 + 4096 + 1);
    EXPECT_EQ(decode_error(framed(oh, limit), wav.size()), "corrupt audio block length");
    Bytes at_limit(wav.begin(), wav.begin() + 44);
    append_le32(at_limit, 4096 * 2 * 5 + 4096);
    // The length itself is accepted here, so decoding goes on and fails only because no block
    // follows.
    EXPECT_EQ(decode_error(framed(oh, at_limit), wav.size()), "media stream ended early");
  }
}

TEST(FilteredEntry, DeflateDispatch) {
  Bytes file = random_bytes(100);
  FilterHeader h{3, 1, {}};
  EXPECT_EQ(decode_error(framed(encode_filter_header(h), {}), 100),
            "this office/PDF file was compressed by a orvex 1.2-1.3 test build; extract it with orvex 1.3.1");
  h.method = 3;
  EXPECT_EQ(decode_error(framed(encode_filter_header(h), {}), 100), "invalid Deflate filter parameters");
  h.method = 2;
  // Method 2 takes no parameters, so a single byte is already refused.
  h.params = {0};
  EXPECT_EQ(decode_error(framed(encode_filter_header(h), {}), 100), "invalid Deflate filter parameters");
  h.params.clear();
  // The segment reader is supplied by the caller; a short result is WrongLength.
  DeflateSegmentDecoder copy_half = [&](ChunkReader& in, std::uint64_t size, ByteSink& out) -> Status {
    Bytes b(size / 2);
    ORVEX_TRY(in.read_exact(b));
    return out.write(b);
  };
  FilteredDecodeResult res;
  // The stream holds exactly the 50 bytes that copy_half reads, so nothing is left over and the
  // short output is the only thing to report.
  EXPECT_EQ(decode_error(framed(encode_filter_header(h), Bytes(file.begin(), file.begin() + 50)), 100, &res, copy_half), "");
  EXPECT_EQ(res.outcome, FilteredOutcome::WrongLength);
  EXPECT_EQ(res.produced, 50u);
}

TEST(FilteredEntry, LyingHeaderFailsWithoutLargeAllocation) {
  // An image header announcing 256 MiB of pixel rows, followed by 1 KiB.
  FilterHeader h{2, 1, {}};
  // Data offset 0, 16384 by 4096 pixels of 32 bits and a stride of 65536: the rows come to exactly
  // 256 MiB, the largest image the parameter check lets through.
  append_le64(h.params, 0);
  append_le32(h.params, 0x4000);
  append_le32(h.params, 0x1000);
  h.params.push_back(32);
  append_le32(h.params, 0x10000);
  Bytes body = framed(encode_filter_header(h), random_bytes(1024));
  // The body is built before the watch starts, so only the decoder's allocations count.
  g_largest = 0;
  g_watch = true;
  // The claimed file size of 1 GiB has room for the image. Otherwise the header would be refused
  // and no pixel would be read.
  std::string err = decode_error(body, 1ull << 30);
  g_watch = false;
  EXPECT_EQ(err, "media stream ended early");
  EXPECT_LE(g_largest.load(), std::size_t(4u << 20));
  // Audio: a Shuffle piece announced as 32768 frames of 32 bytes, 100 bytes present.
  FilterHeader a{1, 2, {}};
  append_le64(a.params, 0);
  // 2^30 frames of 8 channels with 32 bits are 32 GiB, which fits in the 1 TiB passed as file size
  // below.
  append_le64(a.params, 1u << 30);
  a.params.push_back(8);
  a.params.push_back(32);
  a.params.push_back(0);
  Bytes abody = encode_filter_header(a);
  append_le32(abody, 100);
  abody.resize(abody.size() + 100, 3);  // the stream ends inside nothing: no zero chunk
  g_largest = 0;
  g_watch = true;
  err = decode_error(abody, 1ull << 40);
  g_watch = false;
  EXPECT_FALSE(err.empty());
  // One full piece is 32768 * 32 bytes = 1 MiB, so the bound leaves room for a piece buffer but
  // not for anything sized by the frame count.
  EXPECT_LE(g_largest.load(), std::size_t(2u << 20));
}

TEST(FilteredEntry, RandomDamageNeverCrashes) {
  // Flip bytes of good bodies of every method: an error or a wrong result, never a crash.
  Bytes wav = make_wav(WavSpec{}, smooth_pcm(9000, 2, 16));
  MediaInfo m = sniff_bytes(wav);
  Bytes bmp = make_bmp({64, 64, 24, 0, 40});
  MediaInfo mi = sniff_bytes(bmp);
  struct Body {
    Bytes bytes;
    std::uint64_t size;
  };
  std::vector<Body> bodies;
  for (std::uint8_t method : audio_methods(m)) {
    Body b{{}, wav.size()};
    write_body(wav, m, method, b.bytes);
    bodies.push_back(std::move(b));
  }
  Body ib{{}, bmp.size()};
  write_body(bmp, mi, IMAGE_METHOD_MED, ib.bytes);
  bodies.push_back(std::move(ib));
  // A fixed seed repeats the same damage in each run, so a crash can be reproduced.
  std::mt19937 rng(11);
  for (const Body& b : bodies) {
    for (int round = 0; round < 150; ++round) {
      Bytes d = b.bytes;
      int flips = 1 + int(rng() % 4);
      // The position may fall in the header, a chunk length or the data, so different checks are
      // reached.
      for (int i = 0; i < flips; ++i) d[rng() % d.size()] ^= std::uint8_t(1u << (rng() % 8));
      // Every fifth round also cuts the body, possibly down to nothing.
      if (round % 5 == 0) d.resize(rng() % d.size());
      FilteredDecodeResult r;
      (void)decode_error(d, b.size, &r);
    }
  }
}

}  // namespace
}  // namespace orvex::test

namespace orvex::test {
namespace {

TEST(FilteredEntry, BytesDoNotDependOnThreads) {
  // 70,000 frames make 18 blocks of up to 4096 frames, enough to keep four threads busy.
  Bytes wav = make_wav(WavSpec{}, smooth_pcm(70000, 2, 16));
  MediaInfo m = sniff_bytes(wav);
  Bytes one, four;
  write_body(wav, m, AUDIO_METHOD_OAC, one, 2, 1);
  write_body(wav, m, AUDIO_METHOD_OAC, four, 2, 4);
  EXPECT_EQ(one, four);
  MemoryRandomReader r(wav);
  auto t1 = choose_media_filter_trial(r, m, 2, false, 1);
  auto t4 = choose_media_filter_trial(r, m, 2, false, 4);
  ASSERT_TRUE(t1.has_value() && t4.has_value());
  // Sizes are compared position by position, so the candidates must also come in the same order
  // for either thread count.
  for (std::size_t i = 0; i < t1->candidates.size(); ++i) EXPECT_EQ(t1->candidates[i].size, t4->candidates[i].size);
}

}  // namespace
}  // namespace orvex::test

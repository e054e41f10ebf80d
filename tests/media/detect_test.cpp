/*
 * Feeds built WAV, AIFF, bitmap and tracker module files to media detection and checks whether it
 * accepts them and where it places the audio or pixel run. Most inputs come from the shared make_
 * helpers, with one property changed per case, so a refusal can be traced to that property. Sizes
 * are chosen around the limits: 8192 bytes for a file, 4096 bytes for a run. Detection on an open
 * file must also leave it at position 0, so that the caller can read it from the start.
 */
#include "media_test_util.h"

namespace orvex::test {
namespace {

Bytes pcm(std::size_t n) { return signal_bytes(n); }

TEST(MediaDetect, WavSizeThreshold) {
  // A valid WAV of 8191 bytes is not examined; padded to 8192 it is recognised.
  WavSpec s;
  // The header takes 44 bytes: 12 for RIFF and WAVE, 24 for the fmt chunk and 8 for the data chunk
  // header. The 8147 bytes of sound bring the file to 8191.
  Bytes w = make_wav(s, pcm(8191 - 44));
  ASSERT_EQ(w.size(), 8191u);
  EXPECT_EQ(sniff_bytes(w).kind, MediaKind::None);
  Bytes w2 = make_wav(s, pcm(8192 - 44));
  MediaInfo m = sniff_bytes(w2);
  ASSERT_EQ(m.kind, MediaKind::Audio);
  EXPECT_EQ(m.container, MediaContainer::Wav);
  EXPECT_EQ(m.data_offset, 44u);
  // A stereo 16-bit frame has 4 bytes, so 8148 bytes make 2037 frames.
  EXPECT_EQ(m.frames, (8192u - 44) / 4);
  EXPECT_TRUE(m.is_signed);
  EXPECT_FALSE(m.big_endian);
}

struct WavCase {
  const char* name;
  WavSpec spec;
  bool audio;
};

TEST(MediaDetect, WavCases) {
  // Starts from the default spec and lets the given function change single fields, so each case
  // shows only what sets it apart.
  auto with = [](auto f) { WavSpec s; f(s); return s; };
  const WavCase cases[] = {
      {"plain 16-bit stereo", WavSpec{}, true},
      {"data before fmt", with([](WavSpec& s) { s.data_first = true; }), false},
      {"extensible PCM size 40", with([](WavSpec& s) { s.extensible = true; s.fmt_size = 40; }), true},
      {"extensible size 24", with([](WavSpec& s) { s.extensible = true; s.fmt_size = 24; }), false},
      {"extensible float", with([](WavSpec& s) { s.extensible = true; s.fmt_size = 40; s.sub_tag = 3; }), false},
      {"IEEE float", with([](WavSpec& s) { s.tag = 3; s.bits = 32; }), false},
      {"12-bit", with([](WavSpec& s) { s.bits = 12; }), false},
      {"9 channels", with([](WavSpec& s) { s.channels = 9; }), false},
      {"8 channels 24-bit", with([](WavSpec& s) { s.channels = 8; s.bits = 24; }), true},
      {"fmt too short", with([](WavSpec& s) { s.fmt_size = 14; }), false},
      {"odd LIST before data", with([](WavSpec& s) {
         put_id(s.before_data, "LIST");
         // The size field says 5, but RIFF chunks are padded to an even length, so 6 bytes follow.
         // A parser that advanced by 5 would read the next header one byte too early.
         append_le32(s.before_data, 5);
         for (int i = 0; i < 6; ++i) s.before_data.push_back('x');  // 5 bytes + pad
       }), true},
  };
  for (const WavCase& c : cases) {
    Bytes w = make_wav(c.spec, pcm(16000));
    MediaInfo m = sniff_bytes(w);
    EXPECT_EQ(m.kind == MediaKind::Audio, c.audio) << c.name;
    if (c.audio) {
      EXPECT_EQ(m.channels, c.spec.channels) << c.name;
      EXPECT_EQ(m.bits, c.spec.bits) << c.name;
      // The data starts right after the data chunk header.
      EXPECT_EQ(std::string(w.begin() + std::ptrdiff_t(m.data_offset) - 8, w.begin() + std::ptrdiff_t(m.data_offset) - 4),
                "data") << c.name;
    }
  }
}

TEST(MediaDetect, WavDataSizeZeroOrTooLargeTakesTheRest) {
  for (std::uint32_t field : {0u, 0x7FFFFFFFu}) {
    WavSpec s;
    // Neither value can be the true length, so the run must come from the file size: 16001 bytes
    // hold 4000 whole frames and leave one byte over.
    s.data_size_field = field;
    Bytes w = make_wav(s, pcm(16001));  // odd: a partial frame stays after the run
    MediaInfo m = sniff_bytes(w);
    ASSERT_EQ(m.kind, MediaKind::Audio);
    EXPECT_EQ(m.frames, 16001u / 4);
    EXPECT_EQ(m.data_offset + m.run_bytes(), w.size() - 1);
  }
}

TEST(MediaDetect, EightBitWavIsUnsigned) {
  WavSpec s;
  s.channels = 1;
  s.bits = 8;
  MediaInfo m = sniff_bytes(make_wav(s, pcm(16000)));
  ASSERT_EQ(m.kind, MediaKind::Audio);
  // WAV stores 8-bit samples unsigned, unlike its 16-bit ones and unlike the 8-bit samples of
  // tracker modules below.
  EXPECT_FALSE(m.is_signed);
}

TEST(MediaDetect, ChunkLimit) {
  // 255 filler chunks after fmt: data is chunk 257 and never examined; with 254 it is chunk 256.
  for (int fillers : {254, 255}) {
    WavSpec s;
    for (int i = 0; i < fillers; ++i) {
      put_id(s.before_data, "junk");
      append_le32(s.before_data, 0);
    }
    MediaInfo m = sniff_bytes(make_wav(s, pcm(16000)));
    EXPECT_EQ(m.kind == MediaKind::Audio, fillers == 254) << fillers;
  }
}

TEST(MediaDetect, AiffVariants) {
  struct Case {
    const char* compression;
    bool audio;
  } cases[] = {{nullptr, true}, {"NONE", true}, {"twos", true}, {"sowt", false}, {"fl32", false}};
  // "twos" is big-endian PCM like plain AIFF and is accepted, while "sowt" is little-endian and
  // "fl32" is floating point. The 20000 bytes at 4 per frame give 5000 frames.
  for (const Case& c : cases) {
    Bytes a = make_aiff(2, 16, pcm(20000), c.compression);
    MediaInfo m = sniff_bytes(a);
    EXPECT_EQ(m.kind == MediaKind::Audio, c.audio) << (c.compression ? c.compression : "AIFF");
    if (c.audio) {
      EXPECT_EQ(m.container, MediaContainer::Aiff);
      EXPECT_TRUE(m.big_endian);
      EXPECT_TRUE(m.is_signed);
      EXPECT_EQ(m.frames, 5000u);
    }
  }
  // SSND data offset moves the start.
  Bytes a = make_aiff(1, 24, pcm(30000), nullptr, 6);
  MediaInfo m = sniff_bytes(a);
  ASSERT_EQ(m.kind, MediaKind::Audio);
  EXPECT_EQ(m.frames, 10000u);
  // The byte just before the run must be the filler from the offset gap, which shows that the
  // start moved past it. All 30000 bytes still count: 10000 frames of 3.
  EXPECT_EQ(a[m.data_offset - 1], 0xAA);
}

struct BmpCase {
  const char* name;
  BmpSpec spec;
  bool image;
};

TEST(MediaDetect, BitmapCases) {
  // Apart from the zero height and the tiny run, the refused pictures have 4096 bytes of pixels or
  // more, so size cannot be the reason. At 4 bits, 128 pixels take 64 bytes, and 128 rows make
  // 8192. The tiny run has only 4 rows of 12 bytes.
  const BmpCase cases[] = {
      {"24-bit", {64, 64, 24, 0, 40}, true},
      {"top-down", {64, -64, 24, 0, 40}, true},
      {"8-bit", {128, 64, 8, 0, 40}, true},
      {"32-bit", {32, 64, 32, 0, 40}, true},
      {"16-bit", {64, 64, 16, 0, 40}, false},
      {"4-bit", {128, 128, 4, 0, 40}, false},
      {"1-bit", {512, 512, 1, 0, 40}, false},
      {"RLE", {128, 64, 8, 1, 40}, false},
      {"core header", {64, 64, 24, 0, 12}, false},
      {"zero height", {64, 0, 24, 0, 40}, false},
      {"tiny run", {4, 4, 24, 0, 40}, false},
  };
  for (const BmpCase& c : cases) {
    Bytes b = make_bmp(c.spec, 9000);  // trailing bytes keep the file above 8 KiB
    MediaInfo m = sniff_bytes(b);
    EXPECT_EQ(m.kind == MediaKind::Image, c.image) << c.name;
    if (c.image) {
      // A negative height means that the rows are stored from the top down; detection reports the
      // plain row count.
      EXPECT_EQ(m.height, std::uint32_t(std::abs(c.spec.height))) << c.name;
      EXPECT_EQ(m.stride, bmp_stride(c.spec.width, c.spec.bpp)) << c.name;
    }
  }
}

TEST(MediaDetect, BitmapStrideAndRunLimits) {
  // Width 3 at 24 bits: stride 12.
  MediaInfo m = sniff_bytes(make_bmp({3, 400, 24, 0, 40}, 4000));
  // Three pixels take 9 bytes, and rows are padded to a multiple of 4, hence 12. With 400 rows the
  // run is 4800 bytes, above the lower limit.
  ASSERT_EQ(m.kind, MediaKind::Image);
  EXPECT_EQ(m.stride, 12u);
  // Pixel run of 4095 bytes (8-bit, stride 4095 is impossible; 1 row of width 4095 pads to 4096),
  // so build the run with the header directly: 8-bit width 4 x 1023 rows = 4092 bytes.
  EXPECT_EQ(sniff_bytes(make_bmp({4, 1023, 8, 0, 40}, 9000)).kind, MediaKind::None);
  EXPECT_EQ(sniff_bytes(make_bmp({4, 1024, 8, 0, 40}, 9000)).kind, MediaKind::Image);
  // 256 MiB + 1 row of 4 bytes: refused without reading the pixels.
  Bytes h = make_bmp({4, 1024, 8, 0, 40}, 9000);
  // Byte 22 holds the height: 14 bytes of file header, then the header size and the width at 4
  // bytes each. The stated file size of 512 MiB is larger than the run, so only the run limit can
  // refuse it.
  store_le32(&h[22], 0x4000001);  // rows * 4 = 256 MiB + 4
  MemoryRandomReader r(h);
  EXPECT_EQ(sniff_media(r, 0x20000000).kind, MediaKind::None);
  store_le32(&h[22], 0x4000000);  // exactly 256 MiB
  EXPECT_EQ(sniff_media(r, 0x20000000).kind, MediaKind::Image);
  // A BM file that is no bitmap is not tried as a module.
  Bytes mod = make_module("M.K.", 4000, 1, 8000);
  // The module is otherwise acceptable and keeps its tag; only the first two bytes of its title
  // change.
  mod[0] = 'B';
  mod[1] = 'M';
  EXPECT_EQ(sniff_bytes(mod).kind, MediaKind::None);
}

TEST(MediaDetect, Modules) {
  // 2047 words are too few, 2048 enough.
  EXPECT_EQ(sniff_bytes(make_module("M.K.", 2047, 2, 6000)).kind, MediaKind::None);
  // Sample lengths are counted in words of two bytes, so 2048 words are 4096 mono 8-bit frames.
  // The samples follow the 1084-byte header and two patterns of 1024 bytes.
  MediaInfo m = sniff_bytes(make_module("M.K.", 2048, 2, 6000));
  ASSERT_EQ(m.kind, MediaKind::Audio);
  EXPECT_EQ(m.container, MediaContainer::TrackerModule);
  EXPECT_EQ(m.data_offset, 1084u + 2 * 1024);
  EXPECT_EQ(m.frames, 4096u);
  EXPECT_EQ(m.channels, 1);
  EXPECT_EQ(m.bits, 8);
  EXPECT_TRUE(m.is_signed);
  // Lengths above the file are capped.
  MediaInfo capped = sniff_bytes(make_module("8CHN", 30000, 1, 7000));
  ASSERT_EQ(capped.kind, MediaKind::Audio);
  // Eight channels double the pattern from 1024 to 2048 bytes. The 30000 words would be 60000
  // bytes, but the file holds only 7000.
  EXPECT_EQ(capped.data_offset, 1084u + 2048);
  EXPECT_EQ(capped.frames, 7000u);
  EXPECT_EQ(sniff_bytes(make_module("XYZW", 4000, 1, 9000)).kind, MediaKind::None);
  // Patterns beyond the end of the file.
  Bytes p = make_module("M.K.", 4000, 1, 9000);
  // The order table starts at byte 952. Naming pattern 100 implies 101 patterns of 1024 bytes,
  // 103424 in all, far more than the file has.
  p[952] = 100;
  EXPECT_EQ(sniff_bytes(p).kind, MediaKind::None);
}

TEST(MediaDetect, FileVariantLeavesPositionAtZero) {
  Bytes w = make_wav(WavSpec{}, pcm(16000));
  std::string path = temp_path("pos.wav");
  write_file(path, w);
  auto f = platform::open_read(path);
  ASSERT_TRUE(f.has_value());
  std::uint8_t skip[100];
  ASSERT_TRUE(f->read(skip).has_value());
  // The earlier read left the position at 100, so detection has to find the header from the start
  // of the file and then return there.
  EXPECT_EQ(sniff_media_file(*f, w.size()).kind, MediaKind::Audio);
  std::uint8_t first[4];
  ASSERT_EQ(*f->read(first), 4u);
  EXPECT_EQ(std::memcmp(first, "RIFF", 4), 0);
  // Non-media also ends at position 0.
  ASSERT_TRUE(f->read(skip).has_value());
  // The file is still a WAV; the stated size of 100 bytes, below the 8192 limit, is what makes the
  // answer None.
  EXPECT_EQ(sniff_media_file(*f, 100).kind, MediaKind::None);
  ASSERT_EQ(*f->read(first), 4u);
  EXPECT_EQ(std::memcmp(first, "RIFF", 4), 0);
}

TEST(MediaDetect, HostileHeadersNeverCrash) {
  // Random bytes behind each magic, many seeds: detection answers without failing.
  for (std::uint32_t seed = 0; seed < 300; ++seed) {
    // The length depends on the seed and stays above 8192, so no input is turned away for its
    // size, and a failing seed gives the same bytes again.
    Bytes b = random_bytes(9000 + seed, seed);
    const char* magics[] = {"RIFF", "FORM", "BM"};
    std::memcpy(b.data(), magics[seed % 3], std::strlen(magics[seed % 3]));
    if (seed % 3 == 0) std::memcpy(&b[8], "WAVE", 4);
    if (seed % 3 == 1) std::memcpy(&b[8], seed % 2 ? "AIFF" : "AIFC", 4);
    MediaInfo m = sniff_bytes(b);
    if (m.kind != MediaKind::None) {
      // Random fields may pass as a real header. Whatever is then reported must lie within the
      // file, since later code reads that range.
      EXPECT_LE(m.data_offset + m.run_bytes(), b.size());
    }
  }
}

}  // namespace
}  // namespace orvex::test

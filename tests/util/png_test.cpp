// PNG images read back by ImageMagick and by decode_png: the pixels match
// exactly; hostile files are refused before any large allocation.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <tuple>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "util/crc32.h"
#include "util/png.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

// An absolute path, because access() tests this very file and does not search PATH.
const char* CONVERT = "/usr/bin/convert";

// Builds a test image whose channels follow position and seed by different formulas, so misplaced
// rows, columns or channels show up in a comparison. The casts wrap modulo 256: with seed 3 the
// first channel is 36 * 7 + 3 = 255 at x = 36 and starts over beyond that.
RgbaImage pattern(std::uint32_t w, std::uint32_t h, unsigned seed) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      // Rows follow each other without padding, four bytes a pixel. Widening y first keeps the
      // index from being computed in 32 bits.
      std::uint8_t* p = &img.pixels[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x * 7 + seed);
      p[1] = std::uint8_t(y * 13);
      p[2] = std::uint8_t((x ^ y) * seed);
      p[3] = std::uint8_t(seed == 0 ? 255 : (x + y) * 5);  // opaque, or varying alpha
    }
  return img;
}

// Has convert turn the PNG into raw RGBA bytes and returns them. Failures are recorded with EXPECT
// because ASSERT cannot be used in a function that returns a value; if the output cannot be read,
// the empty result then fails the caller's comparison.
std::vector<std::uint8_t> decode_with_imagemagick(const std::vector<std::uint8_t>& png, const std::string& name) {
  // The process id keeps test runs going on at the same time out of each other's files.
  std::string dir = platform::temp_dir() + "/orvex-png-test-" + std::to_string(::getpid());
  EXPECT_TRUE(platform::make_dirs(dir));
  std::string in = dir + "/" + name + ".png";
  std::string out = dir + "/" + name + ".rgba";
  EXPECT_TRUE(platform::replace_file_contents(in, png));
  // The rgba: prefix asks for bare samples without a header and -depth 8 for one byte each, so the
  // output compares directly with the pixels vector.
  auto r = platform::run_process({CONVERT, in, "-depth", "8", "rgba:" + out});
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->stderr_text : r.error().text());
  auto pixels = platform::read_file_contents(out, 1 << 26);
  (void)platform::remove_file(in);
  (void)platform::remove_file(out);
  (void)platform::remove_empty_dir(dir);
  return pixels ? *pixels : std::vector<std::uint8_t>{};
}

// Checks the encoder against an independent decoder, since a mistake shared by encode_png and
// decode_png would go unnoticed in a round trip.
TEST(Png, ImageMagickReadsBackTheSamePixels) {
  ORVEX_SKIP_ON_WINDOWS("needs Linux tools (sox, ImageMagick, espeak, zip, gzip) that a Windows program cannot start");
  if (access(CONVERT, X_OK) != 0) GTEST_SKIP() << "imagemagick is not installed (scripts/setup --test)";
  struct Case {
    std::uint32_t w, h;
    unsigned seed;
  };
  for (Case c : {Case{1, 1, 0}, Case{16, 16, 0}, Case{37, 5, 3}, Case{5, 300, 11}, Case{256, 64, 1}}) {
    RgbaImage img = pattern(c.w, c.h, c.seed);
    auto png = encode_png(img);
    ASSERT_TRUE(png) << png.error().text();
    EXPECT_EQ(decode_with_imagemagick(*png, std::to_string(c.w) + "x" + std::to_string(c.h)), img.pixels)
        << c.w << "x" << c.h;
  }
}

TEST(Png, HeaderAndChunkLayout) {
  auto png = encode_png(pattern(3, 2, 0));
  ASSERT_TRUE(png);
  // The 8-byte signature, then the IHDR chunk: body length 13, width 3 and height 2 in big-endian
  // order, depth 8, colour type 6 for RGBA, and zeros for compression, filter and interlacing.
  const std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                          0,    0,   0,   3,   0,    0,    0,    2,    8, 6, 0, 0,  0};
  // The 12 is the size of the closing chunk; asserting the length first keeps both comparisons
  // below inside the data.
  ASSERT_GE(png->size(), head.size() + 12);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), png->begin()));
  // IEND has no body, so its length is zero and its checksum is the same in every PNG.
  const std::vector<std::uint8_t> tail = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), png->end() - 12));
}

TEST(Png, RefusesSizesThatDoNotMatch) {
  std::vector<std::uint8_t> four(4);
  // No pixels is the exact amount for a zero side, so it is the side itself that is refused here.
  EXPECT_FALSE(encode_png(0, 1, {}));
  EXPECT_FALSE(encode_png(1, 0, {}));
  EXPECT_FALSE(encode_png(2, 1, four));  // needs 8 bytes
  EXPECT_FALSE(encode_png(PNG_MAX_SIDE + 1, 1, four));
  auto bad = encode_png(1, 2, four);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidInput);
}

// Needs no outside tool, so the round trip is also tested where ImageMagick is missing.
TEST(Png, DecodeReadsBackWhatEncodeWrote) {
  for (auto [w, h, seed] : {std::tuple{1u, 1u, 0u}, {37u, 5u, 3u}, {5u, 300u, 11u}, {256u, 64u, 1u}}) {
    RgbaImage img = pattern(w, h, seed);
    auto png = encode_png(img);
    ASSERT_TRUE(png);
    auto back = decode_png(*png);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_EQ(back->width, w);
    EXPECT_EQ(back->height, h);
    EXPECT_EQ(back->pixels, img.pixels) << w << "x" << h;
  }
}

// Files written by another encoder in each colour type decode_png reads: the
// same pixels as ImageMagick's own decoding.
TEST(Png, DecodeReadsImageMagicksColourTypes) {
  ORVEX_SKIP_ON_WINDOWS("needs Linux tools (sox, ImageMagick, espeak, zip, gzip) that a Windows program cannot start");
  // Both skips come before the directory is made, so a skipped run leaves nothing behind.
  if (access(CONVERT, X_OK) != 0) GTEST_SKIP() << "imagemagick is not installed (scripts/setup --test)";
  std::string dir = platform::temp_dir() + "/orvex-png-types-" + std::to_string(::getpid());
  ASSERT_TRUE(platform::make_dirs(dir));
  auto source = encode_png(pattern(23, 17, 5));
  ASSERT_TRUE(source);
  ASSERT_TRUE(platform::replace_file_contents(dir + "/in.png", *source));
  struct Case {
    const char* name;
    std::vector<std::string> args;
  };
  for (const Case& c : {Case{"grey", {"-colorspace", "Gray", "-alpha", "off", "-define", "png:color-type=0"}},
                        Case{"grey-alpha", {"-colorspace", "Gray", "-define", "png:color-type=4"}},
                        Case{"rgb", {"-alpha", "off", "-define", "png:color-type=2"}},
                        Case{"rgba", {"-define", "png:color-type=6"}}}) {
    const std::string out = dir + "/" + c.name + ".png";
    std::vector<std::string> argv{CONVERT, dir + "/in.png"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    argv.insert(argv.end(), {"-depth", "8", "PNG:" + out});
    auto r = platform::run_process(argv);
    ASSERT_TRUE(r && r->exit_code == 0) << c.name;
    auto bytes = platform::read_file_contents(out, 1 << 20);
    ASSERT_TRUE(bytes);
    // Byte 25 is the colour type: 8 bytes of signature, 8 of chunk length and type, 8 of width and
    // height, 1 of depth. Without this check convert could pick another type and the case would
    // not test what its name says.
    EXPECT_EQ((*bytes)[25], c.name == std::string("grey") ? 0 : c.name == std::string("grey-alpha") ? 4
                            : c.name == std::string("rgb") ? 2 : 6) << c.name;
    auto mine = decode_png(*bytes);
    ASSERT_TRUE(mine) << c.name << ": " << mine.error().text();
    // The expected pixels come from the converted file, not from the source image, because going
    // grey or dropping alpha changes them.
    EXPECT_EQ(mine->pixels, decode_with_imagemagick(*bytes, c.name)) << c.name;
    (void)platform::remove_file(out);
  }
  (void)platform::remove_file(dir + "/in.png");
  (void)platform::remove_empty_dir(dir);
}

// Rewrites one chunk's body and fixes its checksum, so only the content is hostile.
std::vector<std::uint8_t> with_header(std::vector<std::uint8_t> png, std::uint32_t w, std::uint32_t h,
                                      std::uint8_t depth = 8, std::uint8_t colour = 6) {
  // Stores a number in big-endian order, as PNG requires: 300 becomes 0, 0, 1, 44.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + i] = std::uint8_t(v >> (24 - 8 * i));
  };
  put(16, w);
  put(20, h);
  png[24] = depth;
  png[25] = colour;
  // The checksum covers chunk type and body but not the length, so 4 + 13 = 17 bytes from offset
  // 12, and is stored right behind them at 29. It has to come after the other writes, or it would
  // describe the old header.
  put(29, crc32_update(0, std::span(png).subspan(12, 17)));
  return png;
}

TEST(Png, DecodeRefusesHostileFiles) {
  auto good = encode_png(pattern(40, 30, 7));
  ASSERT_TRUE(good);
  // Every truncation fails cleanly.
  for (std::size_t n = 0; n < good->size(); ++n) {
    // The longest prefix lacks just the last checksum byte of IEND, and even that must be refused.
    auto r = decode_png(std::span(*good).first(n));
    ASSERT_FALSE(r) << n;
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData);
  }
  std::vector<std::uint8_t> flipped = *good;
  flipped[flipped.size() / 2] ^= 0x10;
  const std::vector<std::uint8_t> cases[] = {
      flipped,                                      // checksum mismatch
      with_header(*good, 40, 31),                   // header claims a row more than the data holds
      with_header(*good, 40, 29),                   // the data holds a row more than the header
      with_header(*good, PNG_MAX_SIDE + 1, 1),      // over the side limit
      with_header(*good, PNG_MAX_SIDE, PNG_MAX_SIDE),  // over the pixel limit, from a tiny file
      with_header(*good, 0, 30),
      with_header(*good, 40, 30, 16),               // 16-bit
      with_header(*good, 40, 30, 8, 3),             // palette
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto r = decode_png(cases[i]);
    ASSERT_FALSE(r) << i;
    EXPECT_EQ(r.error().kind, IoErrorKind::InvalidData) << i;
  }
  // The second argument limits the pixel count and is inclusive: 1199 refuses this image of 1200
  // pixels, 1200 lets it through.
  EXPECT_FALSE(decode_png(*good, 40 * 30 - 1));
  EXPECT_TRUE(decode_png(*good, 40 * 30));
}

}  // namespace
}  // namespace orvex

// PNG images read back by ImageMagick: the decoded pixels match exactly.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/process.h"
#include "platform/system.h"
#include "util/png.h"

namespace orvex {
namespace {

const char* CONVERT = "/usr/bin/convert";

RgbaImage pattern(std::uint32_t w, std::uint32_t h, unsigned seed) {
  RgbaImage img{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t y = 0; y < h; ++y)
    for (std::uint32_t x = 0; x < w; ++x) {
      std::uint8_t* p = &img.pixels[(std::size_t(y) * w + x) * 4];
      p[0] = std::uint8_t(x * 7 + seed);
      p[1] = std::uint8_t(y * 13);
      p[2] = std::uint8_t((x ^ y) * seed);
      p[3] = std::uint8_t(seed == 0 ? 255 : (x + y) * 5);  // opaque, or varying alpha
    }
  return img;
}

std::vector<std::uint8_t> decode_with_imagemagick(const std::vector<std::uint8_t>& png, const std::string& name) {
  std::string dir = platform::temp_dir() + "/orvex-png-test-" + std::to_string(::getpid());
  EXPECT_TRUE(platform::make_dirs(dir));
  std::string in = dir + "/" + name + ".png";
  std::string out = dir + "/" + name + ".rgba";
  EXPECT_TRUE(platform::replace_file_contents(in, png));
  auto r = platform::run_process({CONVERT, in, "-depth", "8", "rgba:" + out});
  EXPECT_TRUE(r && r->exit_code == 0) << (r ? r->stderr_text : r.error().text());
  auto pixels = platform::read_file_contents(out, 1 << 26);
  (void)platform::remove_file(in);
  (void)platform::remove_file(out);
  (void)platform::remove_empty_dir(dir);
  return pixels ? *pixels : std::vector<std::uint8_t>{};
}

TEST(Png, ImageMagickReadsBackTheSamePixels) {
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
  const std::vector<std::uint8_t> head = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R',
                                          0,    0,   0,   3,   0,    0,    0,    2,    8, 6, 0, 0,  0};
  ASSERT_GE(png->size(), head.size() + 12);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), png->begin()));
  const std::vector<std::uint8_t> tail = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xAE, 0x42, 0x60, 0x82};
  EXPECT_TRUE(std::equal(tail.begin(), tail.end(), png->end() - 12));
}

TEST(Png, RefusesSizesThatDoNotMatch) {
  std::vector<std::uint8_t> four(4);
  EXPECT_FALSE(encode_png(0, 1, {}));
  EXPECT_FALSE(encode_png(1, 0, {}));
  EXPECT_FALSE(encode_png(2, 1, four));  // needs 8 bytes
  EXPECT_FALSE(encode_png(PNG_MAX_SIDE + 1, 1, four));
  auto bad = encode_png(1, 2, four);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().kind, IoErrorKind::InvalidInput);
}

}  // namespace
}  // namespace orvex

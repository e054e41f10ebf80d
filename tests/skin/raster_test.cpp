/*
 * Renders backgrounds and checks the pixels, then checks the keys and the cache under which
 * rendered textures are kept. Geometry tests parse a CSS background, pass its layers to
 * rasterize_layers over a base colour and sample single pixels whose value can be worked out by
 * hand. Whole images go through expect_golden, which compares them with stored PNGs. The cache
 * tests stand plain numbers in for textures and record what the release callback receives.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/files.h"
#include "skin/skin.h"
#include "util/png.h"

namespace orvex::skin {
namespace {

// Rows follow each other without padding, four bytes to a pixel: in an image 104 wide, (13, 39)
// starts at byte (39 * 104 + 13) * 4 = 16276. There is no range check, so x and y must lie inside
// the image.
Rgba8 pixel(const RgbaImage& img, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = img.pixels.data() + (std::size_t(y) * img.width + x) * 4;
  return Rgba8{p[0], p[1], p[2], p[3]};
}

// The tolerance covers colour only; alpha has to match exactly.
bool near(Rgba8 a, Rgba8 b, int tolerance = 1) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance &&
         a.a == b.a;
}

const std::string GOLDEN_DIR = std::string(ORVEX_SOURCE_DIR) + "/tests/skin/goldens/";

// Compares with a golden PNG, allowing one step per channel for floating-point
// differences between builds. ORVEX_UPDATE_GOLDENS=1 rewrites the golden instead.
// Every rendered image is also written into the build tree (ORVEX_SKIN_RENDERS_DIR)
// for a person to look at.
void expect_golden(const RgbaImage& img, const std::string& name) {
  // The ASSERTs here leave only this helper, so a test goes on to its next image after one has
  // failed.
  auto png = encode_png(img);
  ASSERT_TRUE(png);
  (void)platform::make_dirs(ORVEX_SKIN_RENDERS_DIR);
  (void)platform::replace_file_contents(std::string(ORVEX_SKIN_RENDERS_DIR) + "/" + name, *png);
  // Returning here skips the comparison, so a run that rewrites goldens doesn't check the picture
  // itself.
  if (std::getenv("ORVEX_UPDATE_GOLDENS")) {
    ASSERT_TRUE(platform::replace_file_contents(GOLDEN_DIR + name, *png));
    return;
  }
  // Reads at most 16 MiB.
  auto bytes = platform::read_file_contents(GOLDEN_DIR + name, 1 << 24);
  ASSERT_TRUE(bytes) << name;
  auto golden = decode_png(*bytes);
  ASSERT_TRUE(golden) << name << ": " << golden.error().text();
  // The sizes must agree before the loop, because both images are indexed with the same x and y.
  ASSERT_EQ(golden->width, img.width);
  ASSERT_EQ(golden->height, img.height);
  // Differing pixels are counted and reported once, instead of one failure for each.
  std::size_t off = 0;
  for (std::uint32_t y = 0; y < img.height; ++y)
    for (std::uint32_t x = 0; x < img.width; ++x)
      if (!near(pixel(img, x, y), pixel(*golden, x, y))) ++off;
  EXPECT_EQ(off, 0u) << name << ": pixels that differ from the golden";
}

// Gives null for an unknown id, and the tests dereference the result at once, so they may only ask
// for skins that exist.
SkinRef builtin(std::string_view id) {
  for (auto& s : builtin_skins())
    if (s->id == id) return s;
  return nullptr;
}

Rgba8 hex8(std::uint32_t rgb) { return Rgba8{std::uint8_t(rgb >> 16), std::uint8_t(rgb >> 8), std::uint8_t(rgb), 255}; }

TEST(SkinRaster, VelmarGoldens) {
  for (const char* id : {"velmar", "velmar-light"})
    for (float density : {1.0f, 2.0f}) {
      SCOPED_TRACE(id);
      auto img = rasterize_skin_background(*builtin(id), 240, 150, density);
      // Size is given in points and the image comes out in pixels: 240 x 150 at density 2 is 480 x
      // 300.
      EXPECT_EQ(img.width, std::uint32_t(240 * density));
      EXPECT_EQ(img.height, std::uint32_t(150 * density));
      expect_golden(img, std::string(id) + "-" + (density == 1.0f ? "1x" : "2x") + ".png");
    }
}

TEST(SkinRaster, RepeatingTile) {
  // The dot's centre is at 13 in a tile of 26, so copies are centred at 13, 39, 65 and 91 across
  // and at 13 and 39 down.
  auto layers = parse_css_background(
      "radial-gradient(circle at 13px 13px, #B8331F 0 8px, #9E2716 8px 9px, transparent 9.5px) 0 0 / 26px 26px, "
      "linear-gradient(90deg, #FFE4A3, #F9C96A)");
  ASSERT_EQ(layers.size(), 2u);
  auto img = rasterize_layers(layers, hex8(0), 104, 52, 1);
  // The dot repeats every 26 points from its origin.
  for (std::uint32_t x : {13u, 39u, 65u, 91u})
    for (std::uint32_t y : {13u, 39u}) EXPECT_EQ(pixel(img, x, y), hex8(0xB8331F)) << x << "," << y;
  // The corner is about 17.7 pixels from the nearest centre, well past the 9.5 where the dot ends,
  // so the gradient below shows through.
  EXPECT_NE(pixel(img, 0, 0), hex8(0xB8331F));
  expect_golden(img, "tile-repeat.png");

  auto once = parse_css_background(
      "radial-gradient(circle at 13px 13px, #B8331F 0 8px, transparent 9.5px) 0 0 / 26px 26px no-repeat");
  // With no-repeat the tile is drawn once at the origin, and where its copies would be the base
  // colour remains.
  auto single = rasterize_layers(once, hex8(0x000000), 104, 52, 1);
  EXPECT_EQ(pixel(single, 13, 13), hex8(0xB8331F));
  EXPECT_EQ(pixel(single, 39, 13), hex8(0));
  EXPECT_EQ(pixel(single, 13, 39), hex8(0));
}

TEST(SkinRaster, ConicQuadrants) {
  // A stop at 0 is raised to the position before it, so each colour change is a hard edge at 25,
  // 50 or 75 percent. The samples lie on the diagonals, as far from those edges as possible.
  auto layers = parse_css_background("conic-gradient(#22224A 25%, #1D1D3A 0 50%, #22224A 0 75%, #1D1D3A 0)");
  auto img = rasterize_layers(layers, hex8(0xffffff), 64, 64, 1);
  EXPECT_EQ(pixel(img, 48, 16), hex8(0x22224A));  // top right, first quarter clockwise from the top
  EXPECT_EQ(pixel(img, 48, 48), hex8(0x1D1D3A));
  EXPECT_EQ(pixel(img, 16, 48), hex8(0x22224A));
  EXPECT_EQ(pixel(img, 16, 16), hex8(0x1D1D3A));
  expect_golden(img, "conic-quadrants.png");
  expect_golden(rasterize_skin_background(*builtin("8bit"), 96, 64, 1.5f), "8bit-checker.png");
}

TEST(SkinRaster, LinearDirections) {
  auto down = rasterize_layers(parse_css_background("linear-gradient(180deg, #102658 0%, #04091C 100%)"), hex8(0xff0000),
                               50, 100, 1);
  EXPECT_TRUE(near(pixel(down, 0, 0), hex8(0x102658), 1));
  EXPECT_TRUE(near(pixel(down, 49, 99), hex8(0x04091C), 1));
  // A gradient running straight down must not vary along a row.
  for (std::uint32_t y = 0; y < 100; y += 9) EXPECT_EQ(pixel(down, 0, y), pixel(down, 49, y));
  auto right = rasterize_layers(parse_css_background("linear-gradient(90deg, #000000, #ffffff)"), hex8(0), 100, 10, 1);
  // Colours are taken at pixel centres, so the first pixel is at 0.5 / 100 of the way and has a
  // red of about 1, not exactly 0.
  EXPECT_LE(pixel(right, 0, 5).r, 2);
  EXPECT_GE(pixel(right, 99, 5).r, 253);
  EXPECT_EQ(pixel(right, 50, 0), pixel(right, 50, 9));
}

TEST(SkinRaster, StopPlacement) {
  // red, 30% green, blue: the open stops take 0 and 1.
  auto three = rasterize_layers(parse_css_background("linear-gradient(90deg, #ff0000, #00ff00 30%, #0000ff)"), hex8(0),
                                100, 1, 1);
  // The centre of pixel 29 is at 29.5%, which is 0.983 of the way to the stop at 30%. That leaves
  // 255 * 0.017 = 4 of red and gives 251 of green.
  EXPECT_TRUE(near(pixel(three, 29, 0), rgba8_premultiplied(4, 251, 0, 255), 1));
  // A later stop before an earlier one is raised to it: a hard edge at 50%.
  auto edge = rasterize_layers(parse_css_background("linear-gradient(90deg, #ff0000 50%, #0000ff 20%)"), hex8(0), 100,
                               1, 1);
  // Pixel centres at 49.5% and 50.5% fall on either side of the edge, so no pixel mixes the two
  // colours.
  EXPECT_EQ(pixel(edge, 49, 0), hex8(0xff0000));
  EXPECT_EQ(pixel(edge, 50, 0), hex8(0x0000ff));
  // Translucent layers composite over the base colour.
  auto over = rasterize_layers(parse_css_background("rgba(255,255,255,.5)"), hex8(0x000000), 4, 4, 1);
  EXPECT_TRUE(near(pixel(over, 1, 1), hex8(0x808080), 1));
}

TEST(SkinRaster, Degenerate) {
  Skin plain = skin_from_vars("plain", "Plain", true, false, {{"bg", "#336699"}});
  // Sizes that round to nothing or are negative still give one pixel, so an image is never empty.
  auto img = rasterize_skin_background(plain, 0.2f, -5, 1);
  EXPECT_EQ(img.width, 1u);
  EXPECT_EQ(img.height, 1u);
  EXPECT_EQ(pixel(img, 0, 0), hex8(0x336699));
  // The base colour's alpha is not used: the image is always opaque.
  Skin clear = skin_from_vars("clear", "Clear", true, false, {{"bg", "rgba(255, 0, 0, 0.5)"}});
  EXPECT_EQ(pixel(rasterize_skin_background(clear, 2, 2, 1), 0, 0).a, 255);
}

TEST(SkinTextureKeys, Rounding) {
  EXPECT_EQ(make_skin_texture_key("velmar", 10.5f, 20.4f, 1.5f), (SkinTextureKey{"velmar", 11, 20, 150}));
  struct ScaleCase {
    float pixels_per_point;
    std::uint32_t scale;
  };
  // The scale is cut to whole hundredths, not rounded: 1.5099 gives 150. Cutting alone would fail
  // for 1.17, which as a float is slightly below its written value and would give 116, so such
  // near misses have to be lifted to 117.
  for (ScaleCase c : {ScaleCase{1.0f, 100}, ScaleCase{1.5f, 150}, ScaleCase{1.5001f, 150}, ScaleCase{1.51f, 151},
                      ScaleCase{1.5099f, 150}, ScaleCase{1.17f, 117}, ScaleCase{1.05f, 105}, ScaleCase{0.53f, 53},
                      ScaleCase{2.25f, 225}, ScaleCase{0.004f, 0}})
    EXPECT_EQ(make_skin_texture_key("velmar", 10, 20, c.pixels_per_point).scale, c.scale) << c.pixels_per_point;
  // Every factor written with two decimals keys as written.
  for (std::uint32_t hundredths = 1; hundredths <= 1000; ++hundredths)
    EXPECT_EQ(make_skin_texture_key("v", 1, 1, float(hundredths) / 100.0f).scale, hundredths);
  // Out-of-range values stop at the ends of the 32-bit range. Converting them directly would be
  // undefined behaviour in C++.
  EXPECT_EQ(make_skin_texture_key("v", -3, 1e20f, -1).width, 0u);
  EXPECT_EQ(make_skin_texture_key("v", -3, 1e20f, -1).height, 0xFFFFFFFFu);
  EXPECT_EQ(make_skin_texture_key("v", -3, 1e20f, -1).scale, 0u);
  // The scale is not part of the name, so textures of one size at two densities share it. Only the
  // key tells them apart.
  EXPECT_EQ(skin_texture_name(SkinTextureKey{"velmar", 1100, 720, 200}), "skin-velmar-1100x720");
}

TEST(SkinTextureKeys, CacheClearsPastTheLimit) {
  // Declared outside the block because the cache's destructor still calls the callback, which
  // writes to this vector.
  std::vector<SkinTextureCache::Handle> released;
  {
    SkinTextureCache cache([&](SkinTextureCache::Handle h) { released.push_back(h); });
    auto key = [](std::uint32_t i) { return SkinTextureKey{"s", i, 10, 100}; };
    // Follows the order a caller uses: look up, make room, insert. make_room clears only when more
    // than 80 entries are held, so before the 81st insert, with exactly 80, it does nothing.
    for (std::uint32_t i = 0; i < 81; ++i) {
      ASSERT_FALSE(cache.find(key(i)));
      cache.make_room();
      cache.insert(key(i), i + 1);
    }
    EXPECT_EQ(cache.size(), 81u);
    // Handles are the index plus one, so key 5 holds 6.
    EXPECT_EQ(*cache.find(key(5)), 6u);
    EXPECT_TRUE(released.empty());
    cache.make_room();  // the 82nd distinct key
    // Everything goes at once, not just the oldest entry, so a handle obtained before make_room
    // may no longer be valid after it.
    EXPECT_EQ(released.size(), 81u);
    EXPECT_EQ(cache.size(), 0u);
    cache.insert(key(81), 100);
    cache.insert(key(81), 101);  // replacing releases the old texture
    EXPECT_EQ(released.back(), 100u);
    EXPECT_EQ(*cache.find(key(81)), 101u);
  }
  EXPECT_EQ(released.back(), 101u);  // the cache's end releases what is left
}

}  // namespace
}  // namespace orvex::skin

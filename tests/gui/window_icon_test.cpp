// The window icon's pixels: the count of each class and the pixels at its edges.
#include <gtest/gtest.h>

#include "gui/window_icon.h"

namespace orvex {
namespace {

enum class Px { Arrow, Ring, Disc, Clear, Other };

// Sorts a pixel by exact colour. A half-transparent or blended pixel becomes Other, so a zero
// count of Other means that the 64-pixel icon has hard edges only.
Px classify(const WindowIcon& icon, unsigned x, unsigned y) {
  const std::uint8_t* p = &icon.rgba[(y * icon.width + x) * 4];
  auto is = [&](int r, int g, int b) { return p[0] == r && p[1] == g && p[2] == b; };
  // Transparent pixels must still carry the disc's colour under their zero alpha.
  if (p[3] == 0) return is(14, 34, 80) ? Px::Clear : Px::Other;
  if (p[3] != 255) return Px::Other;
  if (is(234, 244, 255)) return Px::Arrow;
  if (is(30, 155, 255)) return Px::Ring;
  if (is(14, 34, 80)) return Px::Disc;
  return Px::Other;
}

TEST(WindowIcon, SizeAndClassCounts) {
  WindowIcon icon = make_window_icon();
  ASSERT_EQ(icon.width, 64u);
  ASSERT_EQ(icon.height, 64u);
  ASSERT_EQ(icon.rgba.size(), 16384u);
  int count[5] = {};
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 64; ++x) ++count[int(classify(icon, x, y))];
  // The four counts add up to 64 * 64 = 4096. The opaque three make 3024, close to the area of a
  // disc of radius 31, about 3019.
  EXPECT_EQ(count[int(Px::Arrow)], 216);
  EXPECT_EQ(count[int(Px::Ring)], 996);
  EXPECT_EQ(count[int(Px::Disc)], 1812);
  EXPECT_EQ(count[int(Px::Clear)], 1072);
  EXPECT_EQ(count[int(Px::Other)], 0);
  EXPECT_EQ(make_window_icon().rgba, icon.rgba);  // pure
}

TEST(WindowIcon, EdgePixels) {
  WindowIcon icon = make_window_icon();
  struct Case {
    unsigned x, y;
    Px want;
  } cases[] = {
      {32, 32, Px::Arrow}, {32, 18, Px::Arrow}, {32, 17, Px::Disc},  {32, 42, Px::Arrow},
      {32, 43, Px::Disc},  {21, 32, Px::Arrow}, {20, 32, Px::Disc},  {32, 7, Px::Ring},
      {1, 32, Px::Disc},   {0, 32, Px::Clear},  {0, 0, Px::Clear},   {63, 63, Px::Clear},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(icon, c.x, c.y), c.want) << c.x << "," << c.y;
}

TEST(WindowIcon, MirrorSymmetric) {
  WindowIcon icon = make_window_icon();
  // Column x pairs with 63 - x, so the left half covers every pair.
  for (unsigned y = 0; y < 64; ++y)
    for (unsigned x = 0; x < 32; ++x) EXPECT_EQ(classify(icon, x, y), classify(icon, 63 - x, y)) << x << "," << y;
}

// The desktop's sizes: the same drawing, its disc covering the same share of
// the square, the arrow at the centre and the ring where the 64-pixel image
// has it, the corners clear; 64 is the window's image itself.
TEST(WindowIcon, ThemeSizesDrawTheSameIcon) {
  EXPECT_EQ(make_window_icon(64).rgba, make_window_icon().rgba);
  for (std::uint32_t size : {16u, 22u, 24u, 32u, 48u, 128u, 256u}) {
    WindowIcon icon = make_window_icon(size);
    ASSERT_EQ(icon.width, size);
    ASSERT_EQ(icon.height, size);
    ASSERT_EQ(icon.rgba.size(), std::size_t(size) * size * 4);
    auto px = [&](std::uint32_t x, std::uint32_t y) { return &icon.rgba[(std::size_t(y) * size + x) * 4]; };
    // Summed alpha is the covered area in pixels, with blended edge pixels counting in part.
    double alpha = 0;
    for (std::uint32_t i = 0; i < size * size; ++i) alpha += icon.rgba[i * 4 + 3] / 255.0;
    // The disc of radius 31 in a 64-pixel square, scaled to this size: at 16 it is about 188.7
    // pixels, with 3.8 allowed either way.
    const double disc = 3.14159265 * 31 * 31 / (64.0 * 64.0) * size * size;
    EXPECT_NEAR(alpha, disc, disc * 0.02) << size;
    EXPECT_EQ(px(0, 0)[3], 0) << size;
    EXPECT_EQ(px(size - 1, size - 1)[3], 0) << size;
    const std::uint8_t* centre = px(size / 2, size / 2);
    EXPECT_EQ(centre[3], 255) << size;
    EXPECT_EQ(centre[0], 234) << size;
    // Integer division rounds down, so size 16 samples row 1 and size 22 row 2.
    const std::uint8_t* ring = px(size / 2, size * 7 / 64);  // the 64-pixel image's (32, 7)
    EXPECT_EQ(ring[2], 255) << size;
    // The arrow's blue is 255 as well; low red is what tells the ring from it.
    EXPECT_LT(ring[0], 60) << size;
    // Only alpha is compared here, and the sizes are all even, so no middle column is left out.
    for (std::uint32_t y = 0; y < size; ++y)
      for (std::uint32_t x = 0; x < size / 2; ++x)
        ASSERT_EQ(px(x, y)[3], px(size - 1 - x, y)[3]) << size << ": " << x << "," << y;
  }
}

}  // namespace
}  // namespace orvex

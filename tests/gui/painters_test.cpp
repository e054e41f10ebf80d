#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>

#include "gui_test_support.h"

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;

TEST(RoundedRectPath, PointCountsAndClamping) {
  struct Case {
    Rect rect;
    float radius;
    std::size_t points;
    float effective;
  };
  const Case cases[] = {
      {{{0, 0}, {100, 40}}, 0.4f, 4, 0.4f},
      {{{0, 0}, {100, 40}}, 8, 44, 8},
      {{{0, 0}, {100, 20}}, 50, 44, 10},  // semicircles of half the height
      {{{0, 0}, {100, 40}}, -3, 4, 0},
      {{{0, 0}, {100, 40}}, std::nanf(""), 44, 20},  // a missing radius is ignored
  };
  for (const Case& c : cases) {
    auto pts = rounded_rect_path(c.rect, c.radius);
    ASSERT_EQ(pts.size(), c.points) << c.radius;
    // Starts at the top end of the top-right corner and runs clockwise.
    EXPECT_NEAR(pts[0].x, c.rect.max.x - c.effective, 1e-4);
    EXPECT_NEAR(pts[0].y, c.rect.min.y, 1e-4);
    for (Vec2 p : pts) {
      EXPECT_GE(p.x, c.rect.min.x - 1e-4);
      EXPECT_LE(p.x, c.rect.max.x + 1e-4);
      EXPECT_GE(p.y, c.rect.min.y - 1e-4);
      EXPECT_LE(p.y, c.rect.max.y + 1e-4);
    }
  }
}

TEST(Painters, GradientRectMesh) {
  MemoryTextureFactory tex;
  RecordingPainter p(nullptr, &tex);
  const Rgba8 top{200, 0, 0, 200}, bottom{0, 0, 100, 100};
  paint_gradient_rect(p, {{10, 10}, {110, 60}}, 6, top, bottom);
  ASSERT_EQ(p.meshes.size(), 1u);
  const Mesh& m = p.meshes[0];
  ASSERT_EQ(m.vertices.size(), 45u);
  ASSERT_EQ(m.indices.size(), 44u * 3);
  EXPECT_EQ(m.vertices[0].colour, (Rgba8{100, 0, 50, 150}));  // the centre at half height
  EXPECT_EQ(m.vertices[1].colour, top);                       // the top edge
  for (const Vertex& v : m.vertices) {
    if (v.pos.y == 60) {
      EXPECT_EQ(v.colour, bottom);
    }
  }
  EXPECT_EQ(m.indices[m.indices.size() - 2], 44u);
  EXPECT_EQ(m.indices.back(), 1u);
}

TEST(Painters, DiscFollowsTheGlow) {
  MemoryTextureFactory tex;
  select_glow_skin(true);
  {
    RecordingPainter p(nullptr, &tex);
    paint_disc(p, {50, 50}, 20, {10, 20, 30, 40});
    ASSERT_EQ(p.meshes.size(), 1u);
    const Mesh& m = p.meshes[0];
    EXPECT_EQ(m.vertices.size(), 73u);
    EXPECT_EQ(m.indices.size(), 72u * 3);
    EXPECT_EQ(m.vertices[0].colour, (Rgba8{10, 20, 30, 40}));
    for (std::size_t i = 1; i < m.vertices.size(); ++i) EXPECT_EQ(m.vertices[i].colour, Rgba8{});
    EXPECT_NEAR(m.vertices[1].pos.x, 70, 1e-4);
  }
  select_glow_skin(false);
  {
    RecordingPainter p(nullptr, &tex);
    paint_disc(p, {50, 50}, 20, {10, 20, 30, 40});
    EXPECT_TRUE(p.meshes.empty());
    paint_disc(p, {50, 50}, 20, {0, 0, 0, 70});  // black keeps its strength
    ASSERT_EQ(p.meshes.size(), 1u);
    EXPECT_EQ(p.meshes[0].vertices[0].colour, (Rgba8{0, 0, 0, 70}));
  }
}

TEST(Painters, StarMesh) {
  MemoryTextureFactory tex;
  RecordingPainter p(nullptr, &tex);
  paint_star(p, {100, 100}, 10);
  ASSERT_EQ(p.meshes.size(), 1u);
  const Mesh& m = p.meshes[0];
  EXPECT_EQ(m.vertices.size(), 12u);
  EXPECT_EQ(m.indices.size(), 30u);
  for (const Vertex& v : m.vertices) EXPECT_EQ(v.colour, (Rgba8{255, 222, 0, 255}));
  EXPECT_NEAR(m.vertices[1].pos.y, 90, 1e-4);  // the first point straight up
  EXPECT_NEAR(std::hypot(m.vertices[2].pos.x - 100, m.vertices[2].pos.y - 100), 4.2, 1e-4);
  EXPECT_NEAR(m.vertices[11].pos.x, m.vertices[1].pos.x, 1e-4);
}

TEST(SkinBackground, CacheKeyAndClearingRule) {
  scratch_dir();
  drop_skin_texture_entries();
  MemoryTextureFactory tex;
  RecordingPainter p(nullptr, &tex, 1.5f);
  const auto skin = skin::current_skin();
  const std::size_t before = skin_backgrounds_rasterised();
  paint_skin_background(p, *skin, {{0, 0}, {40, 30}}, 8);
  paint_skin_background(p, *skin, {{5, 5}, {45, 35}}, 0);  // same size, other radius and place
  p.set_pixels_per_point(1.5001f);
  paint_skin_background(p, *skin, {{0, 0}, {40, 30}}, 8);
  EXPECT_EQ(skin_backgrounds_rasterised() - before, 1u);
  p.set_pixels_per_point(1.51f);  // a new scale (151), though only a hundredth away
  paint_skin_background(p, *skin, {{0, 0}, {40, 30}}, 8);
  EXPECT_EQ(skin_backgrounds_rasterised() - before, 2u);
  EXPECT_EQ(tex.created, 2u);
  ASSERT_EQ(p.meshes.size(), 4u);
  const Mesh& m = p.meshes[0];
  EXPECT_NE(m.texture, 0u);
  EXPECT_EQ(m.vertices.size(), 45u);
  EXPECT_EQ(m.vertices[0].uv, (Vec2{0.5f, 0.5f}));
  for (const Vertex& v : m.vertices) EXPECT_EQ(v.colour, (Rgba8{255, 255, 255, 255}));

  drop_skin_texture_entries();
  p.set_pixels_per_point(1.0f);
  for (int i = 0; i < 81; ++i) paint_skin_background(p, *skin, {{0, 0}, {float(10 + i), 10}}, 0);
  EXPECT_EQ(skin_texture_cache_size(), 81u);
  paint_skin_background(p, *skin, {{0, 0}, {500, 10}}, 0);  // the 82nd key
  EXPECT_EQ(skin_texture_cache_size(), 1u);
  drop_skin_texture_entries();
  EXPECT_EQ(tex.alive(), 0u);
}

// In a window the large backgrounds are drawn on a worker: the first picture
// of a skin is waited for, a new size (a resize) shows the last picture
// stretched at once and the new one when the worker has it, each size once.
TEST(SkinBackground, WorkerKeepsTheLastPictureUntilTheNewSize) {
  scratch_dir();
  drop_skin_texture_entries();
  std::mutex m;
  std::condition_variable cv;
  int woken = 0;
  set_skin_backgrounds_async([&] {
    std::lock_guard lock(m);
    ++woken;
    cv.notify_all();
  });
  MemoryTextureFactory tex;
  RecordingPainter p(nullptr, &tex, 1.0f);
  const auto skin = skin::current_skin();
  const std::size_t before = skin_backgrounds_rasterised();
  paint_skin_background(p, *skin, {{0, 0}, {500, 560}}, 22);  // the window's first frame waits for it
  ASSERT_EQ(p.meshes.size(), 1u);
  const TextureId first = p.meshes[0].texture;
  EXPECT_NE(first, 0u);
  EXPECT_EQ(skin_backgrounds_rasterised() - before, 1u);
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return woken == 1; });
  }
  // A new size: the frame does not wait, the old picture stands in.
  paint_skin_background(p, *skin, {{0, 0}, {640, 600}}, 22);
  ASSERT_EQ(p.meshes.size(), 2u);
  EXPECT_EQ(p.meshes[1].texture, first);
  EXPECT_EQ(p.meshes[1].vertices[1].pos.x, p.meshes[0].vertices[1].pos.x + 140);  // drawn over the new size
  {
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return woken == 2; });
  }
  paint_skin_background(p, *skin, {{0, 0}, {640, 600}}, 22);
  ASSERT_EQ(p.meshes.size(), 3u);
  EXPECT_NE(p.meshes[2].texture, first);
  paint_skin_background(p, *skin, {{0, 0}, {500, 560}}, 22);  // back to the first size: from the cache
  EXPECT_EQ(p.meshes[3].texture, first);
  EXPECT_EQ(skin_backgrounds_rasterised() - before, 2u);
  // Small pictures (the skin cards) are drawn in the frame all the same.
  paint_skin_background(p, *skin, {{0, 0}, {120, 58}}, 10);
  EXPECT_EQ(skin_backgrounds_rasterised() - before, 3u);
  set_skin_backgrounds_inline();
  drop_skin_texture_entries();
}

}  // namespace
}  // namespace orvex::gui

namespace orvex::gui {
namespace {

// Corner radii are whole points within 0..255 whatever a skin's radius says:
// "1e38px" once rounded a window into an ellipse.
TEST(CornerRadius, RoundedAndClamped) {
  struct Case {
    float value;
    int radius;
  } cases[] = {{12.4f, 12}, {12.5f, 13}, {0, 0}, {-5, 0}, {300, 255}, {22 * (1e38f / 14), 255},
               {std::numeric_limits<float>::infinity(), 255}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  for (const Case& c : cases) EXPECT_EQ(int(corner_radius(c.value)), c.radius) << c.value;
  // The skin model keeps the huge radius; what the painters get is clamped.
  const Skin huge = skin::skin_from_vars("huge", "Huge", true, true, {{"radius", "1e38px"}});
  EXPECT_EQ(corner_radius(22 * huge.colors.radius_scale), 255);
  const auto outline = rounded_rect_path({{0, 0}, {1280, 800}}, corner_radius(22 * huge.colors.radius_scale));
  // A corner of radius 255, not a half-ellipse over the whole height.
  EXPECT_NEAR(outline.front().x, 1280 - 255, 1e-3);
}

}  // namespace
}  // namespace orvex::gui

/*
 * Exercises size formatting, arc geometry, the progress ring and the small clickable widgets
 * without opening a window. The geometry tests check returned points directly, while the ring and
 * link tests read back the paths and circles that a RecordingPainter collected. The widget tests
 * run one draw callback through a headless host, changing pointer or key state between frames, and
 * SoundCounter collects the sounds played. Input takes effect only when a frame is drawn, so the
 * number and order of frames are part of what these tests expect.
 */
#include <cmath>
#include <numbers>

#include "gui_test_support.h"

namespace orvex::gui {
namespace {

using namespace orvex::gui::testing;
constexpr float PI = std::numbers::pi_v<float>;

TEST(FormatSize, DecimalUnits) {
  // The unit is chosen before rounding: 999999 is below a million, so it rounds to 1000 KB and
  // does not become 1.0 MB. KB has no decimals, MB one and GB two, and GB also serves the largest
  // 64-bit value.
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},           {999, "999 B"},         {1000, "1 KB"},          {1499, "1 KB"},
      {999999, "1000 KB"},  {1000000, "1.0 MB"},    {1234567, "1.2 MB"},     {1234567890, "1.23 GB"},
      {2500000000, "2.50 GB"}, {UINT64_MAX, "18446744073.71 GB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(format_size(n), text) << n;
}

TEST(ArcPoints, CountsAndRadius) {
  auto full = arc_points(10, 20, -PI / 2, 3 * PI / 2);
  // A full turn is 180 steps of 2 degrees plus the end point. It starts at -PI/2, the top, because
  // y grows downwards.
  ASSERT_EQ(full.size(), 181u);
  EXPECT_NEAR(full[0].x, 10, 1e-3);
  EXPECT_NEAR(full[0].y, 20 - 92, 1e-3);
  auto none = arc_points(10, 20, 1, 1);
  // An empty span still yields three points, all at the same place on the radius of 92.
  ASSERT_EQ(none.size(), 3u);
  for (Vec2 p : none) {
    EXPECT_NEAR(p.x, 10 + 92 * std::cos(1.0f), 1e-3);
    EXPECT_NEAR(p.y, 20 + 92 * std::sin(1.0f), 1e-3);
  }
}

TEST(PaintArc, RunsThroughTheReferenceSide) {
  // The reference point lies opposite the quarter between 0 and pi/2: the arc
  // takes the three-quarter way round.
  auto pts = paint_arc({100, 100}, 2, 0, 0, 0, PI / 2, -10, -10);
  ASSERT_EQ(pts.size(), 17u);
  EXPECT_NEAR(pts[0].x, 100 + 16, 1e-3);
  // The long way from 0 ends at PI/2 - 2*PI, so its middle is -3*PI/4, up and left like the
  // reference offset (-10, -10). Point 8 is the middle of 17, and the radius is 8 times the scale
  // of 2.
  const float mid = (0 + (PI / 2 - 2 * PI)) / 2;
  EXPECT_NEAR(pts[8].x, 100 + 16 * std::cos(mid), 1e-3);
  EXPECT_NEAR(pts[8].y, 100 + 16 * std::sin(mid), 1e-3);
  // Near the quarter itself, the short way.
  auto short_way = paint_arc({0, 0}, 1, 0, 0, 0, PI / 2, 5, 5);
  EXPECT_NEAR(short_way[8].x, 8 * std::cos(PI / 4), 1e-3);
}

TEST(ProgressRing, Fractions) {
  scratch_dir();
  MemoryTextureFactory tex;
  const Rgba8 c{20, 120, 240, 255};
  {
    RecordingPainter p(nullptr, &tex);
    paint_progress_ring(p, 100, 100, 0, c);
    paint_progress_ring(p, 100, 100, -1, c);
    EXPECT_TRUE(p.order.empty());
  }
  {
    RecordingPainter p(nullptr, &tex);
    paint_progress_ring(p, 100, 100, 0.5f, c);
    // The glow's three strokes come first, so the main stroke is the last path.
    ASSERT_EQ(p.paths.size(), 4u);
    EXPECT_EQ(p.paths[3].width, 9);
    EXPECT_EQ(p.paths[3].colour, c);
    EXPECT_EQ(p.paths[0].width, 30);
    const Vec2 end = p.paths[3].points.back();
    EXPECT_NEAR(end.x, 100, 1e-3);  // six o'clock
    EXPECT_NEAR(end.y, 192, 1e-3);
    // Point 45 lies 45 steps of 2 degrees, a quarter turn, past the top.
    EXPECT_GT(p.paths[3].points[45].x, 100);  // through three o'clock
    // The two round ends, each with half the stroke's width of 9 as its radius.
    ASSERT_EQ(p.circles.size(), 2u);
    EXPECT_EQ(p.circles[0].radius, 4.5f);
  }
  RecordingPainter one(nullptr, &tex), over(nullptr, &tex);
  paint_progress_ring(one, 100, 100, 1, c);
  paint_progress_ring(over, 100, 100, 1.7f, c);
  // A closed ring has no ends to round, and 1.7 is drawn as 1.
  EXPECT_TRUE(one.circles.empty());
  ASSERT_EQ(one.paths.size(), over.paths.size());
  EXPECT_EQ(one.paths[3].points.size(), 181u);
  EXPECT_EQ(one.paths[3].points.back(), over.paths[3].points.back());
  // Without glow the ring has only its main stroke.
  select_glow_skin(false);
  RecordingPainter dull(nullptr, &tex);
  paint_progress_ring(dull, 100, 100, 0.5f, c);
  EXPECT_EQ(dull.paths.size(), 1u);
}

TEST(Widgets, ButtonClickPlaysOneSound) {
  auto host = headless();
  SoundCounter sounds;
  const Rect r{{100, 100}, {290, 132}};
  std::vector<bool> clicks;
  auto draw = [&](Ui& ui) { clicks.push_back(skin_button(ui, ui.painter(), r, "Import a skin…", false, "b")); };
  host->set_mouse({150, 110});
  host->frame(draw);
  host->frame(draw);
  EXPECT_TRUE(sounds.played.empty());  // hovering plays nothing
  host->set_mouse_down(true);
  host->frame(draw);
  host->set_mouse_down(false);
  host->frame(draw);
  host->frame(draw);
  EXPECT_EQ(sounds.played, std::vector<int>{0});
  // One entry per frame: two hovering, the press, the release that reports the click, and one
  // after it.
  EXPECT_EQ(clicks, (std::vector<bool>{false, false, false, true, false}));
}

TEST(Widgets, KeyboardActivationClicks) {
  auto host = headless();
  SoundCounter sounds;
  int clicks = 0;
  auto draw = [&](Ui& ui) {
    if (skin_button(ui, ui.painter(), {{100, 100}, {290, 132}}, "Browse", true, "browse")) ++clicks;
  };
  host->frame(draw);
  // An arrow key gives the window's first widget the keyboard focus.
  host->press_key(Key::Down);
  host->frame(draw);
  host->frame(draw);
  EXPECT_EQ(clicks, 0);
  host->press_key(Key::Space);
  host->frame(draw);
  host->frame(draw);
  host->frame(draw);
  EXPECT_EQ(clicks, 1);
  EXPECT_EQ(sounds.played, std::vector<int>{0});
}

TEST(Widgets, IconHitAreaColours) {
  auto host = headless();
  SoundCounter sounds;
  const SkinColors c = skin::current_skin_colors();
  std::vector<Rgba8> colours;
  auto draw = [&](Ui& ui) { colours.push_back(icon_hit_area(ui, {{10, 10}, {34, 34}}, "close").icon_colour); };
  host->set_mouse({500, 500});
  host->frame(draw);
  host->set_mouse({20, 20});
  host->frame(draw);
  host->frame(draw);
  ASSERT_EQ(colours.size(), 3u);
  EXPECT_EQ(colours[0], c.fg_dim);
  EXPECT_EQ(colours[2], c.fg);
  host->click({20, 20}, draw);
  EXPECT_EQ(sounds.played, std::vector<int>{0});
}

TEST(Widgets, LinkUnderlineOfShapedText) {
  auto host = headless();
  std::vector<RecordingPainter::PathCall> lines;
  Vec2 size_latin, size_hindi;
  auto draw = [&](Ui& ui) {
    // Input still goes through ui, but the drawing goes to this recorder. It lives for one frame,
    // so its paths are copied out.
    RecordingPainter rec(&host->fonts(), &host->textures());
    link_button(ui, rec, {50, 50}, "choose files", "l1");
    link_button(ui, rec, {50, 100}, "फ़ाइलें चुनें", "l2");
    lines = rec.paths;
    size_latin = layout_text(rec, "choose files", {"ui", 13}).size();
    size_hindi = layout_text(rec, "फ़ाइलें चुनें", {"ui", 13}).size();
  };
  host->frame(draw);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_FLOAT_EQ(lines[0].points[0].y, 50 + size_latin.y);
  // The shaped Hindi line is underlined 5 above the bottom of its box, the Latin one exactly at
  // the bottom.
  EXPECT_FLOAT_EQ(lines[1].points[0].y, 100 + size_hindi.y - 5);
  EXPECT_FLOAT_EQ(lines[1].points[1].x, 50 + size_hindi.x);
}

}  // namespace
}  // namespace orvex::gui

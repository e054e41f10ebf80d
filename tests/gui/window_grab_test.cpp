// A window held by its title strip or an edge: where its box goes for the
// pointer's way since the press, in both windows.
#include <gtest/gtest.h>

#include "gui/window_grab.h"

namespace orvex::gui {
namespace {

TEST(WindowGrab, TheBoxFollowsThePointerByItsEdges) {
  const WindowBox s{100, 50, 900, 600};
  struct Case {
    GrabKind kind;
    int dx, dy;
    WindowBox want;
  };
  const Case cases[] = {
      {GrabKind::Move, 30, -20, {130, 30, 900, 600}},
      {GrabKind::Move, -500, 400, {-400, 450, 900, 600}},
      {GrabKind::East, 40, 99, {100, 50, 940, 600}},
      {GrabKind::South, 99, 25, {100, 50, 900, 625}},
      {GrabKind::West, -40, 99, {60, 50, 940, 600}},
      {GrabKind::North, 99, 30, {100, 80, 900, 570}},
      {GrabKind::NorthWest, 10, 10, {110, 60, 890, 590}},
      {GrabKind::SouthEast, -10, -10, {100, 50, 890, 590}},
      {GrabKind::NorthEast, 10, -10, {100, 40, 910, 610}},
      {GrabKind::SouthWest, -10, 10, {90, 50, 910, 610}},
      // Never below the minimum size; the far edge stays where it was.
      {GrabKind::East, -500, 0, {100, 50, 880, 600}},
      {GrabKind::West, 500, 0, {120, 50, 880, 600}},
      {GrabKind::North, 0, 500, {100, 90, 900, 560}},
      {GrabKind::SouthEast, -900, -900, {100, 50, 880, 560}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(grabbed_box(s, c.kind, c.dx, c.dy, 880, 560), c.want) << int(c.kind) << " " << c.dx << "," << c.dy;
  }
}

TEST(WindowGrab, WithoutAWindowNothingMoves) {
  WindowGrab grab;
  EXPECT_FALSE(grab.active());
  grab.begin(nullptr, GrabKind::East);
  EXPECT_TRUE(grab.active());
  EXPECT_EQ(grab.kind(), GrabKind::East);
  grab.follow(nullptr);  // no window: nothing to move, nothing fails
  grab.end();
  EXPECT_FALSE(grab.active());
}

}  // namespace
}  // namespace orvex::gui

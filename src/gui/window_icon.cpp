#include "gui/window_icon.h"

#include <cmath>

namespace orvex {
namespace {

struct Rgb {
  std::uint8_t r, g, b;
};
constexpr Rgb ARROW = {234, 244, 255};
constexpr Rgb RING = {30, 155, 255};
constexpr Rgb DISC = {14, 34, 80};

}  // namespace

WindowIcon make_window_icon() {
  WindowIcon icon;
  icon.rgba.resize(std::size_t(WINDOW_ICON_SIZE) * WINDOW_ICON_SIZE * 4);
  // Single-precision throughout, so the edge pixels are the same on every build.
  const float centre = float(WINDOW_ICON_SIZE) / 2.0f;
  for (std::uint32_t y = 0; y < WINDOW_ICON_SIZE; ++y)
    for (std::uint32_t x = 0; x < WINDOW_ICON_SIZE; ++x) {
      float px = float(x) + 0.5f - centre;
      float py = float(y) + 0.5f - centre;  // grows downward
      float d = std::sqrt(px * px + py * py);
      bool shaft = std::fabs(px) < 2.6f && py < 6.0f;
      bool head = py >= 0.0f && py < 12.0f && std::fabs(px) < 12.0f - py;
      bool arrow = py > -14.0f && (shaft || head);
      bool ring = std::fabs(d - 25.0f) < 3.2f;
      Rgb c = arrow ? ARROW : ring ? RING : DISC;
      std::uint8_t* p = &icon.rgba[(std::size_t(y) * WINDOW_ICON_SIZE + x) * 4];
      p[0] = c.r;
      p[1] = c.g;
      p[2] = c.b;
      p[3] = d < 31.0f ? 255 : 0;
    }
  return icon;
}

}  // namespace orvex

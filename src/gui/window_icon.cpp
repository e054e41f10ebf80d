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

// The icon's drawing at one point, in the units of the 64-pixel image measured
// from its centre (y grows downward): the colour there and whether the point
// lies on the disc.
struct Shade {
  Rgb colour;
  bool inside;
};

Shade shade_at(float px, float py) {
  float d = std::sqrt(px * px + py * py);
  bool shaft = std::fabs(px) < 2.6f && py < 6.0f;
  bool head = py >= 0.0f && py < 12.0f && std::fabs(px) < 12.0f - py;
  bool arrow = py > -14.0f && (shaft || head);
  bool ring = std::fabs(d - 25.0f) < 3.2f;
  return {arrow ? ARROW : ring ? RING : DISC, d < 31.0f};
}

}  // namespace

WindowIcon make_window_icon() {
  WindowIcon icon;
  icon.rgba.resize(std::size_t(WINDOW_ICON_SIZE) * WINDOW_ICON_SIZE * 4);
  // Single-precision throughout, so the edge pixels are the same on every build.
  const float centre = float(WINDOW_ICON_SIZE) / 2.0f;
  for (std::uint32_t y = 0; y < WINDOW_ICON_SIZE; ++y)
    for (std::uint32_t x = 0; x < WINDOW_ICON_SIZE; ++x) {
      Shade s = shade_at(float(x) + 0.5f - centre, float(y) + 0.5f - centre);
      std::uint8_t* p = &icon.rgba[(std::size_t(y) * WINDOW_ICON_SIZE + x) * 4];
      p[0] = s.colour.r;
      p[1] = s.colour.g;
      p[2] = s.colour.b;
      p[3] = s.inside ? 255 : 0;
    }
  return icon;
}

WindowIcon make_window_icon(std::uint32_t size) {
  if (size == WINDOW_ICON_SIZE || size == 0) return make_window_icon();
  WindowIcon icon;
  icon.width = icon.height = size;
  icon.rgba.resize(std::size_t(size) * size * 4);
  // 8 x 8 samples per pixel: the edges get the share of the pixel they cover.
  constexpr int SAMPLES = 8;
  const float unit = float(WINDOW_ICON_SIZE) / float(size);
  const float centre = float(WINDOW_ICON_SIZE) / 2.0f;
  for (std::uint32_t y = 0; y < size; ++y)
    for (std::uint32_t x = 0; x < size; ++x) {
      float r = 0, g = 0, b = 0;
      int covered = 0;
      for (int sy = 0; sy < SAMPLES; ++sy)
        for (int sx = 0; sx < SAMPLES; ++sx) {
          float px = (float(x) + (float(sx) + 0.5f) / SAMPLES) * unit - centre;
          float py = (float(y) + (float(sy) + 0.5f) / SAMPLES) * unit - centre;
          Shade s = shade_at(px, py);
          if (!s.inside) continue;
          r += s.colour.r;
          g += s.colour.g;
          b += s.colour.b;
          ++covered;
        }
      std::uint8_t* p = &icon.rgba[(std::size_t(y) * size + x) * 4];
      if (covered == 0) {
        p[0] = DISC.r, p[1] = DISC.g, p[2] = DISC.b, p[3] = 0;
        continue;
      }
      p[0] = std::uint8_t(std::lround(r / float(covered)));
      p[1] = std::uint8_t(std::lround(g / float(covered)));
      p[2] = std::uint8_t(std::lround(b / float(covered)));
      p[3] = std::uint8_t(std::lround(255.0f * float(covered) / float(SAMPLES * SAMPLES)));
    }
  return icon;
}

}  // namespace orvex

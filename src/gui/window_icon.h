// The archiver window's icon, drawn in code so that no file has to ship with the
// program: a light arrow pointing down on a dark disc inside a blue ring.
// Pure and thread-safe: every call returns the same image.
#pragma once

#include <cstdint>
#include <vector>

namespace orvex {

inline constexpr std::uint32_t WINDOW_ICON_SIZE = 64;

struct WindowIcon {
  std::vector<std::uint8_t> rgba;  // rows top to bottom, R G B A per pixel, alpha not premultiplied
  std::uint32_t width = WINDOW_ICON_SIZE;
  std::uint32_t height = WINDOW_ICON_SIZE;
};

// 64 x 64 pixels, each fully opaque or fully transparent; transparent pixels carry
// the disc colour.
WindowIcon make_window_icon();

// The same drawing at size x size pixels for the desktop's icon themes, its
// edges smoothed by the share of each pixel they cover; 64 gives the image above.
WindowIcon make_window_icon(std::uint32_t size);

}  // namespace orvex

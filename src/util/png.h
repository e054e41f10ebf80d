// PNG encoding of 8-bit RGBA images: the window icon, skin goldens and
// screenshots are written with it. Pure computation: the caller writes the
// bytes where it wants them (platform::replace_file_contents for a file).
// Thread-safe (no shared state). Sizes are checked: a pixel buffer that does
// not hold width * height * 4 bytes, or a zero or over-large dimension, is an
// InvalidInput error.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "util/io_error.h"

namespace orvex {

// Rows top to bottom, each pixel R, G, B, A (straight alpha).
struct RgbaImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> pixels;  // width * height * 4 bytes
};

// The largest side encode_png accepts; keeps width * height * 4 well inside size_t
// and the zlib input limits.
inline constexpr std::uint32_t PNG_MAX_SIDE = 16384;

// A complete PNG file (signature, IHDR, one IDAT, IEND), colour type 6, depth 8.
Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba);
inline Result<std::vector<std::uint8_t>> encode_png(const RgbaImage& image) {
  return encode_png(image.width, image.height, image.pixels);
}

}  // namespace orvex

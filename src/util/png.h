// PNG encoding and decoding of 8-bit RGBA images: the window icon, skin goldens
// and screenshots are written with it, goldens and screenshots read back.
// Pure computation: the caller reads or writes the bytes where it wants them
// (platform::replace_file_contents for a file). Thread-safe (no shared state).
// Sizes are checked: a pixel buffer that does not hold width * height * 4
// bytes, or a zero or over-large dimension, is an InvalidInput error.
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

// The most pixels decode_png accepts unless told otherwise (256 MiB of RGBA).
inline constexpr std::uint64_t PNG_MAX_PIXELS = std::uint64_t(1) << 26;

// Reads a PNG file of 8-bit grey, grey + alpha, RGB or RGBA without interlace
// (what the project and common tools write) into straight RGBA. Anything else,
// a broken checksum, truncated or surplus image data, or a side over
// PNG_MAX_SIDE or more than max_pixels pixels is an InvalidData error; the
// size is checked before any pixel memory is taken, and the pixel memory grows
// only with data actually inflated.
Result<RgbaImage> decode_png(std::span<const std::uint8_t> png, std::uint64_t max_pixels = PNG_MAX_PIXELS);

}  // namespace orvex

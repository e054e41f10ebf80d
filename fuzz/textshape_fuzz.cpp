// Fuzz target for shaped text: file names from an archive reach the shaper and
// the rasteriser unchanged in the windows. The first byte picks the style and
// the pixel size, the rest is the text (any bytes, ill-formed UTF-8 included).
// The line must stay finite and in bounds, and its image must have the size its
// metrics give. A finding aborts.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "textshape/textshape.h"

namespace {

void finding(const char* what) {
  std::fprintf(stderr, "fuzz finding: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex;
  if (size < 1 || size > 4097) return 0;
  static const float PIXEL_SIZES[16] = {0, 1, 7, 8, 9.5f, 12, 13, 16.25f, 20, 24, 32, 40, 48, 64, 96, -3};
  const FaceStyle style = data[0] & 3;
  const float px = PIXEL_SIZES[(data[0] >> 2) & 15];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  (void)needs_shaping(text);
  const ShapedLine line = shape_runs(text, style, px);
  if (!std::isfinite(line.width) || !std::isfinite(line.ascent) || !std::isfinite(line.descent)) {
    finding("line metrics are not finite");
  }
  if (line.ascent < 0 || line.descent < 0) finding("negative ascent or descent");
  for (const ShapedGlyph& g : line.glyphs) {
    if (g.face >= face_count()) finding("glyph of an unknown face");
    if (!std::isfinite(g.x) || !std::isfinite(g.y)) finding("glyph position is not finite");
  }
  constexpr std::uint32_t MAX_SIDE = 2048;
  const RgbaImage image = rasterize_line(line, px, MAX_SIDE);
  const auto side = [](float v) {
    const double c = std::ceil(double(v));
    return c > 0 ? std::uint32_t(std::min(c, 1e9)) + 4u : 4u;
  };
  if (image.width != std::min(side(line.width), MAX_SIDE) ||
      image.height != std::min(side(line.ascent + line.descent), MAX_SIDE)) {
    finding("image size does not follow the line metrics");
  }
  if (image.pixels.size() != std::size_t(image.width) * image.height * 4) finding("image buffer size");
  return 0;
}

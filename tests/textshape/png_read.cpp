/*
 * Decodes one narrow kind of PNG into RGBA pixels, giving nullopt for input it does not handle. It
 * walks the chunks, takes the size from IHDR and joins the IDAT bodies, then inflates them in one
 * go and undoes the row filters from top to bottom.
 */
#include "png_read.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <zlib.h>

namespace orvex::test {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Picks the neighbour closest to a + b - c, with ties going to a, then b. For a = 50, b = 60, c =
// 52 the target is 58, the distances are 8, 2 and 6, and b wins.
int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

}  // namespace

std::optional<RgbaImage> read_png_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::vector<std::uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  static const std::uint8_t SIGNATURE[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  if (file.size() < 8 || !std::equal(SIGNATURE, SIGNATURE + 8, file.begin())) return std::nullopt;
  RgbaImage image;
  std::vector<std::uint8_t> packed;
  // A chunk takes 12 bytes besides its body: length, type and checksum.
  for (std::size_t pos = 8; pos + 12 <= file.size();) {
    const std::uint32_t len = be32(&file[pos]);
    // The loop condition keeps this subtraction from wrapping below zero.
    if (len > file.size() - pos - 12) return std::nullopt;
    const std::string type(file.begin() + static_cast<std::ptrdiff_t>(pos + 4),
                           file.begin() + static_cast<std::ptrdiff_t>(pos + 8));
    const std::uint8_t* body = &file[pos + 8];
    if (type == "IHDR") {
      if (len != 13 || body[8] != 8 || body[9] != 6 || body[12] != 0) return std::nullopt;
      image.width = be32(body);
      image.height = be32(body + 4);
      if (image.width == 0 || image.height == 0 || image.width > PNG_MAX_SIDE || image.height > PNG_MAX_SIDE) {
        return std::nullopt;
      }
    } else if (type == "IDAT") {
      packed.insert(packed.end(), body, body + len);
    }
    pos += 12 + len;
  }
  // A width still at zero means no IHDR was met.
  if (image.width == 0) return std::nullopt;
  const std::size_t row = std::size_t(image.width) * 4;
  // Every row starts with a filter byte, so a 2 x 3 image inflates to (8 + 1) * 3 = 27 bytes.
  std::vector<std::uint8_t> raw((row + 1) * image.height);
  uLongf raw_size = raw.size();
  if (uncompress(raw.data(), &raw_size, packed.data(), packed.size()) != Z_OK || raw_size != raw.size()) {
    return std::nullopt;
  }
  image.pixels.resize(row * image.height);
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t filter = raw[y * (row + 1)];
    const std::uint8_t* src = &raw[y * (row + 1) + 1];
    std::uint8_t* out = &image.pixels[y * row];
    const std::uint8_t* up = y > 0 ? &image.pixels[(y - 1) * row] : nullptr;
    for (std::size_t i = 0; i < row; ++i) {
      // Neighbours come from decoded output, one pixel (4 bytes) back or one row up, and count as
      // 0 outside the image.
      const int a = i >= 4 ? out[i - 4] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= 4) ? up[i - 4] : 0;
      int v = src[i];
      switch (filter) {
        case 0: break;
        case 1: v += a; break;
        case 2: v += b; break;
        case 3: v += (a + b) / 2; break;
        case 4: v += paeth(a, b, c); break;
        default: return std::nullopt;
      }
      // The sum wraps modulo 256, as PNG filters require: 200 + 100 is stored as 44.
      out[i] = static_cast<std::uint8_t>(v);
    }
  }
  return image;
}

}  // namespace orvex::test

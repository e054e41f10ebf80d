#include "util/png.h"

#include <zlib.h>

#include <cstring>
#include <limits>
#include <string>

namespace orvex {
namespace {

void put_be32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(std::uint8_t(v >> shift));
}

void put_chunk(std::vector<std::uint8_t>& out, const char type[4], std::span<const std::uint8_t> data) {
  put_be32(out, std::uint32_t(data.size()));
  std::size_t type_at = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  // The chunk CRC covers the type and the data, not the length.
  uLong crc = crc32(0L, Z_NULL, 0);
  crc = crc32(crc, out.data() + type_at, uInt(out.size() - type_at));
  put_be32(out, std::uint32_t(crc));
}

// Chooses per row the filter with the smallest sum of absolute residuals, the
// usual heuristic; it shrinks flat UI images several times over filter None.
void filter_rows(std::uint32_t width, std::uint32_t height, std::span<const std::uint8_t> rgba,
                 std::vector<std::uint8_t>& out) {
  const std::size_t stride = std::size_t(width) * 4;
  std::vector<std::uint8_t> candidate(stride);
  std::vector<std::uint8_t> best(stride);
  out.reserve((stride + 1) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint8_t* row = rgba.data() + y * stride;
    const std::uint8_t* up = y > 0 ? row - stride : nullptr;
    std::uint64_t best_cost = std::numeric_limits<std::uint64_t>::max();
    std::uint8_t best_type = 0;
    for (std::uint8_t type = 0; type < 5; ++type) {
      std::uint64_t cost = 0;
      for (std::size_t i = 0; i < stride; ++i) {
        int a = i >= 4 ? row[i - 4] : 0;
        int b = up ? up[i] : 0;
        int c = (up && i >= 4) ? up[i - 4] : 0;
        int pred = 0;
        switch (type) {
          case 0: pred = 0; break;
          case 1: pred = a; break;
          case 2: pred = b; break;
          case 3: pred = (a + b) / 2; break;
          default: {
            int p = a + b - c;
            int pa = p > a ? p - a : a - p;
            int pb = p > b ? p - b : b - p;
            int pc = p > c ? p - c : c - p;
            pred = (pa <= pb && pa <= pc) ? a : (pb <= pc ? b : c);
          }
        }
        std::uint8_t r = std::uint8_t(row[i] - pred);
        candidate[i] = r;
        cost += r < 128 ? r : 256 - r;
      }
      if (cost < best_cost) {
        best_cost = cost;
        best_type = type;
        best.swap(candidate);
      }
    }
    out.push_back(best_type);
    out.insert(out.end(), best.begin(), best.end());
  }
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || width > PNG_MAX_SIDE || height > PNG_MAX_SIDE)
    return io_error(IoErrorKind::InvalidInput,
                    "image size " + std::to_string(width) + "x" + std::to_string(height) + " cannot be encoded");
  if (rgba.size() != std::size_t(width) * height * 4)
    return io_error(IoErrorKind::InvalidInput, "pixel buffer does not match the image size");

  std::vector<std::uint8_t> raw;
  filter_rows(width, height, rgba, raw);
  uLongf packed_size = compressBound(uLong(raw.size()));
  std::vector<std::uint8_t> packed(packed_size);
  if (compress2(packed.data(), &packed_size, raw.data(), uLong(raw.size()), 9) != Z_OK)
    return io_error(IoErrorKind::Other, "image compression failed");
  packed.resize(packed_size);

  static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> out(SIGNATURE, SIGNATURE + 8);
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filter, no interlace
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

}  // namespace orvex

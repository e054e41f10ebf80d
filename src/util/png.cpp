#include "util/png.h"

#include <zlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace orvex {
namespace {

std::uint32_t get_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

int paeth(int a, int b, int c) {
  const int p = a + b - c;
  const int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

IoError bad_png(const std::string& why) { return io_error(IoErrorKind::InvalidData, "not a readable PNG image: " + why); }

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Inflates the image data as its chunks arrive; the output never grows past
// the size the header promises, so a small file cannot claim a large buffer.
class Inflater {
 public:
  explicit Inflater(std::size_t expected) : expected_(expected) {
    z_ = {};
    ok_ = inflateInit(&z_) == Z_OK;
  }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  Status feed(std::span<const std::uint8_t> data) {
    if (!ok_) return io_error(IoErrorKind::Other, "image decompression could not start");
    if (ended_) return data.empty() ? Status{} : Status{bad_png("data after the end of the image")};
    z_.next_in = const_cast<Bytef*>(data.data());
    z_.avail_in = uInt(data.size());
    std::uint8_t buffer[1 << 15];
    // Goes on while input is left or the last call filled the buffer (output pending).
    do {
      z_.next_out = buffer;
      z_.avail_out = sizeof buffer;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) return bad_png("damaged image data");
      const std::size_t got = sizeof buffer - z_.avail_out;
      if (got > expected_ - out.size()) return bad_png("more image data than its size");
      out.insert(out.end(), buffer, buffer + got);
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_BUF_ERROR) break;  // needs the next chunk
    } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0));
    if (ended_ && z_.avail_in > 0) return bad_png("data after the end of the image");
    return {};
  }
  bool complete() const { return ended_ && out.size() == expected_; }

  std::vector<std::uint8_t> out;

 private:
  z_stream z_;
  bool ok_ = false;
  bool ended_ = false;
  std::size_t expected_;
};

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

  std::vector<std::uint8_t> out(PNG_SIGNATURE, PNG_SIGNATURE + 8);
  std::vector<std::uint8_t> ihdr;
  put_be32(ihdr, width);
  put_be32(ihdr, height);
  ihdr.insert(ihdr.end(), {8, 6, 0, 0, 0});  // depth 8, RGBA, deflate, adaptive filter, no interlace
  put_chunk(out, "IHDR", ihdr);
  put_chunk(out, "IDAT", packed);
  put_chunk(out, "IEND", {});
  return out;
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png, std::uint64_t max_pixels) {
  if (png.size() < 8 || !std::equal(PNG_SIGNATURE, PNG_SIGNATURE + 8, png.begin())) return bad_png("no PNG signature");
  RgbaImage image;
  unsigned channels = 0;
  std::size_t stride = 0;  // bytes of one decoded row of the file's own format
  std::optional<Inflater> data;
  bool seen_end = false;
  for (std::size_t pos = 8; !seen_end;) {
    if (png.size() - pos < 12) return bad_png("truncated");
    const std::uint32_t length = get_be32(&png[pos]);
    if (length > 0x7FFFFFFFu) return bad_png("chunk length out of range");
    if (length > png.size() - pos - 12) return bad_png("truncated");
    const std::string_view type(reinterpret_cast<const char*>(&png[pos + 4]), 4);
    const std::span<const std::uint8_t> body = png.subspan(pos + 8, length);
    uLong crc = crc32(0L, Z_NULL, 0);
    crc = crc32(crc, &png[pos + 4], uInt(length + 4));
    if (std::uint32_t(crc) != get_be32(&png[pos + 8 + length])) return bad_png("checksum mismatch");
    const bool first = pos == 8;
    pos += 12 + std::size_t(length);

    if (first != (type == "IHDR")) return bad_png("the header is not the first chunk");
    if (type == "IHDR") {
      if (length != 13) return bad_png("bad header");
      image.width = get_be32(&body[0]);
      image.height = get_be32(&body[4]);
      const std::uint8_t depth = body[8], colour = body[9];
      if (body[10] != 0 || body[11] != 0) return bad_png("unknown compression or filter method");
      if (depth != 8 || body[12] != 0) return bad_png("only 8-bit images without interlace are read");
      switch (colour) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return bad_png("palette or unknown colour types are not read");
      }
      if (image.width == 0 || image.height == 0 || image.width > PNG_MAX_SIDE || image.height > PNG_MAX_SIDE ||
          std::uint64_t(image.width) * image.height > max_pixels)
        return bad_png("image size " + std::to_string(image.width) + "x" + std::to_string(image.height) +
                       " is out of range");
      stride = std::size_t(image.width) * channels;
      data.emplace((stride + 1) * image.height);
    } else if (type == "IDAT") {
      ORVEX_TRY(data->feed(body));
    } else if (type == "IEND") {
      seen_end = true;
    } else if (type == "PLTE") {
      // A suggested palette beside true colour: not needed.
    } else if ((type[0] & 0x20) == 0) {
      return bad_png("unknown critical chunk");
    }
  }
  if (!data->complete()) return bad_png("truncated image data");

  // Undo the row filters in place, then widen to RGBA.
  std::vector<std::uint8_t>& raw = data->out;
  const std::size_t bpp = channels;
  for (std::size_t y = 0; y < image.height; ++y) {
    std::uint8_t* row = &raw[y * (stride + 1)];
    const std::uint8_t filter = row[0];
    std::uint8_t* cur = row + 1;
    const std::uint8_t* up = y > 0 ? cur - (stride + 1) : nullptr;
    if (filter > 4) return bad_png("unknown row filter");
    for (std::size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0;
      const int b = up ? up[i] : 0;
      const int c = (up && i >= bpp) ? up[i - bpp] : 0;
      int pred = 0;
      switch (filter) {
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: pred = paeth(a, b, c); break;
        default: break;
      }
      cur[i] = std::uint8_t(cur[i] + pred);
    }
  }
  image.pixels.resize(std::size_t(image.width) * image.height * 4);
  std::uint8_t* out = image.pixels.data();
  for (std::size_t y = 0; y < image.height; ++y) {
    const std::uint8_t* src = &raw[y * (stride + 1) + 1];
    for (std::size_t x = 0; x < image.width; ++x, src += channels, out += 4) {
      switch (channels) {
        case 1: out[0] = out[1] = out[2] = src[0]; out[3] = 255; break;
        case 2: out[0] = out[1] = out[2] = src[0]; out[3] = src[1]; break;
        case 3: out[0] = src[0]; out[1] = src[1]; out[2] = src[2]; out[3] = 255; break;
        default: std::memcpy(out, src, 4);
      }
    }
  }
  return image;
}

}  // namespace orvex

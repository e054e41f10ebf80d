#include "util/png.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

// Debian's stb headers do the pixel work: stb_image_write filters and writes,
// stb_image unfilters and widens to RGBA. Compiled here as static functions, so
// no other library's copy can clash. zlib, already linked for the checksums,
// packs the image data instead of stb's own compressor, whose files are
// 20-50% larger.
namespace orvex {
namespace {
unsigned char* zlib_pack(unsigned char* data, int data_len, int* out_len, int quality);
}  // namespace
}  // namespace orvex

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_WRITE_NO_STDIO
#define STBIW_ZLIB_COMPRESS orvex::zlib_pack
#include <stb_image_write.h>

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#include <stb_image.h>

namespace orvex {
namespace {

static_assert(STBI_MAX_DIMENSIONS == PNG_MAX_SIDE);

unsigned char* zlib_pack(unsigned char* data, int data_len, int* out_len, int) {
  uLongf size = compressBound(uLong(data_len));
  auto* out = static_cast<unsigned char*>(STBIW_MALLOC(size));
  if (out == nullptr) return nullptr;
  // zlib's default level, as libpng's: on window screenshots level 9 takes
  // ten times as long for files about 6 % smaller.
  if (compress2(out, &size, data, uLong(data_len), Z_DEFAULT_COMPRESSION) != Z_OK) {
    STBIW_FREE(out);
    return nullptr;
  }
  *out_len = int(size);
  return out;
}

std::uint32_t get_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

IoError bad_png(const std::string& why) { return io_error(IoErrorKind::InvalidData, "not a readable PNG image: " + why); }

constexpr std::uint8_t PNG_SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Inflates the image data as its chunks arrive and only counts it, so a small
// file cannot claim a large buffer: the pixels are decoded only once the data
// proved to hold exactly the size the header promises (stb_image itself takes
// that size up front and neither checks the checksums nor refuses surplus data).
class InflateCounter {
 public:
  explicit InflateCounter(std::size_t expected) : expected_(expected) {
    z_ = {};
    ok_ = inflateInit(&z_) == Z_OK;
  }
  ~InflateCounter() {
    if (ok_) inflateEnd(&z_);
  }
  InflateCounter(const InflateCounter&) = delete;
  InflateCounter& operator=(const InflateCounter&) = delete;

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
      if (got > expected_ - seen_) return bad_png("more image data than its size");
      seen_ += got;
      if (rc == Z_STREAM_END) ended_ = true;
      if (rc == Z_BUF_ERROR) break;  // needs the next chunk
    } while (!ended_ && (z_.avail_in > 0 || z_.avail_out == 0));
    if (ended_ && z_.avail_in > 0) return bad_png("data after the end of the image");
    return {};
  }
  bool complete() const { return ended_ && seen_ == expected_; }

 private:
  z_stream z_;
  bool ok_ = false;
  bool ended_ = false;
  std::size_t expected_;
  std::size_t seen_ = 0;
};

// The file's chunks, their checksums and the header's format: what decode_png
// reads, checked before stb_image sees the file.
Status check_png(std::span<const std::uint8_t> png, std::uint64_t max_pixels) {
  if (png.size() < 8 || !std::equal(PNG_SIGNATURE, PNG_SIGNATURE + 8, png.begin())) return bad_png("no PNG signature");
  std::optional<InflateCounter> data;
  for (std::size_t pos = 8;;) {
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
      const std::uint32_t width = get_be32(&body[0]), height = get_be32(&body[4]);
      const std::uint8_t depth = body[8], colour = body[9];
      if (body[10] != 0 || body[11] != 0) return bad_png("unknown compression or filter method");
      if (depth != 8 || body[12] != 0) return bad_png("only 8-bit images without interlace are read");
      unsigned channels = 0;
      switch (colour) {
        case 0: channels = 1; break;
        case 2: channels = 3; break;
        case 4: channels = 2; break;
        case 6: channels = 4; break;
        default: return bad_png("palette or unknown colour types are not read");
      }
      if (width == 0 || height == 0 || width > PNG_MAX_SIDE || height > PNG_MAX_SIDE ||
          std::uint64_t(width) * height > max_pixels)
        return bad_png("image size " + std::to_string(width) + "x" + std::to_string(height) + " is out of range");
      data.emplace((std::size_t(width) * channels + 1) * height);
    } else if (type == "IDAT") {
      ORVEX_TRY(data->feed(body));
    } else if (type == "IEND") {
      break;
    } else if (type == "PLTE") {
      // A suggested palette beside true colour: not needed.
    } else if ((type[0] & 0x20) == 0) {
      return bad_png("unknown critical chunk");
    }
  }
  if (!data->complete()) return bad_png("truncated image data");
  return {};
}

void append_to_vector(void* context, void* data, int size) {
  auto* out = static_cast<std::vector<std::uint8_t>*>(context);
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  out->insert(out->end(), bytes, bytes + size);
}

}  // namespace

Result<std::vector<std::uint8_t>> encode_png(std::uint32_t width, std::uint32_t height,
                                             std::span<const std::uint8_t> rgba) {
  if (width == 0 || height == 0 || width > PNG_MAX_SIDE || height > PNG_MAX_SIDE)
    return io_error(IoErrorKind::InvalidInput,
                    "image size " + std::to_string(width) + "x" + std::to_string(height) + " cannot be encoded");
  if (rgba.size() != std::size_t(width) * height * 4)
    return io_error(IoErrorKind::InvalidInput, "pixel buffer does not match the image size");
  std::vector<std::uint8_t> out;
  if (!stbi_write_png_to_func(append_to_vector, &out, int(width), int(height), 4, rgba.data(), int(width) * 4))
    return io_error(IoErrorKind::Other, "image compression failed");
  return out;
}

Result<RgbaImage> decode_png(std::span<const std::uint8_t> png, std::uint64_t max_pixels) {
  if (png.size() > std::size_t(INT_MAX)) return bad_png("file too large");
  ORVEX_TRY(check_png(png, max_pixels));
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels = stbi_load_from_memory(png.data(), int(png.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return bad_png(stbi_failure_reason());
  RgbaImage image;
  image.width = std::uint32_t(w);
  image.height = std::uint32_t(h);
  image.pixels.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
  stbi_image_free(pixels);
  return image;
}

}  // namespace orvex

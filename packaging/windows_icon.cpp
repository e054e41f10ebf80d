// Makes the icon that the Windows programs carry as their first icon resource,
// at build time, from the same drawing as the window icon and the desktop's
// hicolor icons:
//   windows_icon OUT.ico    16, 24, 32, 48, 64 and 256 pixels in one file
// Explorer names a program's icon "orvex.exe,0" (the right-click menu and the
// files' own icon): without it Windows shows a generic one.
//
// A host tool: the Windows cross build compiles it with the build machine's
// compiler (packaging/windows/CMakeLists.txt), so it uses nothing but the pure
// drawing, the PNG encoder and the C library.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "gui/window_icon.h"
#include "util/png.h"

namespace orvex {
namespace {

constexpr std::uint32_t ICON_SIZES[] = {16, 24, 32, 48, 64, 256};
// Up to this side an entry is a 32-bit DIB, which every icon reader takes;
// the 256-pixel one is a PNG, as Windows' own icons are.
constexpr std::uint32_t LARGEST_DIB_SIDE = 64;

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(std::uint8_t(v));
  out.push_back(std::uint8_t(v >> 8));
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

// An icon image in its DIB form: the header with the height of the colour and
// the mask images together, BGRA rows bottom to top, then the 1-bit mask
// (set where transparent), each of its rows padded to 32 bits.
std::vector<std::uint8_t> icon_dib(const WindowIcon& icon) {
  const std::uint32_t w = icon.width, h = icon.height;
  const std::uint32_t mask_row = (w + 31) / 32 * 4;
  std::vector<std::uint8_t> out;
  put32(out, 40);     // header size
  put32(out, w);
  put32(out, 2 * h);  // colour and mask
  put16(out, 1);      // planes
  put16(out, 32);     // bits per pixel
  put32(out, 0);      // no compression
  put32(out, w * h * 4 + mask_row * h);
  put32(out, 0), put32(out, 0), put32(out, 0), put32(out, 0);
  for (std::uint32_t row = h; row-- > 0;)
    for (std::uint32_t x = 0; x < w; ++x) {
      const std::uint8_t* p = &icon.rgba[(std::size_t(row) * w + x) * 4];
      out.insert(out.end(), {p[2], p[1], p[0], p[3]});
    }
  for (std::uint32_t row = h; row-- > 0;) {
    std::vector<std::uint8_t> bits(mask_row, 0);
    for (std::uint32_t x = 0; x < w; ++x)
      if (icon.rgba[(std::size_t(row) * w + x) * 4 + 3] == 0) bits[x / 8] |= std::uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), bits.begin(), bits.end());
  }
  return out;
}

// The .ico file: its directory (one 16-byte entry per image, a side of 256
// written as 0) and the images after it.
Result<std::vector<std::uint8_t>> icon_file() {
  std::vector<std::vector<std::uint8_t>> images;
  for (std::uint32_t size : ICON_SIZES) {
    WindowIcon icon = make_window_icon(size);
    if (size <= LARGEST_DIB_SIDE) {
      images.push_back(icon_dib(icon));
      continue;
    }
    auto png = encode_png(icon.width, icon.height, icon.rgba);
    if (!png) return png.error();
    images.push_back(std::move(*png));
  }
  std::vector<std::uint8_t> out;
  put16(out, 0);  // reserved
  put16(out, 1);  // icons
  put16(out, std::uint32_t(images.size()));
  std::uint32_t offset = 6 + 16 * std::uint32_t(images.size());
  for (std::size_t i = 0; i < images.size(); ++i) {
    std::uint8_t side = ICON_SIZES[i] >= 256 ? 0 : std::uint8_t(ICON_SIZES[i]);
    out.insert(out.end(), {side, side, 0, 0});  // width, height, no palette, reserved
    put16(out, 1);   // planes
    put16(out, 32);  // bits per pixel
    put32(out, std::uint32_t(images[i].size()));
    put32(out, offset);
    offset += std::uint32_t(images[i].size());
  }
  for (const auto& image : images) out.insert(out.end(), image.begin(), image.end());
  return out;
}

int run(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: windows_icon OUT.ico\n");
    return 2;
  }
  auto bytes = icon_file();
  if (!bytes) {
    std::fprintf(stderr, "windows_icon: %s\n", bytes.error().text().c_str());
    return 1;
  }
  // Written beside the target and renamed, so a failed run leaves no half file
  // that the next build would take as up to date.
  const std::string out = argv[1], part = out + ".part";
  std::FILE* f = std::fopen(part.c_str(), "wb");
  bool ok = f && std::fwrite(bytes->data(), 1, bytes->size(), f) == bytes->size();
  if (f && std::fclose(f) != 0) ok = false;
  if (!ok || std::rename(part.c_str(), out.c_str()) != 0) {
    std::perror(("windows_icon: " + out).c_str());
    std::remove(part.c_str());
    return 1;
  }
  return 0;
}

}  // namespace
}  // namespace orvex

int main(int argc, char** argv) { return orvex::run(argc, argv); }

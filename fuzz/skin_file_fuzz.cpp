// Fuzz target: skin files. The input is a skin file's content; a skin that
// parses also has its background rasterised at a small size, so the CSS of
// every layer reaches the painter's arithmetic.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "skin/skin.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::skin;
  auto skin = parse_skin_json(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!skin) {
    if (skin.error().message.empty()) __builtin_trap();  // every refusal says why
    return 0;
  }
  if (!skin->from_file || skin->id.empty() || skin->name.empty()) __builtin_trap();
  auto image = rasterize_skin_background(*skin, 6, 5, 1.5f);
  if (image.width != 9 || image.height != 8 || image.pixels.size() != 9 * 8 * 4) __builtin_trap();
  for (std::size_t i = 3; i < image.pixels.size(); i += 4)
    if (image.pixels[i] != 255) __builtin_trap();
  return 0;
}

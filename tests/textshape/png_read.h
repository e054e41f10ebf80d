// Reads back the PNG files the project writes (8-bit RGBA, no interlace), for
// comparing rendered images with their goldens. Test-only: anything else fails.
#pragma once

#include <optional>
#include <string>

#include "util/png.h"

namespace orvex::test {

std::optional<RgbaImage> read_png_file(const std::string& path);

}  // namespace orvex::test

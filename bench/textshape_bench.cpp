// Shaped-text benchmark: shapes and rasterises 1,000 distinct Arabic and Hindi
// file names (the browser's file list while it scrolls: every name is new to the
// cache) and prints the time per name for shaping alone and for the whole road
// through the cache without an upload.
//
//   textshape_bench [POINT_SIZE (default 13)] [PIXELS_PER_POINT (default 1)]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "textshape/textshape.h"

namespace orvex {
namespace {

std::vector<std::string> file_names() {
  const char* arabic[] = {"تقرير", "المبيعات", "صور", "الرحلة", "عقد", "الإيجار", "فاتورة", "مشروع",
                          "النهائي", "نسخة", "ميزانية", "الشركة", "رسالة", "جدول", "الاجتماع", "ملاحظات"};
  const char* hindi[] = {"रिपोर्ट", "बिक्री", "तस्वीरें", "यात्रा", "अनुबंध", "किराया", "बिल", "परियोजना",
                         "अंतिम", "प्रति", "बजट", "कंपनी", "पत्र", "सारणी", "बैठक", "टिप्पणियाँ"};
  const char* ext[] = {".pdf", ".docx", ".jpg", ".txt", ".xlsx", ".zip"};
  std::vector<std::string> names;
  std::uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
  for (int i = 0; i < 1000; ++i) {
    const char* const* words = i % 2 ? hindi : arabic;
    std::string name = words[next() % 16];
    name += ' ';
    name += words[next() % 16];
    name += ' ';
    name += std::to_string(2000 + i);
    name += ext[next() % 6];
    names.push_back(name);
  }
  return names;
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int run(int argc, char** argv) {
  const float size = argc > 1 ? std::strtof(argv[1], nullptr) : 13.0f;
  const float ppp = argc > 2 ? std::strtof(argv[2], nullptr) : 1.0f;
  const auto names = file_names();
  shape_runs("warm-up", 0, size);  // the fonts are parsed on first use

  auto t0 = std::chrono::steady_clock::now();
  double width = 0;
  for (const auto& n : names) width += shape_runs(n, 0, size * ppp).width;
  const double shape_s = seconds_since(t0);

  t0 = std::chrono::steady_clock::now();
  std::size_t pixels = 0;
  for (const auto& n : names) pixels += rasterize_line(shape_runs(n, 0, size * ppp), size * ppp).pixels.size() / 4;
  const double raster_s = seconds_since(t0);

  shape_cache_clear();
  TextureTarget target;
  target.pixels_per_point = ppp;
  t0 = std::chrono::steady_clock::now();
  for (const auto& n : names) shape_to_texture(target, n, 0, size);
  const double cache_miss_s = seconds_since(t0);
  t0 = std::chrono::steady_clock::now();
  for (const auto& n : names) shape_to_texture(target, n, 0, size);
  const double cache_hit_s = seconds_since(t0);

  std::printf("1000 names at %.1f pt x %.2f (%.0f px wide in all, %zu pixels)\n", size, ppp, width, pixels);
  std::printf("shape only:            %8.1f ms  %6.1f us/name\n", shape_s * 1e3, shape_s * 1e3);
  std::printf("shape + rasterise:     %8.1f ms  %6.1f us/name\n", raster_s * 1e3, raster_s * 1e3);
  std::printf("through cache, miss:   %8.1f ms  %6.1f us/name\n", cache_miss_s * 1e3, cache_miss_s * 1e3);
  std::printf("through cache, hit:    %8.1f ms  %6.2f us/name\n", cache_hit_s * 1e3, cache_hit_s * 1e3);
  return 0;
}

}  // namespace
}  // namespace orvex

int main(int argc, char** argv) { return orvex::run(argc, argv); }

#include <algorithm>
#include <bit>
#include <mutex>
#include <unordered_map>

#include "textshape/textshape.h"

namespace orvex {

bool ShapeKey::operator==(const ShapeKey& other) const {
  return text == other.text && style == other.style &&
         std::bit_cast<std::uint32_t>(size) == std::bit_cast<std::uint32_t>(other.size) &&
         std::bit_cast<std::uint32_t>(pixels_per_point) == std::bit_cast<std::uint32_t>(other.pixels_per_point);
}

namespace {

struct ShapeKeyHash {
  std::size_t operator()(const ShapeKey& k) const {
    std::size_t h = std::hash<std::string>{}(k.text);
    const std::uint64_t rest = (static_cast<std::uint64_t>(std::bit_cast<std::uint32_t>(k.size)) << 32) ^
                               std::bit_cast<std::uint32_t>(k.pixels_per_point) ^
                               (static_cast<std::uint64_t>(k.style) << 56);
    return h ^ (std::hash<std::uint64_t>{}(rest) + 0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2));
  }
};

using Entries = std::unordered_map<ShapeKey, std::shared_ptr<const ShapedText>, ShapeKeyHash>;

struct ShapeCache {
  std::mutex mutex;  // guards entries; held only for look-up and insertion
  Entries entries;
};

ShapeCache& shape_cache() {
  static ShapeCache cache;
  return cache;
}

}  // namespace

std::shared_ptr<const ShapedText> shape_to_texture(const TextureTarget& target, std::string_view text,
                                                   FaceStyle style, float size) {
  const float p = target.pixels_per_point;
  ShapeKey key{std::string(text), style, size, p};
  ShapeCache& cache = shape_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(key); it != cache.entries.end()) return it->second;
  }

  const float pixel_size = size * p;
  const ShapedLine line = shape_runs(text, style, pixel_size);
  // A line longer than the texture limit is cut rather than handed to an upload that
  // would fail; the drawn size follows the cut image, so nothing is stretched.
  const RgbaImage image = rasterize_line(line, pixel_size, std::clamp<std::uint32_t>(target.max_texture_size, 1, RASTER_MAX_SIDE));
  auto shaped = std::make_shared<ShapedText>();
  if (target.make_texture) shaped->texture = target.make_texture(image, "shaped:" + key.text);
  shaped->pixel_width = image.width;
  shaped->pixel_height = image.height;
  shaped->width = static_cast<float>(image.width) / p;
  shaped->height = static_cast<float>(image.height) / p;
  std::shared_ptr<const ShapedText> result = std::move(shaped);

  Entries dropped;  // released after the lock, so no texture is deleted while it is held
  {
    std::lock_guard lock(cache.mutex);
    // Emptied whole rather than trimmed: the windows need only the texts of the last few
    // frames, which are rebuilt once, and a full sweep costs nothing per look-up.
    if (cache.entries.size() >= SHAPE_CACHE_LIMIT && cache.entries.find(key) == cache.entries.end()) {
      dropped.swap(cache.entries);
    }
    cache.entries.insert_or_assign(std::move(key), result);
  }
  return result;
}

std::size_t shape_cache_size() {
  ShapeCache& cache = shape_cache();
  std::lock_guard lock(cache.mutex);
  return cache.entries.size();
}

void shape_cache_clear() {
  ShapeCache& cache = shape_cache();
  Entries dropped;
  {
    std::lock_guard lock(cache.mutex);
    dropped.swap(cache.entries);
  }
  // The textures are released here, outside the lock.
}

}  // namespace orvex

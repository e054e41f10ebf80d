// Skin painters: rounded outlines, gradient rectangles, soft discs, the star,
// and the skin background drawn from a per-thread cache of rasterised
// textures (cleared as a whole past 80 entries).
#include <algorithm>
#include <cstring>
#include <cmath>
#include <numbers>
#include <unordered_map>

#include "gui/gui.h"

namespace orvex::gui {

namespace {

// This thread's background textures: the skin module's cache keeps the keys
// and handles (texture ids), this map keeps the textures alive.
struct BackgroundCache {
  std::unordered_map<skin::SkinTextureCache::Handle, std::shared_ptr<Texture>> textures;
  skin::SkinTextureCache cache{[this](skin::SkinTextureCache::Handle h) { textures.erase(h); }};
  std::size_t rasterised = 0;
};

thread_local BackgroundCache BACKGROUND_CACHE;

std::uint8_t channel(float top, float bottom, float t) {
  float v = std::round(top + (bottom - top) * t);
  return std::uint8_t(std::clamp(v, 0.0f, 255.0f));
}

}  // namespace

std::vector<Vec2> rounded_rect_path(Rect rect, float radius) {
  float r = radius;
  const float hw = rect.width() / 2, hh = rect.height() / 2;
  // std::fmin ignores a NaN operand.
  r = std::fmin(std::fmin(r, hw), hh);
  r = std::fmax(r, 0.0f);
  if (std::isnan(r)) r = 0;
  const int count = r >= 0.5f ? 11 : 1;
  const float left = rect.min.x + r, top = rect.min.y + r, right = rect.max.x - r, bottom = rect.max.y - r;
  const std::pair<Vec2, float> corners[4] = {{{right, top}, -90}, {{right, bottom}, 0}, {{left, bottom}, 90},
                                             {{left, top}, 180}};
  std::vector<Vec2> out;
  out.reserve(std::size_t(count) * 4);
  for (const auto& [c, start] : corners) {
    for (int k = 0; k < count; ++k) {
      const float th = (9.0f * float(k) + start) * std::numbers::pi_v<float> / 180.0f;
      out.push_back({c.x + r * std::cos(th), c.y + r * std::sin(th)});
    }
  }
  return out;
}

void paint_gradient_rect(Painter& painter, Rect rect, float radius, Rgba8 top, Rgba8 bottom) {
  const auto outline = rounded_rect_path(rect, radius);
  auto colour_at = [&](float y) {
    float t = (y - rect.min.y) / (rect.max.y - rect.min.y);
    t = std::clamp(t, 0.0f, 1.0f);
    if (std::isnan(t)) t = 0;
    return Rgba8{channel(top.r, bottom.r, t), channel(top.g, bottom.g, t), channel(top.b, bottom.b, t),
                 channel(top.a, bottom.a, t)};
  };
  Mesh m;
  const Vec2 c = rect.center();
  m.vertices.push_back({c, {0, 0}, colour_at(c.y)});
  for (Vec2 p : outline) m.vertices.push_back({p, {0, 0}, colour_at(p.y)});
  const std::uint32_t n = std::uint32_t(outline.size());
  for (std::uint32_t i = 1; i < n; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  m.indices.insert(m.indices.end(), {0, n, 1});
  painter.add_mesh(m);
}

void paint_disc(Painter& painter, Vec2 centre, float radius, Rgba8 colour) {
  const float g = skin::current_skin_colors().glow;
  if (g < 1 && !(colour.r == 0 && colour.g == 0 && colour.b == 0)) {
    auto scale = [&](std::uint8_t v) { return std::uint8_t(std::clamp(float(v) * g + 0.5f, 0.0f, 255.0f)); };
    colour.a = scale(colour.a);
    if (colour.a == 0) return;
    colour.r = scale(colour.r);
    colour.g = scale(colour.g);
    colour.b = scale(colour.b);
  }
  Mesh m;
  m.vertices.push_back({centre, {0, 0}, colour});
  for (int j = 0; j < 72; ++j) {
    const float a = 2.0f * std::numbers::pi_v<float> * float(j) / 72.0f;
    m.vertices.push_back({{centre.x + radius * std::cos(a), centre.y + radius * std::sin(a)}, {0, 0}, Rgba8{}});
  }
  for (std::uint32_t j = 0; j < 71; ++j) m.indices.insert(m.indices.end(), {0, j + 1, j + 2});
  m.indices.insert(m.indices.end(), {0, 72, 1});
  painter.add_mesh(m);
}

void paint_star(Painter& painter, Vec2 centre, float radius) {
  const Rgba8 yellow{255, 222, 0, 255};
  Mesh m;
  m.vertices.push_back({centre, {0, 0}, yellow});
  for (int j = 0; j <= 10; ++j) {
    const float a = float(j) * std::numbers::pi_v<float> / 5.0f - std::numbers::pi_v<float> / 2.0f;
    const float d = (j % 2 == 0) ? radius : 0.42f * radius;
    m.vertices.push_back({{centre.x + d * std::cos(a), centre.y + d * std::sin(a)}, {0, 0}, yellow});
  }
  for (std::uint32_t k = 1; k <= 10; ++k) m.indices.insert(m.indices.end(), {0, k, k + 1});
  painter.add_mesh(m);
}

void paint_skin_background(Painter& painter, const Skin& skin, Rect rect, float radius) {
  const float p = painter.pixels_per_point();
  const SkinTextureKey key = skin::make_skin_texture_key(skin.id, rect.width(), rect.height(), p);
  BackgroundCache& bc = BACKGROUND_CACHE;
  std::shared_ptr<Texture> tex;
  if (auto hit = bc.cache.find(key)) {
    tex = bc.textures.at(*hit);
  } else {
    bc.cache.make_room();
    RgbaImage image = skin::rasterize_skin_background(skin, rect.width(), rect.height(), p);
    std::vector<Rgba8> pixels(std::size_t(image.width) * image.height);
    std::memcpy(pixels.data(), image.pixels.data(), std::min(image.pixels.size(), pixels.size() * 4));
    ++bc.rasterised;
    tex = painter.textures().create(skin::skin_texture_name(key), image.width, image.height, pixels);
    bc.cache.insert(key, tex->id());
    bc.textures[tex->id()] = tex;
  }
  const auto outline = rounded_rect_path(rect, radius);
  Mesh m;
  m.texture = tex->id();
  const Rgba8 white{255, 255, 255, 255};
  m.vertices.push_back({rect.center(), {0.5f, 0.5f}, white});
  for (Vec2 q : outline)
    m.vertices.push_back({q, {(q.x - rect.min.x) / rect.width(), (q.y - rect.min.y) / rect.height()}, white});
  const std::uint32_t n = std::uint32_t(outline.size());
  for (std::uint32_t i = 1; i < n; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
  m.indices.insert(m.indices.end(), {0, n, 1});
  painter.add_mesh(m);
}

std::size_t skin_texture_cache_size() { return BACKGROUND_CACHE.cache.size(); }
std::size_t skin_backgrounds_rasterised() { return BACKGROUND_CACHE.rasterised; }
void drop_skin_texture_entries() { BACKGROUND_CACHE.cache.clear(); }

}  // namespace orvex::gui

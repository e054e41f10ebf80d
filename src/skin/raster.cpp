// Software rasteriser of CSS background layers, and the per-thread texture cache
// key and clearing rule. Works on the stored sRGB values, without conversion to
// linear light, so a skin looks the same as its CSS in a browser of that kind.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <limits>

#include <fmt/format.h>

#include "skin/skin.h"

namespace orvex::skin {
namespace {

// One layer's geometry worked out in points for a given box, so that the pixel loop does only
// arithmetic. It points into the caller's layer, which must outlive it. For gradients, positions
// runs parallel to the layer's stops; for solid layers it stays empty.
struct Prepared {
  const BackgroundLayer* layer = nullptr;
  float tile_w = 0, tile_h = 0;
  float origin_x = 0, origin_y = 0;
  float dir_x = 0, dir_y = 0, length = 1;   // linear
  float cx = 0, cy = 0, rx = 1, ry = 1;     // radial; cx, cy also conic
  float from_deg = 0;                        // conic
  std::vector<float> positions;
};

float resolve(const Length& len, float reference) {
  return len.kind == Length::Kind::Percent ? reference * len.value / 100.0f : len.value;
}

// A side left out takes the whole box, so a size with only a width gives full-height tiles.
float tile_side(const std::optional<Length>& side, float box) {
  if (!side) return box;
  return side->kind == Length::Kind::Percent ? box * side->value / 100.0f : side->value;
}

void prepare_radial(Prepared& p, const GradientShape& shape) {
  p.cx = resolve(shape.center.x, p.tile_w);
  p.cy = resolve(shape.center.y, p.tile_h);
  // Distances from the centre to the four edges; the centre may lie outside the tile, so the sign
  // is dropped.
  float left = std::fabs(p.cx), right = std::fabs(p.tile_w - p.cx);
  float top = std::fabs(p.cy), bottom = std::fabs(p.tile_h - p.cy);
  const RadialSize& size = shape.size;
  float rx = 1, ry = 1;
  switch (size.kind) {
    case RadialSize::Kind::ClosestSide:
      if (shape.circle) rx = ry = std::min({left, right, top, bottom});
      else rx = std::min(left, right), ry = std::min(top, bottom);
      break;
    case RadialSize::Kind::FarthestSide:
      if (shape.circle) rx = ry = std::max({left, right, top, bottom});
      else rx = std::max(left, right), ry = std::max(top, bottom);
      break;
    case RadialSize::Kind::ClosestCorner:
    case RadialSize::Kind::FarthestCorner: {
      bool closest = size.kind == RadialSize::Kind::ClosestCorner;
      float dx = closest ? std::min(left, right) : std::max(left, right);
      float dy = closest ? std::min(top, bottom) : std::max(top, bottom);
      if (shape.circle) {
        rx = ry = std::sqrt(dx * dx + dy * dy);
      } else {
        // The ellipse keeps the proportions of the matching side extent.
        float sx = dx, sy = dy;
        // In a 200 by 100 tile with a central centre, dx is 100 and dy 50, so the ratio is 2, rx
        // is about 141.4 and ry 70.7: the ellipse passes through the corner. The guards here and
        // below avoid dividing by zero when the centre sits on an edge.
        float ratio = sy <= 0 ? 1.0f : sx / sy;
        rx = std::sqrt(dx * dx + (dy * ratio) * (dy * ratio));
        ry = ratio <= 0 ? rx : rx / ratio;
      }
      break;
    }
    case RadialSize::Kind::CircleRadius:
      rx = ry = size.radius;
      break;
    case RadialSize::Kind::Explicit:
      rx = resolve(size.rx, p.tile_w);
      ry = resolve(size.ry, p.tile_h);
      break;
  }
  // layer_color divides by both radii, so neither may be zero.
  p.rx = std::max(rx, 0.001f);
  p.ry = std::max(ry, 0.001f);
}

// Gives each stop a position as a fraction of the gradient, in an order that matters: ends default
// to 0 and 1, then positions are made non-decreasing, then gaps are spread evenly. Positions of 0,
// none, none and 90% become 0, 0.3, 0.6 and 0.9. The divisor is the length in points that counts
// as 1, so 20px on a length of 200 is 0.1.
void resolve_stops(Prepared& p, float divisor) {
  const auto& stops = p.layer->stops;
  const std::size_t n = stops.size();
  std::vector<std::optional<float>> pos(n);
  for (std::size_t i = 0; i < n; ++i) {
    if (!stops[i].position) continue;
    const Length& l = *stops[i].position;
    if (l.kind == Length::Kind::Percent) pos[i] = l.value / 100.0f;
    else pos[i] = divisor > 0 ? l.value / divisor : 0.0f;
  }
  if (n == 0) return;
  if (!pos[0]) pos[0] = 0.0f;
  if (!pos[n - 1]) pos[n - 1] = 1.0f;
  float highest = -std::numeric_limits<float>::infinity();
  for (auto& v : pos)
    if (v) {
      // A stop placed before an earlier one moves up to it: 30% followed by 20% becomes 30% twice,
      // a hard edge.
      v = std::max(*v, highest);
      highest = *v;
    }
  std::size_t i0 = 0;
  for (std::size_t i1 = 1; i1 < n; ++i1) {
    if (!pos[i1]) continue;
    // i0 is the last stop with a position. As both ends have one by now, this loop leaves no gap,
    // which the unchecked reads below rely on.
    for (std::size_t k = i0 + 1; k < i1; ++k)
      pos[k] = *pos[i0] + float(k - i0) * (*pos[i1] - *pos[i0]) / float(i1 - i0);
    i0 = i1;
  }
  p.positions.resize(n);
  for (std::size_t i = 0; i < n; ++i) p.positions[i] = *pos[i];
}

Prepared prepare(const BackgroundLayer& layer, float box_w, float box_h) {
  Prepared p;
  p.layer = &layer;
  p.tile_w = box_w;
  p.tile_h = box_h;
  if (layer.size) {
    p.tile_w = tile_side(layer.size->width, box_w);
    p.tile_h = tile_side(layer.size->height, box_h);
  }
  // into_tile takes a remainder by the tile side, so a side must not be zero or negative.
  p.tile_w = std::max(p.tile_w, 0.5f);
  p.tile_h = std::max(p.tile_h, 0.5f);
  // Percent aligns the same point of tile and box: a 20 wide tile in a box of 100 at 50% starts at
  // 40, which centres it.
  auto origin = [](const Length& l, float box, float tile) {
    return l.kind == Length::Kind::Percent ? (box - tile) * l.value / 100.0f : l.value;
  };
  p.origin_x = origin(layer.position.x, box_w, p.tile_w);
  p.origin_y = origin(layer.position.y, box_h, p.tile_h);
  if (layer.kind == BackgroundLayer::Kind::Solid) return p;

  float divisor = 1;
  switch (layer.shape.kind) {
    case GradientShape::Kind::Linear: {
      double a = double(layer.shape.angle_deg) * std::numbers::pi / 180.0;
      // CSS angles start at the top and turn clockwise, while y grows downwards: 0 degrees gives
      // (0, -1), up, and 90 gives (1, 0), right.
      p.dir_x = float(std::sin(a));
      p.dir_y = float(-std::cos(a));
      // The length at which the corners lying furthest along the direction get exactly 0 and 1: 90
      // degrees on a 200 by 100 tile gives 200.
      float len = std::fabs(p.tile_w * float(std::sin(a))) + std::fabs(p.tile_h * float(std::cos(a)));
      divisor = len;
      p.length = std::max(len, 0.001f);
      break;
    }
    case GradientShape::Kind::Radial:
      prepare_radial(p, layer.shape);
      // Stops in px are measured along the horizontal radius, for ellipses too.
      divisor = p.rx;
      break;
    case GradientShape::Kind::Conic:
      p.cx = resolve(layer.shape.center.x, p.tile_w);
      p.cy = resolve(layer.shape.center.y, p.tile_h);
      p.from_deg = layer.shape.from_deg;
      // Conic positions are fractions of a turn, matching the t that layer_color computes.
      divisor = 1;
      break;
  }
  resolve_stops(p, divisor);
  return p;
}

PremulRgba gradient_color(const Prepared& p, float t) {
  const auto& stops = p.layer->stops;
  const auto& pos = p.positions;
  if (stops.empty()) return PremulRgba{};  // cannot come from the parser; draws nothing
  float first = pos.front(), last = pos.back();
  float span = last - first;
  // Folds t into the range of the stops. With stops from 0.2 to 0.5, t = 0.9 leaves a remainder of
  // 0.1 and becomes 0.3; t = 0 leaves -0.2, is lifted to 0.1 and also becomes 0.3. A range of
  // almost no width is not repeated, as its remainder would be meaningless.
  if (p.layer->repeating && span > 0.000001f) {
    float m = std::fmod(t - first, span);
    if (m < 0) m += span;
    t = first + m;
  }
  if (t <= first) return stops.front().color;
  if (t >= last) return stops.back().color;
  for (std::size_t i = 0; i + 1 < stops.size(); ++i) {
    // Two stops at one position make an empty interval, which is skipped, so the division below
    // never has a zero divisor.
    if (pos[i] <= t && t < pos[i + 1]) {
      float f = (t - pos[i]) / (pos[i + 1] - pos[i]);
      const PremulRgba& a = stops[i].color;
      const PremulRgba& b = stops[i + 1].color;
      // Blends premultiplied values, so a fade to transparent does not pick up the colour of the
      // invisible stop.
      return PremulRgba{a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f, a.a + (b.a - a.a) * f};
    }
  }
  // Reached when t is not a number, since each comparison above is then false.
  return stops.back().color;
}

// Folds a coordinate into its tile; false when a non-repeating tile misses it.
bool into_tile(float& v, bool repeat, float tile) {
  if (repeat) {
    v = std::fmod(v, tile);
    // fmod keeps the sign of its input: -3 in a tile of 10 stays -3 and is lifted to 7.
    if (v < 0) v += std::fabs(tile);
    return true;
  }
  return v >= 0 && v < tile;
}

// Turns a point, already folded into its tile, into the gradient's t. The coordinates are in
// points from the tile's top left corner.
PremulRgba layer_color(const Prepared& p, float lx, float ly) {
  const BackgroundLayer& layer = *p.layer;
  if (layer.kind == BackgroundLayer::Kind::Solid) return layer.color;
  float t = 0;
  switch (layer.shape.kind) {
    case GradientShape::Kind::Linear:
      // Projects the offset from the tile's centre onto the direction; the centre itself is 0.5.
      // At 90 degrees in a tile 200 wide, x = 150 gives 50 / 200 + 0.5 = 0.75.
      t = ((lx - p.tile_w / 2) * p.dir_x + (ly - p.tile_h / 2) * p.dir_y) / p.length + 0.5f;
      break;
    case GradientShape::Kind::Radial: {
      float dx = (lx - p.cx) / p.rx, dy = (ly - p.cy) / p.ry;
      // Exactly 1 on the edge of the ellipse, whatever its proportions.
      t = std::sqrt(dx * dx + dy * dy);
      break;
    }
    case GradientShape::Kind::Conic: {
      // With x first and y negated, atan2 measures clockwise from the top. A point straight left
      // gives -90, which wraps to 270 and so t = 0.75 when from_deg is 0.
      float deg = float(std::atan2(double(lx - p.cx), double(-(ly - p.cy))) * 180.0 / std::numbers::pi) - p.from_deg;
      float m = std::fmod(deg, 360.0f);
      if (m < 0) m += 360.0f;
      t = m / 360.0f;
      break;
    }
  }
  return gradient_color(p, t);
}

std::uint32_t round_side(float v) {
  double r = std::round(double(v));  // half away from zero
  // Zero, negative and not-a-number sides stop here and huge ones below, because casting a double
  // that does not fit the integer is undefined.
  if (!(r > 0)) return 0;
  if (r >= double(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return std::uint32_t(r);
}

}  // namespace

RgbaImage rasterize_layers(std::span<const BackgroundLayer> layers, Rgba8 base, float width_pt, float height_pt,
                           float pixels_per_point) {
  const float p = pixels_per_point;
  RgbaImage image;
  image.width = std::max<std::uint32_t>(1, round_side(width_pt * p));
  image.height = std::max<std::uint32_t>(1, round_side(height_pt * p));
  // Widened before multiplying, so the byte count is not computed in 32 bits.
  image.pixels.resize(std::size_t(image.width) * image.height * 4);

  // The bottom layer (last in CSS order) is composited first.
  std::vector<Prepared> prepared;
  prepared.reserve(layers.size());
  // Layer geometry is in points; only the image size and the sampling step depend on
  // pixels_per_point.
  for (auto it = layers.rbegin(); it != layers.rend(); ++it) prepared.push_back(prepare(*it, width_pt, height_pt));

  // The alpha of base is ignored: the result is opaque, with 255 written for each pixel.
  const float br = base.r / 255.0f, bgc = base.g / 255.0f, bb = base.b / 255.0f;
  std::uint8_t* out = image.pixels.data();
  for (std::uint32_t y = 0; y < image.height; ++y) {
    // Samples at the pixel's centre: at 2 pixels per point the first pixel stands for 0.25 points.
    const float fy = (float(y) + 0.5f) / p;
    for (std::uint32_t x = 0; x < image.width; ++x) {
      const float fx = (float(x) + 0.5f) / p;
      float r = br, g = bgc, b = bb;
      for (const Prepared& layer : prepared) {
        float lx = fx - layer.origin_x, ly = fy - layer.origin_y;
        if (!into_tile(lx, layer.layer->repeat_x, layer.tile_w)) continue;
        if (!into_tile(ly, layer.layer->repeat_y, layer.tile_h)) continue;
        PremulRgba c = layer_color(layer, lx, ly);
        // Source-over for a premultiplied colour, so c.r is not multiplied by alpha again: 0.25 at
        // alpha 0.5 over 1 gives 0.75.
        r = r * (1 - c.a) + c.r;
        g = g * (1 - c.a) + c.g;
        b = b * (1 - c.a) + c.b;
      }
      auto to_byte = [](float v) {
        // Stops at infinite or missing positions can give a missing value: black.
        if (!(v > 0)) return std::uint8_t(0);
        // Adding 0.5 turns the truncating cast into rounding; full intensity reaches 255.5, hence
        // the second limit.
        v = std::min(v, 1.0f) * 255.0f + 0.5f;
        return std::uint8_t(std::min(v, 255.0f));
      };
      *out++ = to_byte(r);
      *out++ = to_byte(g);
      *out++ = to_byte(b);
      *out++ = 255;
    }
  }
  return image;
}

RgbaImage rasterize_skin_background(const Skin& skin, float width_pt, float height_pt, float pixels_per_point) {
  return rasterize_layers(skin.layers, skin.colors.bg, width_pt, height_pt, pixels_per_point);
}

// Sizes are rounded to whole points, so 800.2 and 800.4 share a key and small resizes reuse a
// texture.
SkinTextureKey make_skin_texture_key(std::string_view skin_id, float width_pt, float height_pt,
                                     float pixels_per_point) {
  SkinTextureKey key;
  key.skin_id = std::string(skin_id);
  key.width = round_side(width_pt);
  key.height = round_side(height_pt);
  // The factor arrives as a float, so 1.51 is 1.50999999: truncating its exact
  // product gives 150, and single-precision products miss others (1.17 gives 116).
  // Allowing a few units of the float's last place before truncating keys every
  // factor as written (1.51 gives 151) while 1.5001 still gives 150.
  double scale = std::trunc(double(pixels_per_point) * 100.0 * (1.0 + 0x1p-21));
  if (!(scale > 0)) key.scale = 0;
  else if (scale >= double(std::numeric_limits<std::uint32_t>::max())) key.scale = std::numeric_limits<std::uint32_t>::max();
  else key.scale = std::uint32_t(scale);
  return key;
}

// Leaves out the scale, so two keys that differ only in scale get the same name; look entries up
// by key, not by name.
std::string skin_texture_name(const SkinTextureKey& key) {
  return fmt::format("skin-{}-{}x{}", key.skin_id, key.width, key.height);
}

std::size_t SkinTextureKeyHash::operator()(const SkinTextureKey& key) const {
  std::size_t h = std::hash<std::string>()(key.skin_id);
  // The multiplication binds tighter than the xor, so each step scrambles the earlier fields
  // before adding the next, and width and height are not interchangeable.
  for (std::uint32_t v : {key.width, key.height, key.scale}) h = h * 1000003u ^ std::hash<std::uint32_t>()(v);
  return h;
}

// The cache owns the handles given to it and passes each to release when it drops it. An empty
// release is allowed; entries are then just forgotten.
SkinTextureCache::SkinTextureCache(std::function<void(Handle)> release) : release_(std::move(release)) {}

SkinTextureCache::~SkinTextureCache() { clear(); }

// Returns a copy of the handle while the cache keeps ownership, so it is good only until that
// entry is replaced or cleared.
std::optional<SkinTextureCache::Handle> SkinTextureCache::find(const SkinTextureKey& key) const {
  auto it = entries_.find(key);
  if (it == entries_.end()) return std::nullopt;
  return it->second;
}

void SkinTextureCache::make_room() {
  // Drops everything at once instead of choosing an entry. The test is strict, so the cache may
  // hold one entry over the limit before a call empties it. insert does not call this; the caller
  // has to, before it takes handles it still needs.
  if (entries_.size() > SKIN_TEXTURE_CACHE_LIMIT) clear();
}

void SkinTextureCache::insert(const SkinTextureKey& key, Handle handle) {
  auto [it, inserted] = entries_.try_emplace(key, handle);
  if (!inserted) {
    Handle old = it->second;
    it->second = handle;
    // Inserting the same handle again must not release it, as the entry still uses it.
    if (release_ && old != handle) release_(old);
  }
}

// The callback runs while the map is being walked, so it must not insert into or clear this cache.
void SkinTextureCache::clear() {
  if (release_)
    for (const auto& [key, handle] : entries_) release_(handle);
  entries_.clear();
}

}  // namespace orvex::skin

// Shared widgets: icon hit areas, skin buttons, links, the progress ring and
// its arcs, byte counts, and opening a target with the desktop's handler.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "gui/gui.h"
#include "platform/desktop.h"
#include "sfx/sfx.h"

namespace orvex::gui {

namespace {

// The function-local static is built on first use, so a hook can be set during another file's
// static initialisation.
std::function<void(int)>& sound_hook() {
  static std::function<void(int)> hook;
  return hook;
}

// Rounds to a whole number and limits it to 0 to 255 before the cast, since converting a float
// outside the byte's range is undefined. So 17.6 gives 18, and 300 gives 255.
std::uint8_t clamp_radius(float v) { return std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

// Passing an empty function puts the built-in player back, because play_sound tests the hook on
// each call.
void set_sound_hook(std::function<void(int)> hook) { sound_hook() = std::move(hook); }

// A hook replaces the built-in player entirely: once it has been called, the sound is not played
// here as well.
void play_sound(int id) {
  if (sound_hook()) {
    sound_hook()(id);
    return;
  }
  orvex::play_sound(std::size_t(id));
}

void play_click() { play_sound(0); }

// Call this before drawing the icon. The hover halo goes to the painter at once and has to lie
// under the icon, which the caller then draws in the returned colour.
IconHit icon_hit_area(Ui& ui, Rect rect, std::string_view id) {
  IconHit out;
  out.response = ui.interact(rect, id);
  if (out.response.clicked) play_click();
  const SkinColors c = skin::current_skin_colors();
  if (out.response.hovered) {
    ui.painter().add_circle_filled(rect.center(), rect.width() / 2, with_alpha(c.accent, 40));
    out.icon_colour = c.fg;
  } else {
    out.icon_colour = c.fg_dim;
  }
  return out;
}

// The interaction comes first, so this frame's hover state already picks the colours. Returns true
// in the frame of the click, after the click sound has been started.
bool skin_button(Ui& ui, Painter& painter, Rect rect, std::string_view label, bool primary, std::string_view id) {
  const Response r = ui.interact(rect, id);
  if (r.hovered) ui.set_pointer_hand();
  if (r.clicked) play_click();
  const SkinColors c = skin::current_skin_colors();
  const float radius = clamp_radius(12.0f * c.radius_scale);
  Rgba8 text_colour;
  if (!primary) {
    painter.add_rect_filled(rect, radius, with_alpha(c.accent, r.hovered ? 50 : 18));
    painter.add_rect_stroke(rect, radius, 1.0f, with_alpha(c.accent_soft, r.hovered ? 200 : 110));
    text_colour = r.hovered ? c.fg : with_alpha(c.fg, 220);
  } else {
    // The glow is painted before the fill, so the button covers its middle and just the part
    // beyond the edges shows.
    if (r.hovered) paint_disc(painter, rect.center(), 0.75f * rect.width(), with_alpha(c.accent, 60));
    painter.add_rect_filled(rect, radius, r.hovered ? c.accent_hover : c.accent);
    text_colour = c.accent_fg;
  }
  // Leaves 9 units free on either side of the label: a button 120 wide gives the text 102.
  draw_text_fitted_centered(painter, rect.center(), label, {"ui", 14.0f}, text_colour, rect.width() - 18.0f);
  return r.clicked;
}

// The text is laid out before the interaction because its size sets the hit area, which extends 3
// units past it on each side. A 50 by 16 text at (10, 10) reacts from (7, 7) to (63, 29).
bool link_button(Ui& ui, Painter& painter, Vec2 tl, std::string_view text, std::string_view id) {
  TextBlock b = layout_text(painter, text, {"ui", 13.0f});
  const Vec2 s = b.size();
  const Response r = ui.interact({{tl.x - 3, tl.y - 3}, {tl.x + s.x + 3, tl.y + s.y + 3}}, id);
  const SkinColors c = skin::current_skin_colors();
  Rgba8 colour = c.accent_soft;
  if (r.hovered) {
    ui.set_pointer_hand();
    colour = c.fg;
  }
  paint_text_block(b, painter, tl, colour);
  // A shaped block gets its underline 5 units above the bottom of its box, other blocks right at
  // the bottom.
  const float u = b.kind == TextBlock::Kind::Shaped ? tl.y + s.y - 5 : tl.y + s.y;
  painter.add_line({tl.x, u}, {tl.x + s.x, u}, 1.0f, with_alpha(colour, r.hovered ? 200 : 70));
  if (r.clicked) play_click();
  return r.clicked;
}

// Points run from a0 to a1 with both ends included. An a1 below a0 works too and gives the arc in
// the opposite direction.
std::vector<Vec2> arc_points(float cx, float cy, float radius, float a0, float a1) {
  // One segment for every two degrees: a quarter turn is 0.25 * 180 = 45 segments, so about 46
  // points. The minimum of 2 keeps the division by n below valid when both angles are equal.
  const float turns = std::fabs(a1 - a0) / (2.0f * std::numbers::pi_v<float>) * 180.0f;
  const int n = std::max(int(std::ceil(turns)), 2);
  std::vector<Vec2> pts;
  pts.reserve(std::size_t(n) + 1);
  for (int k = 0; k <= n; ++k) {
    // Each angle is worked out from the ends instead of being added up, so rounding errors do not
    // build up along the arc.
    const float a = a0 + (a1 - a0) * float(k) / float(n);
    pts.push_back({cx + radius * std::cos(a), cy + radius * std::sin(a)});
  }
  return pts;
}

// Uses the radius of the large progress ring, so these points lie on the middle of its stroke.
std::vector<Vec2> arc_points(float cx, float cy, float a0, float a1) { return arc_points(cx, cy, 92.0f, a0, a1); }

namespace {

void progress_ring(Painter& painter, float cx, float cy, float radius, float main_width, float p, Rgba8 c) {
  // Written as a negated test so that NaN is turned away along with zero and negative progress.
  if (!(p > 0)) return;
  const float pi = std::numbers::pi_v<float>;
  // The arc starts at the top (-pi/2) and runs clockwise, as y grows downward. With p = 0.25 it
  // ends at angle 0, the rightmost point; p above 1 is drawn as a full ring.
  const float e = std::min(p, 1.0f) * 2.0f * pi - pi / 2.0f;
  const auto pts = arc_points(cx, cy, radius, -pi / 2.0f, e);
  const float strength = skin::current_skin_colors().glow;
  // Stroke width and alpha of the glow layers, widest and faintest first, with the main stroke
  // painted over them. The widths do not follow the radius, so a small ring has the same glow as
  // the large one.
  const std::pair<float, std::uint8_t> glows[3] = {{30.0f, 10}, {20.0f, 22}, {13.0f, 45}};
  for (const auto& [w, a] : glows) {
    Rgba8 g = with_alpha(c, a);
    // A strength below 1 scales alpha together with the colour channels: alpha 45 at 0.5 becomes
    // 23. From 1 upward the glow stays as listed, and black skips the scaling.
    if (strength < 1 && !(c.r == 0 && c.g == 0 && c.b == 0)) {
      auto s = [&](std::uint8_t v) { return std::uint8_t(std::clamp(float(v) * strength + 0.5f, 0.0f, 255.0f)); };
      g = {s(g.r), s(g.g), s(g.b), s(g.a)};
    }
    painter.add_path(pts, false, w, g);
  }
  painter.add_path(pts, false, main_width, c);
  // Discs half a stroke in radius round off the two ends. A full ring needs none, since its ends
  // meet at the top.
  if (p < 1) {
    painter.add_circle_filled(pts.front(), main_width / 2, c);
    painter.add_circle_filled(pts.back(), main_width / 2, c);
  }
}

}  // namespace

void paint_progress_ring(Painter& painter, float cx, float cy, float p, Rgba8 c) {
  progress_ring(painter, cx, cy, 92.0f, 9.0f, p, c);
}

void paint_progress_ring(Painter& painter, float cx, float cy, float radius, float p, Rgba8 c) {
  progress_ring(painter, cx, cy, radius, 4.5f, p, c);
}

// Paints back to front: the accent disc, the gradient panel that covers its middle, then the thin
// outline on the panel's edge.
void paint_glow_disc(Painter& painter, Rect rect) {
  const SkinColors c = skin::current_skin_colors();
  paint_disc(painter, rect.center(), 0.85f * rect.width(), with_alpha(c.accent, 40));
  const float radius = corner_radius(18.0f * c.radius_scale);
  paint_gradient_rect(painter, rect, radius, c.dialog_start, c.dialog_end);
  painter.add_rect_stroke(rect, clamp_radius(radius), 1.0f, with_alpha(c.accent_soft, 90));
}

// Paints nothing itself: it returns the points of an arc of radius 8 around (cx, cy), scaled by s
// and then shifted by o. Two angles leave two possible arcs, and (rx, ry) selects the one whose
// midpoint is nearer.
std::vector<Vec2> paint_arc(Vec2 o, float s, float cx, float cy, float a0, float a1, float rx, float ry) {
  const float two_pi = 2.0f * std::numbers::pi_v<float>;
  while (a0 > a1) a1 += two_pi;
  const float m = (a0 + a1) / 2.0f;
  auto dist = [&](float a) {
    const float x = cx + 8.0f * std::cos(a) - rx, y = cy + 8.0f * std::sin(a) - ry;
    return x * x + y * y;
  };
  // The other arc has its midpoint half a turn away. For 0 to pi/2 with the reference point on the
  // far side, a1 becomes -3pi/2, and the arc runs the long way round in the other direction.
  if (dist(m + std::numbers::pi_v<float>) < dist(m)) a1 -= two_pi;
  std::vector<Vec2> pts;
  pts.reserve(17);
  for (int k = 0; k <= 16; ++k) {
    const float a = a0 + (a1 - a0) * float(k) / 16.0f;
    pts.push_back(Vec2{cx + 8.0f * std::cos(a), cy + 8.0f * std::sin(a)} * s + o);
  }
  return pts;
}

std::string format_size(std::uint64_t n) {
  char buf[64];
  const double d = double(n);
  if (n < 1000) {
    // The cast matches %llu on platforms where std::uint64_t is unsigned long.
    std::snprintf(buf, sizeof buf, "%llu B", static_cast<unsigned long long>(n));
  } else if (n < 1000000) {
    std::snprintf(buf, sizeof buf, "%.0f KB", d / 1000.0);
  } else if (n < 1000000000) {
    std::snprintf(buf, sizeof buf, "%.1f MB", d / 1000000.0);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f GB", d / 1000000000.0);
  }
  return buf;
}

void open_in_shell(const std::string& target) { platform::open_with_desktop(target); }

// ---- The recording painter -------------------------------------------------

void RecordingPainter::add_mesh(const Mesh& mesh) {
  // Each recorded call adds one entry to order and one to the list of its kind, so walking order
  // and taking the next item of that kind restores the drawing sequence. Both must be pushed
  // together.
  order.push_back(Kind::Mesh);
  meshes.push_back(mesh);
}
void RecordingPainter::add_path(std::span<const Vec2> points, bool closed, float width, Rgba8 colour) {
  // Invisible paths are dropped before either list is touched, which keeps the two in step. A NaN
  // width is dropped as well.
  if (!(width > 0) || colour == Rgba8{}) return;
  order.push_back(Kind::Path);
  // The points are copied because the span just borrows the caller's storage.
  paths.push_back({{points.begin(), points.end()}, closed, width, colour});
}
void RecordingPainter::add_rect_filled(Rect rect, float radius, Rgba8 colour) {
  order.push_back(Kind::RectFill);
  // Fills and strokes share one list; a fill is stored with width 0.
  rects.push_back({rect, radius, 0, colour});
}
void RecordingPainter::add_rect_stroke(Rect rect, float radius, float width, Rgba8 colour) {
  order.push_back(Kind::RectStroke);
  rects.push_back({rect, radius, width, colour});
}
void RecordingPainter::add_circle_filled(Vec2 centre, float radius, Rgba8 colour) {
  order.push_back(Kind::Circle);
  circles.push_back({centre, radius, colour});
}
void RecordingPainter::add_image(TextureId texture, Rect rect, Rgba8 tint) {
  order.push_back(Kind::Image);
  images.push_back({texture, rect, tint});
}
void RecordingPainter::add_text(const TextLayout& layout, Vec2 origin, Rgba8 tint) {
  order.push_back(Kind::Text);
  // Keeps the text's placed box and tint, not its glyphs.
  texts.push_back({origin + layout.bounds.min, layout.size(), tint});
}
// The pointer is not checked, so fonts must have been supplied before this is called; the same
// goes for textures.
Fonts& RecordingPainter::fonts() { return *fonts_; }
TextureFactory& RecordingPainter::textures() { return *textures_; }

}  // namespace orvex::gui

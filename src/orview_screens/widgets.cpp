// Painting helpers, icons, buttons, fields and the scroll bar of the screens.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "orview_screens/internal.h"
#include "util/utf8.h"

namespace orvex::orview::screens {

// Draws the shared parts of the screens in immediate mode: a widget call registers its area with
// the Ui, paints itself through the Painter and reports clicks or edits within the same frame.
// Colours and corner scale come from colours(), read afresh by the helpers, so a change of skin
// needs no rebuilt state. Text is first laid out into a TextBlock, whose measured size the
// paint_at_left, paint_at_right and paint_centered helpers use to place it. Option values, scroll
// offsets and field contents belong to the caller and are changed through references; the one
// variable kept here between frames is the tooltip switch. Painting order is stacking order, so
// backgrounds come before their contents.
std::uint8_t radius(float k) {
  // The clamp comes before the cast because converting a float outside 0 to 255 to a byte is
  // undefined. With k = 11 and a scale of 1.5, 16.5 rounds to 17.
  return std::uint8_t(std::clamp(std::round(k * colours().radius_scale), 0.0f, 255.0f));
}

// Each channel moves towards the colour's own alpha rather than 255, which is white at that
// opacity when channels are premultiplied. {100, 50, 0, 200} with t = 0.5 becomes {150, 125, 100,
// 200}. t must lie in 0 to 1, since the result is cast without a clamp.
Rgba8 mix_toward_white(Rgba8 c, float t) {
  auto m = [&](std::uint8_t v) { return std::uint8_t(std::round(v + (c.a - v) * t)); };
  return {m(c.r), m(c.g), m(c.b), c.a};
}

// While true, show_tooltip drops its text, which silences the tooltips of icon_button as well.
bool TOOLTIPS_HIDDEN = false;

void show_tooltip(Ui& ui, std::string_view text) {
  if (!TOOLTIPS_HIDDEN) ui.tooltip(text);
}

// ---- keys ------------------------------------------------------------------

namespace {
// Keyboard positions (USB usage ids) of the keys ImGui 1.86 has no name for.
constexpr int POS_E = 8, POS_F = 9, POS_F3 = 60;
}  // namespace

// Navigation and editing keys repeat while held (the true in named), so lists keep moving. Keys
// that trigger an action, such as Enter, Escape, Delete and the letters, pass false and report one
// press however long they are held. Nothing is consumed: two callers in one frame both see the
// same press.
bool key_pressed(K key) {
  auto named = [](ImGuiKey k) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(k), true); };
  switch (key) {
    case K::Up: return named(ImGuiKey_UpArrow);
    case K::Down: return named(ImGuiKey_DownArrow);
    case K::Left: return named(ImGuiKey_LeftArrow);
    case K::Right: return named(ImGuiKey_RightArrow);
    case K::PageUp: return named(ImGuiKey_PageUp);
    case K::PageDown: return named(ImGuiKey_PageDown);
    case K::Home: return named(ImGuiKey_Home);
    case K::End: return named(ImGuiKey_End);
    case K::Enter:
      return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter), false) ||
             ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_KeyPadEnter), false);
    case K::Escape: return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape), false);
    case K::Delete: return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Delete), false);
    case K::Backspace: return named(ImGuiKey_Backspace);
    case K::Tab: return named(ImGuiKey_Tab);
    case K::A: return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_A), false);
    case K::C: return ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_C), false);
    // These three positions skip GetKeyIndex and index ImGui's key array directly, so they hold
    // only with a platform backend that numbers keys by USB usage id.
    case K::E: return ImGui::IsKeyPressed(POS_E, false);
    case K::F: return ImGui::IsKeyPressed(POS_F, false);
    case K::F3: return ImGui::IsKeyPressed(POS_F3, false);
  }
  return false;
}

bool ctrl_down() { return ImGui::GetIO().KeyCtrl; }
bool shift_down() { return ImGui::GetIO().KeyShift; }
bool alt_down() { return ImGui::GetIO().KeyAlt; }

bool text_field_active() { return gui::text_field_active(); }

// ---- text ------------------------------------------------------------------

TextBlock layout_text_cut(Painter& p, std::string_view text, const gui::FontSpec& font, float max_width) {
  TextBlock whole = gui::layout_text(p, text, font);
  // Written as a negated test so that zero, negative and NaN widths all mean "no limit".
  if (!(max_width > 0) || whole.size().x <= max_width) return whole;
  // Cut between grapheme clusters (a Hindi name never ends on a bare
  // virama): the longest prefix that fits with the ellipsis. cuts[k] ends
  // the prefix of k clusters.
  std::vector<std::size_t> cuts = grapheme_cuts(text);
  // Binary search over the number of clusters kept, relying on width growing with the prefix. lo
  // is a count known to fit, hi the largest still possible. With 10 clusters of which 4 fit, mid
  // runs 5 (too wide), 2, 3, 4 and the loop ends with lo = hi = 4.
  std::size_t lo = 0, hi = cuts.size() - 1;
  // The bare ellipsis is the result when not even one cluster fits, even if it is itself wider
  // than max_width.
  TextBlock best = gui::layout_text(p, "…", font);
  while (lo < hi) {
    // Rounding up is what ends the loop: with lo = 0 and hi = 1, rounding down would give mid = 0
    // and lo = mid would never advance. It also keeps mid at 1 or more, so hi = mid - 1 cannot
    // wrap below zero.
    std::size_t mid = (lo + hi + 1) / 2;
    std::string t(text.substr(0, cuts[mid]));
    t += "…";
    TextBlock b = gui::layout_text(p, t, font);
    if (b.size().x <= max_width) {
      best = b;
      lo = mid;
    } else {
      hi = mid - 1;
    }
  }
  return best;
}

// cy is the vertical middle of the line, not its top. The y position is rounded to a whole number
// while x stays as given; the returned width lets the caller place what follows.
float paint_at_left(Painter& p, const TextBlock& b, float x, float cy, Rgba8 colour) {
  Vec2 s = b.size();
  gui::paint_text_block(b, p, {x, std::round(cy - s.y / 2)}, colour);
  return s.x;
}

// Mirror of paint_at_left: right is where the text ends, and the returned width tells how far it
// reaches to the left.
float paint_at_right(Painter& p, const TextBlock& b, float right, float cy, Rgba8 colour) {
  Vec2 s = b.size();
  gui::paint_text_block(b, p, {right - s.x, std::round(cy - s.y / 2)}, colour);
  return s.x;
}

void paint_centered(Painter& p, const TextBlock& b, Vec2 c, Rgba8 colour) {
  Vec2 s = b.size();
  gui::paint_text_block(b, p, {std::round(c.x - s.x / 2), std::round(c.y - s.y / 2)}, colour);
}

// A max_width of zero or less leaves the text uncut, as in layout_text_cut.
void text_centered_cut(Painter& p, std::string_view text, const gui::FontSpec& font, Vec2 centre, Rgba8 colour,
                       float max_width) {
  paint_centered(p, layout_text_cut(p, text, font, max_width), centre, colour);
}

// ---- icons -----------------------------------------------------------------

namespace {

// A rectangle's outline centred on its edge (the painter strokes inside it).
void frame_rect(Painter& p, Rect r, float rad, float w, Rgba8 col) {
  // Growing the box by half the stroke makes an inside stroke straddle the edge: with w = 2 and an
  // edge at 10, the box starts at 9 and the stroke covers 9 to 11. The radius grows by the same
  // half so that the corners stay concentric.
  p.add_rect_stroke({{r.min.x - w / 2, r.min.y - w / 2}, {r.max.x + w / 2, r.max.y + w / 2}}, rad + w / 2, w, col);
}

}  // namespace

// The drawing is chosen by the enumerator's integer value, so reordering Icon changes which
// picture appears. Values without a case paint nothing.
void paint_icon(Painter& p, Icon icon, Vec2 c, float size, Rgba8 col) {
  const int code = int(icon);
  // Drawn in units of an 18-point design: one unit is a point at size 18.
  const float u = size / 18.0f;
  // Maps design units, measured from the icon's centre with y downwards, to points. At size 36, u
  // is 2 and P(4, -6) lies 8 points right of the centre and 12 above it.
  auto P = [&](float x, float y) { return Vec2{c.x + x * u, c.y + y * u}; };
  // Strokes scale with the icon but never fall below 1.6 points: size 36 gives 3, while size 16,
  // used by the buttons, would give 1.33 and is raised.
  const float w = std::max(1.5f * u, 1.6f);
  const float scale = colours().radius_scale;
  // Corner radii follow the skin's scale but not the icon size, unlike the coordinates from P.
  auto rad = [&](float k) { return float(std::clamp(std::round(k * scale), 0.0f, 255.0f)); };
  auto line = [&](std::initializer_list<Vec2> pts, bool closed = false, float width = -1) {
    std::vector<Vec2> v(pts);
    p.add_path(v, closed, width < 0 ? w : width, col);
  };
  // Takes its centre and radius in points, unlike arc below, so callers multiply the radius by u
  // themselves.
  auto ring = [&](Vec2 centre, float r) {
    std::vector<Vec2> v;
    for (int i = 0; i < 40; ++i) {
      const float a = float(i) * 2 * std::numbers::pi_v<float> / 40;
      v.push_back({centre.x + r * std::cos(a), centre.y + r * std::sin(a)});
    }
    p.add_path(v, true, w, col);
  };
  // 91 points of a half circle from a0 degrees, in design units.
  auto arc = [&](std::vector<Vec2>& v, float cx, float cy, float r, float a0) {
    // Steps of 2 degrees add up to 180. As y points down, growing angles run clockwise on screen.
    // Points are appended to v, so the caller can put straight pieces before and after the arc in
    // a single path.
    for (int i = 0; i <= 90; ++i) {
      const float a = (a0 + 2.0f * float(i)) * std::numbers::pi_v<float> / 180;
      v.push_back(P(cx + r * std::cos(a), cy + r * std::sin(a)));
    }
  };
  switch (code) {
    case 0: line({P(4, -6), P(-3, 0), P(4, 6)}); break;
    case 1: line({P(-4, -6), P(3, 0), P(-4, 6)}); break;
    case 2:
      line({P(0, 7), P(0, -7)});
      line({P(-6, -1), P(0, -7), P(6, -1)});
      break;
    case 3:
      ring(P(-1.5f, -1.5f), 5.5f * u);
      line({P(2.6f, 2.6f), P(7, 7)});
      break;
    case 4:
      line({P(0, -8), P(0, 3)});
      line({P(-4.5f, -1.5f), P(0, 3), P(4.5f, -1.5f)});
      line({P(-8, 2), P(-8, 7.5f), P(8, 7.5f), P(8, 2)});
      break;
    case 5: {
      // Upper and lower halves of an ellipse, each of 17 points from x = -8.5 to 8.5 (16 steps of
      // 1.0625). The max with 0 keeps a tiny negative rounding result at the ends out of the
      // square root.
      for (float sign : {-1.0f, 1.0f}) {
        std::vector<Vec2> v;
        for (int i = 0; i <= 16; ++i) {
          const float x = -8.5f + 1.0625f * float(i);
          v.push_back(P(x, sign * 5.5f * std::sqrt(std::max(0.0f, 1 - (x / 8.5f) * (x / 8.5f)))));
        }
        p.add_path(v, false, w, col);
      }
      ring(c, 2.6f * u);
      break;
    }
    case 6:
      line({P(1, -7), P(-7, -7), P(-7, 7), P(7, 7), P(7, -1)});
      line({P(-1, 1), P(7.5f, -7.5f)});
      line({P(2.5f, -7.5f), P(7.5f, -7.5f), P(7.5f, -2.5f)});
      break;
    case 7:
      line({P(-7.5f, -5), P(7.5f, -5)});
      line({P(-3, -5), P(-3, -7.5f), P(3, -7.5f), P(3, -5)});
      line({P(-5.5f, -5), P(-4.5f, 7.5f), P(4.5f, 7.5f), P(5.5f, -5)});
      line({P(-1.5f, -1.5f), P(-1.5f, 4.5f)});
      line({P(1.5f, -1.5f), P(1.5f, 4.5f)});
      break;
    case 8:
      line({P(0, -8), P(7, -5), P(6, 2), P(0, 8), P(-6, 2), P(-7, -5), P(0, -8)});
      line({P(-3.5f, 0), P(-1, 2.8f), P(3.8f, -2.6f)});
      break;
    case 9:
      frame_rect(p, {P(-8, -7), P(8, 7)}, rad(2), w, col);
      line({P(3, -7), P(3, 7)});
      break;
    case 10:
      line({P(-6, -8), P(-6, 8), P(6, 8), P(6, -8), P(-6, -8)});
      for (float y : {-3.5f, 0.0f, 3.5f}) line({P(-3, y), P(3, y)});
      break;
    case 11:
      frame_rect(p, {P(-7, -4), P(4, 8)}, rad(2), w, col);
      line({P(-3, -4.5f), P(-3, -8), P(7.5f, -8), P(7.5f, 4), P(4.5f, 4)});
      break;
    case 12: {
      line({P(-8, -5), P(8, -5)});
      line({P(-8, 0), P(5, 0)});
      std::vector<Vec2> v;
      // Starting at -90 degrees, the arc runs from (5, 0), where the middle line ends, round the
      // right side to (5, 5.5), level with the arrow tip added next.
      arc(v, 5, 2.75f, 2.75f, -90);
      v.push_back(P(1, 5.5f));
      p.add_path(v, false, w, col);
      line({P(3, 3.5f), P(1, 5.5f), P(3, 7.5f)});
      line({P(-8, 5.5f), P(-3, 5.5f)});
      break;
    }
    case 13: gui::draw_text_centered(p, c, "0x", {"ui", 11 * u}, col); break;
    case 14:
      frame_rect(p, {P(-8, -5.5f), P(8, 7.5f)}, rad(2), w, col);
      line({P(-8, -2.5f), P(8, -2.5f)});
      line({P(-6, -5.5f), P(-4, -8), P(4, -8), P(6, -5.5f)});
      line({P(-2.5f, 1.5f), P(2.5f, 1.5f)});
      break;
    case 15: {
      p.add_rect_filled({P(-6, -2), P(6, 7)}, rad(2), col);
      std::vector<Vec2> v = {P(-4, 0)};
      // Starting at 180 degrees, the arc goes from (-4, -2) over the top to (4, -2), joining the
      // two short uprights into one stroke.
      arc(v, 0, -2, 4, 180);
      v.push_back(P(4, 0));
      p.add_path(v, false, w, col);
      break;
    }
    case 16: {
      // A fan from the bottom-left corner, which sees every edge.
      const Vec2 pts[6] = {P(-8, 6.5f), P(-8, -6), P(-2.5f, -6), P(-0.5f, -4), P(8, -4), P(8, 6.5f)};
      gui::Mesh m;
      for (Vec2 q : pts) m.vertices.push_back({q, {0, 0}, col});
      // Each triangle shares vertex 0: (0,1,2), (0,2,3), (0,3,4) and (0,4,5).
      for (std::uint32_t i = 1; i + 1 < 6; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
      p.add_mesh(m);
      break;
    }
    case 17: line({P(-6, 3), P(0, -3.5f), P(6, 3)}); break;
    case 18: line({P(-6, -3), P(0, 3.5f), P(6, -3)}); break;
    case 19: frame_rect(p, {P(-5, -5), P(5, 5)}, rad(1), 1.3f, col); break;
    case 20:
      line({P(0, -7.5f), P(7, 1), P(-7, 1)}, true);
      line({P(-7, 6), P(7, 6)});
      break;
    case 21: {
      // In points at every size.
      auto Q = [&](float x, float y) { return Vec2{c.x + x, c.y + y}; };
      line({Q(1, 6.5f), Q(-8, 6.5f), Q(-8, -6), Q(-3.5f, -6), Q(-1.5f, -4), Q(5, -4), Q(5, -1.5f)}, false, 1.4f);
      line({Q(-1, 3.5f), Q(7.5f, -5)}, false, 1.4f);
      line({Q(3, -5.5f), Q(7.5f, -5.5f), Q(7.5f, -1)}, false, 1.4f);
      break;
    }
    default: break;
  }
}

Rgba8 kind_colour(FileKind kind) {
  const SkinColors c = colours();
  static constexpr std::uint32_t DEFAULT_SKIN[10] = {0x9AB4D6, 0x3DDC97, 0x4C8DFF, 0x2EC46A, 0xFF6EB4,
                                                     0xB07CFF, 0xFF6B5A, 0xFFA93D, 0x34D6E0, 0x7E93B8};
  const auto k = std::size_t(kind);
  // The table is indexed by the enumerator's value, so its order must match FileKind; a value of
  // 10 or more takes the last entry. Other skins have fewer colours, so some kinds share one
  // there.
  if (c.is_default) return gui::from_rgb_hex(DEFAULT_SKIN[k < 10 ? k : 9]);
  switch (kind) {
    case FileKind::Code: return c.icon_code;
    case FileKind::Document:
    case FileKind::Program: return c.accent_soft;
    case FileKind::Spreadsheet: return c.ok;
    case FileKind::Image: return c.icon_img;
    case FileKind::Audio:
    case FileKind::Video: return c.icon_media;
    case FileKind::Archive: return c.icon_arc;
    default: return c.icon_file;
  }
}

Rgba8 folder_colour() {
  const SkinColors c = colours();
  return c.is_default ? gui::from_rgb_hex(0xF6BE4F) : c.icon_dir;
}

// Works on a grid of 24 units across the width of r, with vertical positions measured in the same
// units from the top or bottom edge. Folders are painted and returned early; files get a page, a
// folded corner and a coloured band that may carry the extension.
void paint_entry_icon(Painter& p, Rect r, bool is_dir, std::string_view ext) {
  const SkinColors c = colours();
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  const float u = r.width() / 24;
  // Unlike radius(), this follows the icon's size and rounds down: 2.5 units in a 36 point icon at
  // scale 1 is 3.75, giving 3.
  auto rad = [&](float k) { return float(std::clamp(std::floor(k * u * c.radius_scale), 0.0f, 255.0f)); };
  if (is_dir) {
    Rgba8 body = folder_colour();
    // Skins without a tab colour of their own get the body at 80 percent brightness, with the
    // alpha kept.
    Rgba8 tab = c.is_default ? gui::from_rgb_hex(0xD99526)
                             : Rgba8{std::uint8_t(body.r * 0.8f), std::uint8_t(body.g * 0.8f), std::uint8_t(body.b * 0.8f),
                                     body.a};
    // The tab reaches down to 7.5 units while the body starts at 6, so the body must be painted
    // second to hide the overlap and leave no gap.
    p.add_rect_filled({{x0 + u, y0 + 3.5f * u}, {x0 + 11 * u, y0 + 7.5f * u}}, rad(2), tab);
    p.add_rect_filled({{x0 + u, y0 + 6 * u}, {x1 - u, y1 - 3 * u}}, rad(2.5f), body);
    p.add_line({x0 + u + 1, y0 + 8.5f * u}, {x1 - u - 1, y0 + 8.5f * u}, 1,
               alpha(Rgba8{255, 255, 255, 255}, c.dark ? 70 : 110));
    return;
  }
  const Rgba8 kc = kind_colour(file_kind_of_extension(ext));
  const float px0 = x0 + 3.5f * u, px1 = x1 - 3.5f * u, py0 = y0 + u, py1 = y1 - u;
  const Rgba8 page = c.is_default ? gui::from_rgb_hex(0x1A2C52) : c.panel_start;
  {
    // The page is convex: a fan from its first corner.
    const Vec2 pts[5] = {{px0, py0}, {px1 - 5 * u, py0}, {px1, py0 + 5 * u}, {px1, py1}, {px0, py1}};
    gui::Mesh m;
    for (Vec2 q : pts) m.vertices.push_back({q, {0, 0}, page});
    for (std::uint32_t i = 1; i + 1 < 5; ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
    p.add_mesh(m);
    p.add_path(pts, true, 1, alpha(kc, 200));
  }
  // Fills the triangle just inside the page's cut corner, so it reads as a folded flap.
  gui::fill_convex_polygon(p, {{px1 - 5 * u, py0}, {px1, py0 + 5 * u}, {px1 - 5 * u, py0 + 5 * u}}, alpha(kc, 160));
  p.add_rect_filled({{px0, py1 - 8.5f * u}, {px1, py1 - 2.5f * u}}, radius(1), kc);
  // Below 20 points of width the band stays plain, without a label.
  if (!ext.empty() && r.width() >= 20) {
    // The first four characters, ASCII letters in upper case.
    std::string label;
    std::size_t chars = 0;
    for (char ch : ext) {
      // UTF-8 continuation bytes have the form 10xxxxxx and do not count as characters. The loop
      // stops at the first byte of the fifth character, so none is split: "jpeg2" becomes "JPEG".
      const bool starts = (std::uint8_t(ch) & 0xC0) != 0x80;
      if (starts && ++chars > 4) break;
      label += ch >= 'a' && ch <= 'z' ? char(ch - 32) : ch;
    }
    // Four characters get a smaller size than three to fit the band: 5.2 against 6 points at a
    // width of 24. The floor of 5 points applies to smaller icons.
    const float fs = std::max((utf8_char_count(label) <= 3 ? 6.0f : 5.2f) * u, 5.0f);
    // Weighted brightness of the band picks the ink on other skins. {255, 200, 0} gives about 197,
    // so dark ink; {0, 80, 200} gives about 72, so white.
    const float lum = 0.2126f * float(kc.r) + 0.7152f * float(kc.g) + 0.0722f * float(kc.b);
    const Rgba8 ink = c.is_default ? gui::from_rgb_hex(0x050C24)
                                   : lum > 150 ? gui::from_rgb_hex(0x081020) : Rgba8{255, 255, 255, 255};
    // 5.5 units above the page's bottom is the middle of the band, which runs from 8.5 to 2.5.
    gui::draw_text_centered(p, {(px0 + px1) / 2, py1 - 5.5f * u + 0.3f}, label, {"ui", fs}, ink);
  }
}

Rect draw_dialog_title(Painter& p, Vec2 at, std::string_view text) {
  const SkinColors c = colours();
  TextBlock b = gui::layout_label(p, text, {"ui", 9.5f}, c.fg_dim, 1.6f);
  const Vec2 s = b.size();
  const Vec2 tl = b.kind == TextBlock::Kind::Shaped ? Vec2{at.x, std::round(at.y + 6 - s.y / 2)} : at;
  gui::paint_text_block(b, p, tl, c.fg_dim);
  return Rect::from_size(tl, s);
}

void paint_card(Painter& p, Rect r) {
  const SkinColors c = colours();
  Rgba8 fill = c.is_default ? Rgba8{2, 7, 22, 150} : c.panel_start;
  // An opaque panel colour is made slightly translucent; one that already has transparency keeps
  // its own alpha.
  if (!c.is_default && fill.a == 255) fill = alpha(fill, 225);
  p.add_rect_filled(r, radius(14), fill);
  p.add_rect_stroke(r, radius(14), 1, alpha(c.accent_soft, 38));
}

// ---- buttons -------------------------------------------------------------------

float button_width(Painter& p, std::string_view label, bool has_icon) {
  (void)has_icon;
  // The 52 exceeds the 44 that icon_button takes off for its label, so text measured here fits
  // uncut until the upper limit applies: 100 wide gives a 152 button with 108 for the label.
  // has_icon does not alter the width.
  return std::clamp(gui::layout_text(p, label, {"ui", 13}).size().x + 52, 84.0f, 190.0f);
}

// Returns true in the frame of a click on an enabled button. The tooltip is requested for disabled
// buttons too, while hover effects, the hand pointer and the click sound need enabled.
bool icon_button(Ui& ui, Rect rect, Icon icon, std::string_view label, bool enabled, bool highlighted,
                 std::string_view id, std::string_view tooltip) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  gui::Response r = ui.interact(rect, id, !enabled);
  if (!tooltip.empty()) show_tooltip(ui, tooltip);
  const bool hov = r.hovered && enabled;
  if (hov) ui.set_pointer_hand();
  // Half the height, at most 11, before the skin's scale: a 16 point button gets 8, a 30 point one
  // 11.
  const float rad = std::floor(std::clamp(std::min(rect.height() / 2, 11.0f) * c.radius_scale, 0.0f, 255.0f));
  Rgba8 ink;
  // A highlighted button that is disabled takes the plain style below, so it does not look ready
  // to press.
  if (highlighted && enabled) {
    // The glow is wider than the button and goes down first, leaving only its rim visible around
    // the fill.
    if (hov) gui::paint_disc(p, rect.center(), 0.7f * rect.width(), alpha(c.accent, 50));
    p.add_rect_filled(rect, rad, hov ? c.accent_hover : c.accent);
    ink = c.accent_fg;
  } else {
    p.add_rect_filled(rect, rad, alpha(c.accent, hov ? 52 : 16));
    p.add_rect_stroke(rect, rad, 1, alpha(c.accent_soft, !enabled ? 30 : hov ? 170 : 70));
    ink = !enabled ? alpha(c.fg_dim, 110)
          : hov    ? (c.dark ? Rgba8{255, 255, 255, 255} : gui::from_rgb_hex(0x102040))
                   : alpha(c.fg, 225);
  }
  const Vec2 m = rect.center();
  if (label.empty()) {
    if (icon != Icon::None) paint_icon(p, icon, m, 16, ink);
  } else {
    TextBlock tb = gui::layout_text_fitted(p, label, {"ui", 13}, rect.width() - 44);
    const float lw = tb.size().x;
    // Icon and label are centred as one group: 18 for the icon, 8 of gap, then the label. With the
    // centre at 100 and a label 74 wide, gx is 50, the icon's centre 59 and the label starts at
    // 76. Right to left, the label starts at 50 and the icon's centre is 141.
    const float gx = m.x - (lw + 26) / 2;
    // Right to left: the label first, the icon after it on its right.
    const bool rtl = is_right_to_left(current_language());
    if (icon != Icon::None) paint_icon(p, icon, {rtl ? gx + lw + 8 + 9 : gx + 9, m.y}, 16, ink);
    paint_at_left(p, tb, rtl ? gx : gx + 26, m.y, ink);
  }
  if (r.clicked && enabled) {
    gui::play_click();
    return true;
  }
  return false;
}

// The hit area is a 26 point square set 13 points in from the given top and right. Escape counts
// as a click wherever the pointer is, so two of these drawn in one frame both answer the same key
// press.
bool close_x_button(Ui& ui, float top, float right, std::string_view id) {
  Rect r{{right - 39, top + 13}, {right - 13, top + 39}};
  gui::IconHit h = gui::icon_hit_area(ui, r, id);
  Vec2 c = r.center();
  Painter& p = ui.painter();
  p.add_line({c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}, 1.4f, h.icon_colour);
  p.add_line({c.x - 5, c.y + 5}, {c.x + 5, c.y - 5}, 1.4f, h.icon_colour);
  return h.response.clicked || key_pressed(K::Escape);
}

// Paints only; the click is handled by the caller, as in checkbox_row. c is the centre of a 15
// point box, and hovering shows only while it is unticked.
void paint_checkbox(Painter& p, Vec2 c, bool ticked, bool hovered) {
  SkinColors k = colours();
  const Rect r{{c.x - 7.5f, c.y - 7.5f}, {c.x + 7.5f, c.y + 7.5f}};
  if (ticked) {
    p.add_rect_filled(r, radius(4), k.accent);
    std::vector<Vec2> v = {{c.x - 3.8f, c.y + 0.2f}, {c.x - 1, c.y + 3}, {c.x + 4, c.y - 2.8f}};
    p.add_path(v, false, 1.8f, k.accent_fg);
  } else {
    p.add_rect_stroke(r, radius(4), 1.2f, alpha(k.accent_soft, hovered ? 200 : 90));
  }
}

// The whole row, 24 points high, is clickable, not just the box. Returns true in the frame in
// which option was flipped.
bool checkbox_row(Ui& ui, Vec2 at, float width, bool& option, std::string_view label, std::string_view id) {
  Painter& p = ui.painter();
  const Rect r{at, {at.x + width, at.y + 24}};
  gui::Response resp = ui.interact(r, id);
  if (resp.hovered) ui.set_pointer_hand();
  // Right to left the box stands at the right end and the label ends left of it.
  const bool rtl = is_right_to_left(current_language());
  paint_checkbox(p, {rtl ? r.max.x - 9 : at.x + 9, at.y + 12}, option, resp.hovered);
  TextBlock tb = gui::layout_text_fitted(p, label, {"ui-light", 13}, width - 30);
  if (rtl) paint_at_right(p, tb, r.max.x - 26, at.y + 12, colours().fg);
  else paint_at_left(p, tb, at.x + 26, at.y + 12, colours().fg);
  if (!resp.clicked) return false;
  gui::play_click();
  // The flip comes after painting, so this frame still shows the old state and the next one the
  // new.
  option = !option;
  return true;
}

// ---- text fields -------------------------------------------------------------------

namespace {

// The field's box is ours; the text inside it goes through the window
// module's shaped text field.
FieldResult field_box(Ui& ui, Rect rect, std::string_view id, bool masked,
                      const std::function<gui::TextFieldResult(Rect, const gui::TextFieldOptions&)>& edit) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  // Asked before edit runs, so the border shows the focus as it stood when this call began.
  const bool editing = gui::text_field_active(id);
  p.add_rect_filled(rect, radius(11), alpha(c.shade_1, 150));
  p.add_rect_stroke(rect, radius(11), 1, alpha(c.accent_soft, editing ? 150 : 60));
  gui::TextFieldOptions options;
  options.font = {"ui-light", 13};
  options.colour = c.fg;
  options.margin = 4;
  // Plain fields keep 30 points free on the right and masked ones 10: a box from 0 to 200 leaves
  // the text 10 to 170 or 10 to 190.
  const Rect inner{{rect.min.x + 10, rect.min.y}, {rect.max.x - (masked ? 10 : 30), rect.max.y}};
  // Runs after the box is painted, so that the text lies on top of it.
  const gui::TextFieldResult r = edit(inner, options);
  FieldResult out;
  out.changed = r.changed;
  out.active = r.active;
  out.enter = r.enter;
  return out;
}

}  // namespace

FieldResult text_field(Ui& ui, Rect rect, std::string& text, std::string_view hint, std::string_view id,
                       bool focus_now) {
  // The request goes out before the field runs. Pass focus_now for a single frame; holding it true
  // repeats the request on each call.
  if (focus_now) gui::request_text_field_focus(id);
  return field_box(ui, rect, id, false, [&](Rect inner, const gui::TextFieldOptions& o) {
    return gui::text_field(ui, inner, text, hint, id, o);
  });
}

FieldResult password_field(Ui& ui, Rect rect, Password& password, std::string_view hint, std::string_view id,
                           bool focus_now) {
  if (focus_now) gui::request_text_field_focus(id);
  // The field edits the wiped buffer itself.
  auto st = password.storage();
  // n starts as the current length and is passed to the field along with the full storage size,
  // which bounds how much can be typed.
  std::size_t n = password.bytes().size();
  FieldResult r = field_box(ui, rect, id, true, [&](Rect inner, const gui::TextFieldOptions& o) {
    return gui::secret_text_field(ui, inner, {reinterpret_cast<char*>(st.data()), st.size()}, n, hint, id, o);
  });
  // The edit works on the raw storage, so the password learns its new length only here; skipping
  // this would leave it with the old length after typing.
  password.set_length(n);
  return r;
}

void focus_widget_next(std::string_view id) { gui::request_text_field_focus(id); }

// ---- scroll bar ----------------------------------------------------------------------

void scroll_bar(Ui& ui, Rect vp, float content, float& offset, std::string_view id, bool wheel, float step) {
  const float vh = vp.height();
  // The furthest the content can move: 1000 of content in a 400 high view gives 600. The examples
  // below use these numbers.
  const float max_off = std::max(content - vh, 0.0f);
  // A positive wheel value means scrolling up, hence the subtraction.
  if (wheel && ui.pointer_over(vp)) offset -= ImGui::GetIO().MouseWheel * step;
  // Runs before the early return, so an offset left over from longer content is pulled back even
  // when no bar is needed any more.
  offset = std::clamp(offset, 0.0f, max_off);
  // Besides hiding a needless bar, this keeps the division by max_off below from being a division
  // by zero.
  if (max_off <= 0) return;
  SkinColors c = colours();
  Painter& p = ui.painter();
  Rect track{{vp.max.x - 8, vp.min.y + 2}, {vp.max.x - 2, vp.max.y - 2}};
  // The thumb takes the visible share of the track, 396 * 400 / 1000 = 158.4, but at least 24
  // points so it can still be grabbed.
  const float th = std::max(24.0f, track.height() * vh / content);
  // The thumb travels only the track's height less its own: an offset of 300 out of 600 puts it
  // 118.8 points below the track's top.
  const float ty = track.min.y + (track.height() - th) * (offset / max_off);
  Rect thumb{{track.min.x, ty}, {track.max.x, ty + th}};
  // The whole track takes the press, so clicking beside the thumb jumps there.
  gui::Response r = ui.interact(track, id);
  // Refers to the last ImGui item submitted, so it has to stay directly after interact.
  const bool held = ImGui::IsItemActive();
  if (held) {
    float my = ImGui::GetIO().MousePos.y;
    // Inverse of the ty formula, with the thumb's middle under the pointer: 198 points down the
    // track gives (198 - 79.2) / 237.6 = 0.5, an offset of 300. The lower limit of 1 avoids
    // dividing by zero when the thumb fills the track.
    float t = std::clamp((my - track.min.y - th / 2) / std::max(track.height() - th, 1.0f), 0.0f, 1.0f);
    offset = t * max_off;
  }
  p.add_rect_filled(track, 3, alpha(c.accent, 14));
  // The thumb was placed before a drag changed offset, so it catches up on the next frame.
  p.add_rect_filled(thumb, 3, alpha(c.accent_soft, r.hovered || held ? 160 : 90));
}

// Opens an ImGui window exactly over area and leaves it open: the caller draws into it and must
// call ImGui::End() afterwards.
void begin_overlay_layer(const char* name, Rect area) {
  ImGui::SetNextWindowPos(ImVec2(area.min.x, area.min.y));
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
  // Begin reads padding and border from the style, so both are pushed before it and popped right
  // after; the contents then see the normal style.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::Begin(name, nullptr,
               ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoScrollWithMouse);
  ImGui::PopStyleVar(2);
  // Above everything drawn before, without taking the keyboard from a field.
  ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
}

void paint_menu_panel(Painter& p, Rect menu) {
  SkinColors c = colours();
  gui::paint_gradient_rect(p, menu, radius(12), c.dialog_start, c.dialog_end);
  p.add_rect_stroke(menu, radius(12), 1, alpha(c.accent_soft, 100));
}

// Call it after the content to be dimmed and before the dialog's own painting, since the shade
// covers what was painted earlier in the same layer.
void draw_modal_blocker(Ui& ui, Rect rect, std::string_view id) {
  // The layer above the panel already keeps the pointer from it; the
  // blocker's own area lets the dialog's widgets drawn after it take clicks.
  ui.interact_under(rect, id);
  ui.painter().add_rect_filled(rect, radius(22), alpha(colours().shade_2, 190));
}

}  // namespace orvex::orview::screens

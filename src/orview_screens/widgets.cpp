// Painting helpers, icons, buttons, fields and the scroll bar of the screens.
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "orview_screens/internal.h"
#include "util/utf8.h"

namespace orvex::orview::screens {

std::uint8_t radius(float k) {
  return std::uint8_t(std::clamp(std::round(k * colours().radius_scale), 0.0f, 255.0f));
}

Rgba8 mix_toward_white(Rgba8 c, float t) {
  auto m = [&](std::uint8_t v) { return std::uint8_t(std::round(v + (c.a - v) * t)); };
  return {m(c.r), m(c.g), m(c.b), c.a};
}

// ---- keys ------------------------------------------------------------------

namespace {
// Keyboard positions (USB usage ids) of the keys ImGui 1.86 has no name for.
constexpr int POS_E = 8, POS_F = 9, POS_F3 = 60;
}  // namespace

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
    case K::E: return ImGui::IsKeyPressed(POS_E, false);
    case K::F: return ImGui::IsKeyPressed(POS_F, false);
    case K::F3: return ImGui::IsKeyPressed(POS_F3, false);
  }
  return false;
}

bool ctrl_down() { return ImGui::GetIO().KeyCtrl; }
bool shift_down() { return ImGui::GetIO().KeyShift; }
bool alt_down() { return ImGui::GetIO().KeyAlt; }

bool text_field_active() {
  ImGuiContext& g = *ImGui::GetCurrentContext();
  return g.ActiveId != 0 && g.InputTextState.ID == g.ActiveId;
}

// ---- text ------------------------------------------------------------------

TextBlock layout_text_cut(Painter& p, std::string_view text, const gui::FontSpec& font, float max_width) {
  TextBlock whole = gui::layout_text(p, text, font);
  if (!(max_width > 0) || whole.size().x <= max_width) return whole;
  // Cut between grapheme clusters (a Hindi name never ends on a bare
  // virama): the longest prefix that fits with the ellipsis. cuts[k] ends
  // the prefix of k clusters.
  std::vector<std::size_t> cuts = grapheme_cuts(text);
  std::size_t lo = 0, hi = cuts.size() - 1;
  TextBlock best = gui::layout_text(p, "…", font);
  while (lo < hi) {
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

float paint_at_left(Painter& p, const TextBlock& b, float x, float cy, Rgba8 colour) {
  Vec2 s = b.size();
  gui::paint_text_block(b, p, {x, std::round(cy - s.y / 2)}, colour);
  return s.x;
}

float paint_at_right(Painter& p, const TextBlock& b, float right, float cy, Rgba8 colour) {
  Vec2 s = b.size();
  gui::paint_text_block(b, p, {right - s.x, std::round(cy - s.y / 2)}, colour);
  return s.x;
}

void paint_centered(Painter& p, const TextBlock& b, Vec2 c, Rgba8 colour) {
  Vec2 s = b.size();
  gui::paint_text_block(b, p, {std::round(c.x - s.x / 2), std::round(c.y - s.y / 2)}, colour);
}

void text_centered_cut(Painter& p, std::string_view text, const gui::FontSpec& font, Vec2 centre, Rgba8 colour,
                       float max_width) {
  paint_centered(p, layout_text_cut(p, text, font, max_width), centre, colour);
}

std::string file_name_of(std::string_view path) {
  std::size_t s = path.find_last_of('/');
  return std::string(s == std::string_view::npos ? path : path.substr(s + 1));
}

// ---- icons -----------------------------------------------------------------

namespace {

void poly(Painter& p, std::initializer_list<Vec2> pts, bool closed, float w, Rgba8 c) {
  std::vector<Vec2> v(pts);
  p.add_path(v, closed, w, c);
}

void circle(Painter& p, Vec2 c, float r, float w, Rgba8 col) {
  std::vector<Vec2> v;
  for (int i = 0; i < 32; ++i) {
    float a = float(i) * 2 * std::numbers::pi_v<float> / 32;
    v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
  }
  p.add_path(v, true, w, col);
}

}  // namespace

void paint_icon(Painter& p, int code, Vec2 c, float size, Rgba8 col) {
  const float s = size / 20.0f;  // drawn in a 20-point design box
  auto P = [&](float x, float y) { return Vec2{c.x + x * s, c.y + y * s}; };
  const float w = std::max(1.2f, 1.5f * s);
  switch (code) {
    case 0: poly(p, {P(3, -6), P(-3, 0), P(3, 6)}, false, w, col); break;   // chevron left
    case 1: poly(p, {P(-3, -6), P(3, 0), P(-3, 6)}, false, w, col); break;   // chevron right
    case 2:                                                                // arrow up
      poly(p, {P(0, 7), P(0, -7)}, false, w, col);
      poly(p, {P(-5, -2), P(0, -7), P(5, -2)}, false, w, col);
      break;
    case 3:  // magnifier
      circle(p, P(-1.5f, -1.5f), 5.5f * s, w, col);
      poly(p, {P(2.6f, 2.6f), P(7, 7)}, false, w, col);
      break;
    case 4:  // extract: tray with a down arrow
      poly(p, {P(0, -8), P(0, 3)}, false, w, col);
      poly(p, {P(-4, -1), P(0, 3), P(4, -1)}, false, w, col);
      poly(p, {P(-7, 2), P(-7, 7), P(7, 7), P(7, 2)}, false, w, col);
      break;
    case 5: {  // eye
      std::vector<Vec2> v;
      for (int i = 0; i <= 16; ++i) {
        float t = float(i) / 16 * std::numbers::pi_v<float>;
        v.push_back(P(-8 * std::cos(t), -5 * std::sin(t)));
      }
      for (int i = 0; i <= 16; ++i) {
        float t = float(i) / 16 * std::numbers::pi_v<float>;
        v.push_back(P(8 * std::cos(t), 5 * std::sin(t)));
      }
      p.add_path(v, true, w, col);
      circle(p, c, 2.2f * s, w, col);
      break;
    }
    case 6:  // open outside: box with an arrow out of its corner
      poly(p, {P(1, -6), P(-6, -6), P(-6, 6), P(6, 6), P(6, -1)}, false, w, col);
      poly(p, {P(-1, 1), P(7, -7)}, false, w, col);
      poly(p, {P(2, -7), P(7, -7), P(7, -2)}, false, w, col);
      break;
    case 7:  // bin
      poly(p, {P(-7, -5), P(7, -5)}, false, w, col);
      poly(p, {P(-3, -5), P(-2, -8), P(2, -8), P(3, -5)}, false, w, col);
      poly(p, {P(-5.5f, -5), P(-4.5f, 8), P(4.5f, 8), P(5.5f, -5)}, false, w, col);
      poly(p, {P(-1.5f, -2), P(-1.5f, 5)}, false, w, col);
      poly(p, {P(1.5f, -2), P(1.5f, 5)}, false, w, col);
      break;
    case 8:  // shield with a tick
      poly(p, {P(0, -8), P(7, -5), P(6, 3), P(0, 8), P(-6, 3), P(-7, -5)}, true, w, col);
      poly(p, {P(-3, 0), P(-0.5f, 2.5f), P(3.5f, -2.5f)}, false, w, col);
      break;
    case 9:  // side panel
      poly(p, {P(-8, -6), P(8, -6), P(8, 6), P(-8, 6)}, true, w, col);
      poly(p, {P(3, -6), P(3, 6)}, false, w, col);
      break;
    case 10: case 16: case 21: {  // folder (10 outline, 16 filled, 21 with an arrow)
      std::vector<Vec2> v = {P(-8, -6), P(-2, -6), P(0, -4), P(8, -4), P(8, 6), P(-8, 6)};
      if (code == 16) {
        gui::Mesh m;
        for (Vec2 q : v) m.vertices.push_back({q, {0, 0}, alpha(col, 90)});
        for (std::uint32_t i = 1; i + 1 < v.size(); ++i) m.indices.insert(m.indices.end(), {0, i, i + 1});
        p.add_mesh(m);
      }
      p.add_path(v, true, w, col);
      if (code == 21) {
        poly(p, {P(-3, 1), P(4, 1)}, false, w, col);
        poly(p, {P(1.5f, -1.5f), P(4, 1), P(1.5f, 3.5f)}, false, w, col);
      }
      break;
    }
    case 11:  // file
      poly(p, {P(-6, -8), P(2, -8), P(6, -4), P(6, 8), P(-6, 8)}, true, w, col);
      poly(p, {P(2, -8), P(2, -4), P(6, -4)}, false, w, col);
      break;
    case 12:  // copy
      poly(p, {P(-7, -3), P(-7, 8), P(3, 8), P(3, -3)}, true, w, col);
      poly(p, {P(-3, -3), P(-3, -7), P(7, -7), P(7, 4), P(3, 4)}, false, w, col);
      break;
    case 13:  // notepad lines
      poly(p, {P(-6, -8), P(6, -8), P(6, 8), P(-6, 8)}, true, w, col);
      for (float y : {-4.f, 0.f, 4.f}) poly(p, {P(-3, y), P(3, y)}, false, w, col);
      break;
    case 14:  // archive box
      poly(p, {P(-8, -7), P(8, -7), P(8, -3), P(-8, -3)}, true, w, col);
      poly(p, {P(-7, -3), P(-7, 7), P(7, 7), P(7, -3)}, false, w, col);
      poly(p, {P(-2, 0), P(2, 0)}, false, w, col);
      break;
    case 15:  // padlock
      poly(p, {P(-6, -1), P(6, -1), P(6, 8), P(-6, 8)}, true, w, col);
      {
        std::vector<Vec2> v;
        for (int i = 0; i <= 16; ++i) {
          float t = std::numbers::pi_v<float> * (1 + float(i) / 16);
          v.push_back(P(4 * std::cos(t), -1 + 6 * std::sin(t)));
        }
        p.add_path(v, false, w, col);
      }
      p.add_circle_filled(P(0, 3.5f), 1.3f * s, col);
      break;
    case 17:  // next (chevron down)
      poly(p, {P(-6, -3), P(0, 3), P(6, -3)}, false, w, col);
      break;
    case 18:  // previous (chevron up)
      poly(p, {P(-6, 3), P(0, -3), P(6, 3)}, false, w, col);
      break;
    case 19:  // maximise square
      poly(p, {P(-6, -6), P(6, -6), P(6, 6), P(-6, 6)}, true, w, col);
      break;
    case 20:  // eject
      poly(p, {P(-7, 2), P(0, -6), P(7, 2)}, true, w, col);
      poly(p, {P(-7, 6), P(7, 6)}, false, w, col);
      break;
    default: circle(p, c, 6 * s, w, col); break;
  }
}

void paint_entry_icon(Painter& p, Rect r, bool is_dir, std::string_view ext) {
  SkinColors c = colours();
  Vec2 m = r.center();
  float size = std::min(r.width(), r.height());
  if (is_dir) {
    paint_icon(p, 16, m, size, c.icon_dir);
    return;
  }
  Rgba8 col = c.icon_file;
  switch (file_kind_of_extension(ext)) {
    case FileKind::Image: col = c.icon_img; break;
    case FileKind::Code: col = c.icon_code; break;
    case FileKind::Audio:
    case FileKind::Video: col = c.icon_media; break;
    case FileKind::Archive: col = c.icon_arc; break;
    default: break;
  }
  paint_icon(p, 11, m, size, col);
}

// ---- buttons -------------------------------------------------------------------

float button_width(Painter& p, std::string_view label, bool has_icon) {
  float w = has_icon ? 36.0f : 24.0f;
  if (!label.empty()) w += gui::layout_text(p, label, {"ui", 13}).size().x + (has_icon ? 4.0f : 0.0f) + 12.0f;
  return std::ceil(w);
}

bool icon_button(Ui& ui, Rect rect, int icon, std::string_view label, bool enabled, bool highlighted,
                 std::string_view id, std::string_view tooltip) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  gui::Response r = ui.interact(rect, id);
  if (!tooltip.empty()) ui.tooltip(tooltip);
  const bool hov = r.hovered && enabled;
  if (hov) ui.set_pointer_hand();
  const float rad = radius(10);
  Rgba8 fill = highlighted ? alpha(c.accent, hov ? 120 : 80) : alpha(c.accent, hov ? 46 : 16);
  if (!enabled) fill = alpha(c.accent, 8);
  p.add_rect_filled(rect, rad, fill);
  p.add_rect_stroke(rect, rad, 1, alpha(c.accent_soft, enabled ? (hov ? 150 : 70) : 30));
  Rgba8 ink = enabled ? c.fg : alpha(c.fg_dim, 110);
  float x = rect.min.x + 12;
  float cy = rect.center().y;
  if (label.empty()) {
    if (icon >= 0) paint_icon(p, icon, rect.center(), 17, ink);
  } else {
    if (icon >= 0) {
      paint_icon(p, icon, {x + 8, cy}, 16, ink);
      x += 24;
    }
    paint_at_left(p, gui::layout_text(p, label, {"ui", 13}), x, cy, ink);
  }
  if (r.clicked && enabled) {
    gui::play_click();
    return true;
  }
  return false;
}

bool close_x_button(Ui& ui, float top, float right, std::string_view id) {
  Rect r{{right - 44, top + 14}, {right - 14, top + 44}};
  gui::IconHit h = gui::icon_hit_area(ui, r, id);
  Vec2 c = r.center();
  Painter& p = ui.painter();
  p.add_line({c.x - 5, c.y - 5}, {c.x + 5, c.y + 5}, 1.4f, h.icon_colour);
  p.add_line({c.x - 5, c.y + 5}, {c.x + 5, c.y - 5}, 1.4f, h.icon_colour);
  return h.response.clicked || key_pressed(K::Escape);
}

void paint_checkbox(Painter& p, Vec2 c, bool ticked, bool hovered) {
  SkinColors k = colours();
  Rect r{{c.x - 8, c.y - 8}, {c.x + 8, c.y + 8}};
  if (ticked) {
    p.add_rect_filled(r, radius(5), k.accent);
    std::vector<Vec2> v = {{c.x - 4, c.y}, {c.x - 1, c.y + 3.5f}, {c.x + 4.5f, c.y - 3.5f}};
    p.add_path(v, false, 1.8f, k.accent_fg);
  } else {
    p.add_rect_filled(r, radius(5), alpha(k.accent, hovered ? 40 : 10));
    p.add_rect_stroke(r, radius(5), 1.2f, alpha(k.accent_soft, hovered ? 200 : 110));
  }
}

// ---- text fields -------------------------------------------------------------------

namespace {

ImGuiID pending_focus = 0;

int resize_callback(ImGuiInputTextCallbackData* data) {
  if (data->EventFlag == ImGuiInputTextFlags_CallbackResize) {
    auto* s = static_cast<std::string*>(data->UserData);
    s->resize(std::size_t(data->BufTextLen));
    data->Buf = s->data();
  }
  return 0;
}

// The field is drawn by ImGui over our own rounded frame; its text is
// ImGui's own (left to right, unshaped), shown shaped by us while the field
// is not being edited.
FieldResult field(Ui& ui, Rect rect, char* buf, std::size_t cap, std::string* grow, std::string_view hint,
                  std::string_view id, bool focus_now, bool masked) {
  Painter& p = ui.painter();
  SkinColors c = colours();
  FieldResult out;
  std::string key = "##" + std::string(id);
  const ImGuiID iid = ImGui::GetID(key.c_str());
  const bool editing = ImGui::GetCurrentContext()->ActiveId == iid;
  p.add_rect_filled(rect, radius(11), alpha(c.shade_1, 150));
  p.add_rect_stroke(rect, radius(11), 1, alpha(c.accent_soft, editing ? 150 : 60));
  const float fh = ImGui::GetFontSize() + 2 * 4;
  ImGui::SetCursorScreenPos(ImVec2(rect.min.x + 10, rect.center().y - fh / 2));
  ImGui::PushItemWidth(rect.width() - (masked ? 20 : 40));
  ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_FrameBgActive, IM_COL32(0, 0, 0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(4, 4));
  ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0);
  if (focus_now || pending_focus == iid) {
    ImGui::SetKeyboardFocusHere();
    pending_focus = 0;
  }
  ImGuiInputTextFlags flags = masked ? ImGuiInputTextFlags_Password : 0;
  const std::string shaped_text = grow ? *grow : std::string();
  const bool complex = grow && has_complex_script(*grow) && !editing;
  if (complex) ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(0, 0, 0, 0));
  std::string hint_text(hint);
  bool changed;
  if (grow) {
    flags |= ImGuiInputTextFlags_CallbackResize;
    changed = ImGui::InputTextWithHint(key.c_str(), complex ? "" : hint_text.c_str(), grow->data(),
                                       grow->capacity() + 1, flags, resize_callback, grow);
  } else {
    changed = ImGui::InputTextWithHint(key.c_str(), hint_text.c_str(), buf, cap, flags);
  }
  if (complex) {
    ImGui::PopStyleColor();
    paint_at_left(p, layout_text_cut(p, shaped_text, {"ui-light", 13}, rect.width() - 50), rect.min.x + 14,
                  rect.center().y, c.fg);
  }
  out.changed = changed;
  out.active = ImGui::IsItemActive();
  out.enter = ImGui::IsItemDeactivated() && key_pressed(K::Enter);
  ImGui::PopStyleVar(2);
  ImGui::PopStyleColor(3);
  ImGui::PopItemWidth();
  return out;
}

}  // namespace

FieldResult text_field(Ui& ui, Rect rect, std::string& text, std::string_view hint, std::string_view id,
                       bool focus_now) {
  if (text.capacity() < 64) text.reserve(64);
  return field(ui, rect, nullptr, 0, &text, hint, id, focus_now, false);
}

FieldResult password_field(Ui& ui, Rect rect, Password& password, std::string_view hint, std::string_view id,
                           bool focus_now) {
  // The field edits the wiped buffer itself: it holds the text and a NUL.
  auto st = password.storage();
  std::size_t n = password.bytes().size();
  if (n < st.size()) st[n] = 0;
  FieldResult r = field(ui, rect, reinterpret_cast<char*>(st.data()), st.size(), nullptr, hint, id, focus_now, true);
  std::size_t len = strnlen(reinterpret_cast<const char*>(st.data()), st.size() - 1);
  password.set_length(len);
  return r;
}

void focus_widget_next(std::string_view id) {
  std::string key = "##" + std::string(id);
  pending_focus = ImGui::GetID(key.c_str());
}

// ---- scroll bar ----------------------------------------------------------------------

void scroll_bar(Ui& ui, Rect vp, float content, float& offset, std::string_view id, bool wheel, float step) {
  const float vh = vp.height();
  const float max_off = std::max(content - vh, 0.0f);
  if (wheel && ui.pointer_over(vp)) offset -= ImGui::GetIO().MouseWheel * step;
  offset = std::clamp(offset, 0.0f, max_off);
  if (max_off <= 0) return;
  SkinColors c = colours();
  Painter& p = ui.painter();
  Rect track{{vp.max.x - 8, vp.min.y + 2}, {vp.max.x - 2, vp.max.y - 2}};
  const float th = std::max(24.0f, track.height() * vh / content);
  const float ty = track.min.y + (track.height() - th) * (offset / max_off);
  Rect thumb{{track.min.x, ty}, {track.max.x, ty + th}};
  gui::Response r = ui.interact(track, id);
  const bool held = ImGui::IsItemActive();
  if (held) {
    float my = ImGui::GetIO().MousePos.y;
    float t = std::clamp((my - track.min.y - th / 2) / std::max(track.height() - th, 1.0f), 0.0f, 1.0f);
    offset = t * max_off;
  }
  p.add_rect_filled(track, 3, alpha(c.accent, 14));
  p.add_rect_filled(thumb, 3, alpha(c.accent_soft, r.hovered || held ? 160 : 90));
}

void begin_overlay_layer(const char* name, Rect area) {
  ImGui::SetNextWindowPos(ImVec2(area.min.x, area.min.y));
  ImGui::SetNextWindowSize(ImVec2(area.width(), area.height()));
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

void draw_modal_blocker(Ui& ui, Rect rect, std::string_view id) {
  // The layer above the panel already keeps the pointer from it; the
  // blocker's own area lets the dialog's widgets drawn after it take clicks.
  ui.interact_under(rect, id);
  ui.painter().add_rect_filled(rect, radius(22), alpha(colours().shade_2, 190));
}

}  // namespace orvex::orview::screens

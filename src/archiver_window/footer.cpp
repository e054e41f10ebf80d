// The footer of the archiver window (the language chip and the channel
// links), the language menu the chip opens, and the modal About dialog.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "archiver_window/panel_parts.h"
#include "gui/context.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/system.h"
#include "util/version.h"

namespace orvex::gui::archiver {

const ChannelLink CHANNEL_LINKS[3] = {
    {"Telegram", "https://t.me/orvex_archiver"},
    {"X", "https://x.com/orvex_archiver"},
    {"Discord", "https://discord.com/users/orvex_archiver"},
};
const char* const ABOUT_ADDRESS = "https://orvex.example.org";

namespace {

bool working(const ArchiverApp& app) { return std::holds_alternative<WorkingScreen>(app.screen); }

}  // namespace

void draw_social_links(Ui& ui, Rect w) {
  Painter& p = ui.painter();
  const float yf = w.max.y - 32;
  const auto forced = platform::env_get("ORVEX_GUI_ICON_HOVER");
  for (int j = 0; j < 3; ++j) {
    const Vec2 c{w.max.x - 44 - 58.0f * float(2 - j), yf};
    const ChannelLink& link = CHANNEL_LINKS[j];
    const Response r = ui.interact({c - Vec2{22, 22}, c + Vec2{22, 22}}, "social" + std::to_string(j));
    if (r.hovered) ui.set_pointer_hand();
    ui.tooltip(std::string(link.label) + ": " + link.address);
    const bool lit = r.hovered || (forced && *forced == link.label);
    const SkinColors k = skin::current_skin_colors();
    float rad = 19, s = 1;
    if (lit) {
      paint_disc(p, c, 39.9f, with_alpha(k.accent_soft, 70));
      rad = 21;
      s = 21.0f / 19.0f;
    }
    const Rgba8 white = from_rgb_hex(0xffffff);
    const std::string_view label = link.label;
    if (label == "X") {
      p.add_circle_filled(c, rad, from_rgb_hex(0x0f1419));
      std::vector<Vec2> ring;
      for (int i = 0; i < 48; ++i) {
        const float a = float(i) / 48.0f * 6.2831853f;
        ring.push_back(c + Vec2{(rad - 0.5f) * std::cos(a), (rad - 0.5f) * std::sin(a)});
      }
      p.add_path(ring, true, 1, from_unmultiplied(255, 255, 255, 70));
      p.add_line(c + Vec2{-6.5f * s, -7 * s}, c + Vec2{6.5f * s, 7 * s}, 3 * s, white);
      p.add_line(c + Vec2{6.5f * s, -7 * s}, c + Vec2{-6.5f * s, 7 * s}, 1.6f * s, white);
    } else if (label == "Telegram") {
      p.add_circle_filled(c, rad, from_rgb_hex(0x229ed9));
      auto at = [&](float x, float y) { return c + Vec2{x * s, y * s}; };
      fill_convex_polygon(p, {at(-9.5f, -0.6f), at(8.8f, -8), at(5.6f, 8.6f)}, white);
      fill_convex_polygon(p, {at(-2.4f, 2.6f), at(8.8f, -8), at(-0.4f, 8.4f)}, from_rgb_hex(0xc8daea));
      fill_convex_polygon(p, {at(-2.4f, 2.6f), at(-0.4f, 8.4f), at(2.4f, 5)}, white);
    } else {
      p.add_circle_filled(c, rad, from_rgb_hex(0x5865f2));
      auto at = [&](float x, float y) { return c + Vec2{x * s, y * s}; };
      fill_convex_polygon(p, {at(-4.5f, 7), at(-9, 4), at(-7.2f, -4.6f), at(-3.6f, -6.6f), at(3.6f, -6.6f), at(7.2f, -4.6f),
                    at(9, 4), at(4.5f, 7)},
                white);
      p.add_circle_filled(at(-3.1f, 0.6f), 1.9f * s, from_rgb_hex(0x5865f2));
      p.add_circle_filled(at(3.1f, 0.6f), 1.9f * s, from_rgb_hex(0x5865f2));
    }
    if (r.clicked) desktop_hooks().open_target(link.address);
  }
}

void language_chip(PanelInputs& in, Ui& ui, Rect w) {
  ArchiverApp& app = in.app;
  Painter& p = ui.painter();
  const float m = w.max.y - 32;
  const Rect K{{w.min.x + 20, m - 15}, {w.min.x + 190, m + 15}};
  const Response r = ui.interact(K, "lang-chip");
  if (r.hovered) ui.set_pointer_hand();
  const bool busy = working(app);
  const bool lit = !busy && (r.hovered || app.language_menu_open);
  const SkinColors k = skin::current_skin_colors();
  const std::uint8_t rad = corner_radius(15 * k.radius_scale);
  p.add_rect_filled(K, rad, with_alpha(k.accent, lit ? 46 : 16));
  p.add_rect_stroke(K, rad, 1, with_alpha(k.accent_soft, lit ? 150 : 60));
  const Rect flag{{w.min.x + 31, m - 7}, {w.min.x + 52, m + 7}};
  const Language lang = current_language();
  paint_language_flag(p, flag, int(lang));
  const TextBlock name = layout_text_fitted(p, language_native_name(lang), {"ui-light", 12.5f}, 108);
  paint_text_block(name, p, {flag.max.x + 8, m - name.size().y / 2}, busy ? k.fg_dim : k.fg);
  const Vec2 c{K.max.x - 13, m + 1};
  fill_convex_polygon(p, {c + Vec2{-4, -2.5f}, c + Vec2{4, -2.5f}, c + Vec2{0, 2.5f}}, busy ? k.fg_dim : k.accent_soft);
  if (r.clicked && !busy) app.language_menu_open = !app.language_menu_open;
}

void draw_language_popup(ArchiverApp& app, Ui& ui, WindowPort& port, Rect w, bool escape) {
  begin_layer("##language-popup", w, 0);
  Painter& p = ui.painter();
  const Response backdrop = ui.interact_under(w, "lang-backdrop");
  bool close = backdrop.clicked || escape;
  const Rect P{{w.min.x + 16, w.max.y - 399}, {w.min.x + 232, w.max.y - 55}};
  SkinColors k = skin::current_skin_colors();
  const float rs = k.radius_scale;
  paint_disc(p, P.center(), 216, with_alpha(k.accent, 30));
  paint_gradient_rect(p, P, corner_radius(14 * rs), k.dialog_start, k.dialog_end);
  p.add_rect_stroke(P, corner_radius(14 * rs), 1, with_alpha(k.accent_soft, 100));
  const TextBlock cap = layout_label(p, translate("LANGUAGE"), {"ui", 10}, k.fg_dim, 2);
  const Vec2 cs = cap.size();
  const float cap_x = is_right_to_left(current_language()) ? P.max.x - 16 - cs.x : P.min.x + 16;
  const float cap_y = cap.kind == TextBlock::Kind::Shaped ? P.min.y + 19 - cs.y / 2 : P.min.y + 13;
  paint_text_block(cap, p, {cap_x, cap_y}, k.fg_dim);
  const Language current = current_language();
  std::optional<int> chosen;
  for (int i = 0; i < int(LANGUAGE_COUNT); ++i) {
    const Rect row{{P.min.x + 6, P.min.y + 34 + 30.0f * float(i)}, {P.max.x - 6, P.min.y + 64 + 30.0f * float(i)}};
    const float m = (row.min.y + row.max.y) / 2;
    const Response r = ui.interact(row, "lang-row" + std::to_string(i));
    k = skin::current_skin_colors();
    const bool is_current = i == int(current);
    if (r.hovered) {
      ui.set_pointer_hand();
      p.add_rect_filled(row, 8 * rs, with_alpha(k.accent, 60));
    } else if (is_current) {
      p.add_rect_filled(row, 8 * rs, with_alpha(k.accent, 26));
    }
    paint_language_flag(p, {{P.min.x + 16, m - 7.5f}, {P.min.x + 38, m + 7.5f}}, i);
    const TextBlock name = layout_text(p, language_native_name(Language(i)), {"ui-light", 14});
    paint_text_block(name, p, {P.min.x + 50, m - name.size().y / 2}, is_current ? k.fg : with_alpha(k.fg, 210));
    if (is_current) {
      const Vec2 tick[3] = {{P.max.x - 27, m}, {P.max.x - 23.5f, m + 3.5f}, {P.max.x - 17, m - 4}};
      p.add_path(tick, false, 1.6f, k.accent_soft);
    }
    if (r.clicked) chosen = i;
  }
  ImGui::End();
  if (close) app.language_menu_open = false;
  if (!chosen) return;
  play_sound(0);
  app.language_menu_open = false;
  if (*chosen == int(current)) return;
  settings_set("language", language_code(Language(*chosen)));
  // A new copy of this program starts in the language just saved; this
  // window closes whether or not it could be started.
  desktop_hooks().restart({});
  port.close();
}

void draw_modal_layer(ArchiverApp& app, Ui& ui, WindowPort& port, Rect w, bool escape) {
  if (app.modal != ModalState::About) return;
  begin_layer("##modal", w, 0);
  Painter& p = ui.painter();
  // Everything under the card is out of reach while it shows.
  ui.interact_under(w, "modal-backdrop");
  p.add_rect_filled(w, 0, from_unmultiplied(0, 0, 0, 90));
  const Vec2 c = w.center();
  const Rect card{c - Vec2{186, 190}, c + Vec2{186, 190}};
  paint_glow_disc(p, card);
  SkinColors k = skin::current_skin_colors();
  draw_glow_text(p, {c.x, card.min.y + 40}, translate("ABOUT"), {"ui", 12}, k.accent_soft, with_alpha(k.accent, 5), 3);
  draw_glow_text(p, {c.x, card.min.y + 110}, "Orvex", {"display", 40}, k.fg, with_alpha(k.accent, 8), 4);
  draw_text_centered_owned(p, {c.x, card.min.y + 160}, translate("Version {}", {std::string_view(VERSION_TEXT)}),
                           {"ui-light", 14}, k.fg_dim);
  const TextBlock link = layout_text(p, ABOUT_ADDRESS, {"ui", 13});
  if (link_button(ui, p, {c.x - link.size().x / 2, card.min.y + 200}, ABOUT_ADDRESS, "about-link"))
    desktop_hooks().open_target(ABOUT_ADDRESS);
  bool close = escape;
  const Rect button{{c.x - 70, card.max.y - 64}, {c.x + 70, card.max.y - 32}};
  if (skin_button(ui, p, button, translate("Close"), true, "about-close")) close = true;
  const Rect x{{card.max.x - 40, card.min.y + 14}, {card.max.x - 14, card.min.y + 40}};
  IconHit hit = icon_hit_area(ui, x, "about-x");
  const Vec2 xc = x.center();
  p.add_line(xc - Vec2{5, 5}, xc + Vec2{5, 5}, 1.4f, hit.icon_colour);
  p.add_line(xc + Vec2{-5, 5}, xc + Vec2{5, -5}, 1.4f, hit.icon_colour);
  if (hit.response.clicked) close = true;
  ImGui::End();
  if (close) app.modal = ModalState::None;
  port.repaint_after(0.05);
}

}  // namespace orvex::gui::archiver

// The destination row: the folder new archives go to, typed in a text field,
// opened in the file manager, or chosen with the folder chooser. The field is
// saved to the settings when it loses the keyboard focus.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "archiver_window/panel_parts.h"
#include "gui/context.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/files.h"

namespace orvex::gui::archiver {

namespace {

std::uint8_t radius_of(float v) { return std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

}  // namespace

void draw_destination_row(PanelInputs& in, Ui& ui, Rect w) {
  ArchiverApp& app = in.app;
  Painter& p = ui.painter();
  const bool busy = std::holds_alternative<WorkingScreen>(app.screen);
  const float R = w.max.y - 120;
  SkinColors k = skin::current_skin_colors();
  const std::uint8_t r10 = radius_of(10 * k.radius_scale);

  // Caption.
  const TextBlock cap = layout_label(p, translate("SAVE TO"), {"ui", 10.5f}, k.fg_dim, 2);
  const Vec2 cs = cap.size();
  const float cap_x = is_right_to_left(current_language()) ? w.max.x - 116 - cs.x : w.min.x + 28;
  const float cap_y = cap.kind == TextBlock::Kind::Shaped ? R + 6 - cs.y / 2 : R;
  paint_text_block(cap, p, {cap_x, cap_y}, k.fg_dim);

  // The field.
  const Rect F{{w.min.x + 24, R + 20}, {w.max.x - 160, R + 56}};
  p.add_rect_filled(F, r10, with_alpha(k.shade_1, 170));
  p.add_rect_stroke(F, r10, 1, with_alpha(k.accent_soft, 60));
  TextFieldOptions field;
  field.font = {"ui-light", 13};
  field.colour = k.fg;
  field.margin = 12;
  field.enabled = !busy;
  const bool focused =
      text_field(ui, F, app.destination, translate("Destination folder"), "destination", field).active;
  if (app.destination_focused && !focused) settings_set("destination", trim_blanks(app.destination));
  app.destination_focused = focused;

  // Open the folder.
  const Rect B{{w.max.x - 152, R + 20}, {w.max.x - 116, R + 56}};
  const Response rb = ui.interact(B, "open-destination");
  if (rb.hovered) ui.set_pointer_hand();
  ui.tooltip(translate("Open the destination folder"));
  k = skin::current_skin_colors();
  p.add_rect_filled(B, r10, with_alpha(k.accent, rb.hovered ? 70 : 34));
  p.add_rect_stroke(B, r10, 1, with_alpha(k.accent_soft, 120));
  {
    const Vec2 c = B.center();
    const Rgba8 col = rb.hovered ? (k.dark ? from_unmultiplied(255, 255, 255, 255) : from_unmultiplied(16, 32, 64, 255))
                                 : k.fg;
    const Vec2 folder[7] = {c + Vec2{1, 6.5f},    c + Vec2{-8, 6.5f}, c + Vec2{-8, -6},  c + Vec2{-3.5f, -6},
                            c + Vec2{-1.5f, -4}, c + Vec2{5, -4},    c + Vec2{5, -1.5f}};
    p.add_path(folder, false, 1.4f, col);
    p.add_line(c + Vec2{-1, 3.5f}, c + Vec2{7.5f, -5}, 1.4f, col);
    const Vec2 head[3] = {c + Vec2{3, -5.5f}, c + Vec2{7.5f, -5.5f}, c + Vec2{7.5f, -1}};
    p.add_path(head, false, 1.4f, col);
  }
  if (rb.clicked) {
    play_sound(3);
    const std::string t = trim_blanks(app.destination);
    // A running job's screen is never replaced: its failures stay unshown.
    if (t.empty()) {
      if (!busy) app.screen = FailedScreen{translate("Choose a destination folder first.")};
    } else if (Status made = is_existing_folder(t) ? Status{} : platform::make_dirs(t); !made || !is_existing_folder(t)) {
      if (!busy)
        app.screen = FailedScreen{translate("Cannot use the destination folder: {}", {std::string_view(app.destination)})};
    } else {
      settings_set("destination", t);
      desktop_hooks().open_target(t);
    }
  }

  // Browse.
  const Rect BR{{w.max.x - 106, R + 20}, {w.max.x - 24, R + 56}};
  const Response rr = ui.interact(BR, "browse");
  if (rr.hovered) ui.set_pointer_hand();
  k = skin::current_skin_colors();
  p.add_rect_filled(BR, r10, with_alpha(k.accent, rr.hovered && !busy ? 70 : 34));
  p.add_rect_stroke(BR, r10, 1, with_alpha(k.accent_soft, 120));
  draw_text_fitted_centered(p, BR.center(), translate("Browse"), {"ui", 13}, busy ? k.fg_dim : k.fg,
                            BR.width() - 10);
  if (rr.clicked && !busy) {
    play_sound(0);
    open_destination_chooser(app);
  }
}

}  // namespace orvex::gui::archiver

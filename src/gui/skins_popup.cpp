// The skins popup: a panel over the window's surface with a grid of skin
// cards (hover previews, click selects, imported skins can be removed), an
// import button with the desktop's file chooser, and a status line.
#include <algorithm>
#include <cmath>

#include "gui/context.h"
#include "i18n/i18n.h"
#include "platform/chooser.h"
#include "platform/system.h"

namespace orvex::gui {

namespace {

std::uint8_t trunc_radius(float v) { return std::uint8_t(std::clamp(std::trunc(v), 0.0f, 255.0f)); }
std::uint8_t round_radius(float v) { return std::uint8_t(std::clamp(std::round(v), 0.0f, 255.0f)); }

FileChooser& chooser_hook() {
  static FileChooser hook;
  return hook;
}

// The popup is a layer above the window: while it is open the keyboard is
// its own. The window's widgets beneath (the destination field above all)
// get no keys, no typing and no Tab; the popup moves its own focus over the
// cards with Tab, Shift+Tab and the arrow keys, and Enter or Space chooses
// the card. The toolkit's own keyboard navigation is off meanwhile, so it
// cannot wander into the window below. The focus lives in the toolkit's
// storage of the popup's layer, from frame to frame.
struct PopupKeys {
  static constexpr ImGuiID FOCUS_KEY = 0x6B66;   // index + 1; 0: the keyboard is on no card yet
  static constexpr ImGuiID ACTIVE_KEY = 0x6B67;  // 1 while the keyboard, not the pointer, leads
  static bool pressed(ImGuiKey key) { return ImGui::IsKeyPressed(ImGui::GetKeyIndex(key), true); }

  // Takes the keyboard from the window below; returns the card the
  // keyboard is on after this frame's keys, and whether it moved.
  static std::pair<std::optional<std::size_t>, bool> take(std::size_t n, std::uint64_t columns,
                                                          std::optional<std::size_t> current) {
    ImGuiContext& g = *GImGui;
    ImGuiWindow* layer = ImGui::GetCurrentWindow();
    if (g.ActiveId != 0 && g.ActiveIdWindow && g.ActiveIdWindow->RootWindow != layer) ImGui::ClearActiveID();
    if (g.NavWindow == nullptr || g.NavWindow->RootWindow != layer) ImGui::FocusWindow(layer);
    g.IO.ConfigFlags &= ~ImGuiConfigFlags_NavEnableKeyboard;
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const int stored = storage->GetInt(FOCUS_KEY, 0);
    std::optional<std::size_t> at;
    if (stored > 0 && std::size_t(stored) <= n) at = std::size_t(stored - 1);
    if (n == 0) return {std::nullopt, false};
    // The pointer moved or clicked: it leads until the next key.
    if (g.IO.MouseDelta.x != 0 || g.IO.MouseDelta.y != 0 || ImGui::IsAnyMouseDown())
      storage->SetInt(ACTIVE_KEY, 0);
    const auto cols = std::ptrdiff_t(std::max<std::uint64_t>(columns, 1));
    std::ptrdiff_t step = 0;
    if (pressed(ImGuiKey_Tab)) step = g.IO.KeyShift ? -1 : 1;
    else if (pressed(ImGuiKey_RightArrow)) step = 1;
    else if (pressed(ImGuiKey_LeftArrow)) step = -1;
    else if (pressed(ImGuiKey_DownArrow)) step = cols;
    else if (pressed(ImGuiKey_UpArrow)) step = -cols;
    bool moved = false;
    if (step != 0) {
      moved = true;
      if (!at) {
        // The first key lands on the chosen skin's card.
        at = current.value_or(0);
      } else {
        const auto last = std::ptrdiff_t(n) - 1;
        std::ptrdiff_t next = std::ptrdiff_t(*at) + step;
        if (step == 1 || step == -1) next = (next + std::ptrdiff_t(n)) % std::ptrdiff_t(n);  // Tab wraps
        at = std::size_t(std::clamp<std::ptrdiff_t>(next, 0, last));
      }
      storage->SetInt(FOCUS_KEY, int(*at) + 1);
      storage->SetInt(ACTIVE_KEY, 1);
    }
    if (storage->GetInt(ACTIVE_KEY, 0) == 0) return {std::nullopt, false};
    return {at, moved};
  }
  static bool choose() { return pressed(ImGuiKey_Enter) || pressed(ImGuiKey_KeyPadEnter) || pressed(ImGuiKey_Space); }
  // The keyboard back to the window once the popup has closed.
  static void release() {
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    if (ImGuiWindow* layer = ImGui::FindWindowByName("##skins-popup")) {
      layer->StateStorage.SetInt(FOCUS_KEY, 0);
      layer->StateStorage.SetInt(ACTIVE_KEY, 0);
      ImGuiContext& g = *GImGui;
      if (g.NavWindow == layer)
        if (ImGuiWindow* root = ImGui::FindWindowByName("##orvex-root")) ImGui::FocusWindow(root);
    }
  }
};

}  // namespace

// ---- Cards -----------------------------------------------------------------

void skin_card(Ui& ui, const SkinCardGrid& grid, SkinCardResults& out) {
  const Vec2 origin = ov(ImGui::GetCursorScreenPos());
  const float block_w = grid.list_area.width() - 14.0f;
  const float block_h = float(grid.rows) * (grid.card_height + grid.gap);
  ImGui::Dummy(ImVec2(std::max(block_w, 0.0f), std::max(block_h, 0.0f)));
  const Rect visible = ui.clip_rect();
  const SkinColors shown = skin::current_skin_colors();
  Painter& painter = ui.painter();
  const std::uint64_t columns = std::max<std::uint64_t>(grid.columns, 1);

  for (std::size_t i = 0; i < grid.skins.size(); ++i) {
    const Skin& s = *grid.skins[i];
    const SkinColors& cc = s.colors;
    const float col = float(i % columns), row = float(i / columns);
    const Vec2 tl = origin + Vec2{col * (grid.card_width + grid.gap), row * (grid.card_height + grid.gap)};
    const Rect card = Rect::from_size(tl, {grid.card_width, grid.card_height});
    const bool keyboard_on = grid.keyboard_focus == i;
    if (keyboard_on && grid.scroll_to_focus)
      ImGui::ScrollToRect(ImGui::GetCurrentWindow(), ImRect(iv(card.min), iv(card.max)),
                          ImGuiScrollFlags_KeepVisibleEdgeY);
    if (card.max.y < visible.min.y || card.min.y > visible.max.y || card.max.x < visible.min.x ||
        card.min.x > visible.max.x)
      continue;

    // The card lies under its remove button: the button takes the pointer,
    // while the card still counts as hovered for its outline and the preview.
    Response r = ui.interact_under(card, "skin\x1f" + s.id);
    // While the keyboard leads, the card under a resting pointer is not the
    // one previewed.
    const bool pointed = ui.pointer_over(card);
    r.hovered = keyboard_on || (pointed && !grid.keyboard_focus);
    if (r.hovered) ui.set_pointer_hand();

    const float card_radius = std::min(10.0f * cc.radius_scale, 14.0f);
    paint_skin_background(painter, s, card, card_radius);

    const Rect p{{card.min.x + grid.card_width - 62, card.min.y + 12},
                 {card.min.x + grid.card_width - 12, card.min.y + grid.card_height - 12}};
    paint_gradient_rect(painter, p, corner_radius(6.0f * cc.radius_scale), cc.panel_start, cc.panel_end);
    painter.add_rect_stroke(p, trunc_radius(6.0f * cc.radius_scale), 1.0f, with_alpha(cc.border, 200));
    painter.add_rect_filled({{p.min.x + 8, p.max.y - 14}, {p.max.x - 8, p.max.y - 7}},
                            trunc_radius(3.5f * cc.radius_scale), cc.accent);
    painter.add_rect_filled({{p.min.x + 8, p.min.y + 7}, {p.min.x + 34, p.min.y + 10}}, 1, cc.fg);
    painter.add_rect_filled({{p.min.x + 8, p.min.y + 13}, {p.min.x + 26, p.min.y + 16}}, 1, cc.fg_dim);

    const Rgba8 dots[4] = {cc.accent_soft, cc.ok, cc.danger, cc.marked};
    for (int k = 0; k < 4; ++k)
      painter.add_circle_filled({card.min.x + 16 + 11.0f * float(k), card.max.y - 14}, 3.6f, dots[k]);

    TextBlock name = layout_text_fitted(painter, s.name, {"ui", 12.5f}, grid.card_width - 86);
    const Vec2 t = name.size();
    const Vec2 n = card.min + Vec2{11, 10};
    painter.add_rect_filled(Rect::from_size(n - Vec2{4, 2}, t + Vec2{8, 4}), trunc_radius(5.0f * cc.radius_scale),
                            with_alpha(cc.bg, 150));
    paint_text_block(name, painter, n, cc.fg);

    const bool current = s.id == grid.current_id;
    if (current) {
      painter.add_rect_stroke(card, trunc_radius(card_radius), 2.2f, shown.accent);
    } else if (r.hovered) {
      painter.add_rect_stroke(card, trunc_radius(card_radius), 1.4f, shown.accent_soft);
    }
    if (keyboard_on) {
      // The keyboard's place: a ring just outside the card.
      const Rect ring{card.min - Vec2{3, 3}, card.max + Vec2{3, 3}};
      painter.add_rect_stroke(ring, trunc_radius(card_radius + 3), 1.5f, shown.fg);
    }
    if (current) {
      const Vec2 c{p.min.x - 13, card.max.y - 14};
      painter.add_circle_filled(c, 7.5f, shown.accent);
      const Vec2 tick[3] = {{c.x - 3.2f, c.y + 0.2f}, {c.x - 0.9f, c.y + 2.5f}, {c.x + 3.4f, c.y - 2.4f}};
      painter.add_path(tick, false, shown.accent_fg.a == 0 ? 0.0f : 1.5f, shown.accent_fg);
    }

    if (r.hovered) {
      out.hovered = s.id;
      if (s.from_file && pointed) {
        const Vec2 c{card.max.x - 9, card.min.y + 9};
        const Response x = ui.interact({{c.x - 8, c.y - 8}, {c.x + 8, c.y + 8}}, "skin-x\x1f" + s.id);
        ui.tooltip(translate("Remove this skin"));
        painter.add_circle_filled(c, 7.5f, x.hovered ? shown.danger : from_unmultiplied(0, 0, 0, 140));
        const Rgba8 white{255, 255, 255, 255};
        painter.add_line(c + Vec2{-3, -3}, c + Vec2{3, 3}, 1.3f, white);
        painter.add_line(c + Vec2{-3, 3}, c + Vec2{3, -3}, 1.3f, white);
        if (x.clicked) {
          out.remove_request = s.id;
          continue;
        }
      }
    }
    if (r.clicked) {
      play_click();
      out.select_request = s.id;
    }
  }
}

// ---- Layout ----------------------------------------------------------------

SkinsPopupLayout skins_popup_layout(Rect s) {
  SkinsPopupLayout l;
  const float w = std::min(s.width() - 32, 560.0f);
  const float right = s.max.x - 16, left = right - w, top = s.min.y + 56;
  const float bottom = top + std::min(s.height() - 72, 600.0f);
  l.panel = {{left, top}, {right, bottom}};
  l.list = {{left + 10, top + 40}, {right - 10, bottom - 56}};
  l.columns = l.list.width() > 520 ? 3 : 2;
  l.card_width = std::floor((l.list.width() - 14 - 8.0f * float(l.columns - 1)) / float(l.columns));
  l.import_button = {{left + 16, bottom - 44}, {left + 206, bottom - 12}};
  l.close_button = {{right - 22 - 12, top + 21 - 12}, {right - 22 + 12, top + 21 + 12}};
  l.status_at = {left + 218, bottom - 28};
  l.status_width = right - 16 - l.status_at.x;
  l.title_at = {left + 18, top + 15};
  // A right-aligned title ending at right - 18 would run under the close
  // button (right - 34 .. right - 10); it ends 6 points before the button.
  l.title_right_rtl = l.close_button.min.x - 6;
  return l;
}

SkinsPopupState skins_popup_state_at_start() {
  SkinsPopupState state;
  state.open = platform::env_get("ORVEX_GUI_SKINMENU").has_value();
  return state;
}

// ---- The file chooser --------------------------------------------------------

void set_file_chooser(FileChooser chooser) { chooser_hook() = std::move(chooser); }

namespace {

std::optional<std::string> native_skin_chooser(const std::string& title, const std::string& filter_name,
                                               const CancelFlag* cancel, void* owner) {
  platform::ChooserRequest request;
  request.title = title;
  request.modal = true;
  request.parent = owner;
  request.filter_name = filter_name;
  request.patterns = {"*.json", "*.JSON"};
  // A cancel, a failed chooser and no chooser program at all choose nothing.
  auto r = platform::run_file_chooser(request, cancel);
  if (!r || !*r) return std::nullopt;
  return (**r).front();
}

}  // namespace

std::optional<std::string> choose_skin_file(const std::string& title, const std::string& filter_name,
                                            const CancelFlag* cancel, void* owner) {
  if (chooser_hook()) return chooser_hook()(title, filter_name);
  return native_skin_chooser(title, filter_name, cancel, owner);
}

// ---- The popup ---------------------------------------------------------------

void skins_popup(Ui& ui, void* native_window, Rect s, SkinsPopupState& state) {
  if (!state.open) {
    // Closed from outside (the skins button): the keyboard goes back.
    if (!(ImGui::GetIO().ConfigFlags & ImGuiConfigFlags_NavEnableKeyboard)) PopupKeys::release();
    return;
  }
  if (s.is_nothing()) return;
  skin::ensure_skin_registry();
  const auto skins = skin::list_skins();
  const std::size_t n = skins.size();
  const std::string current_id = skin::current_skin()->id;
  bool close = false;
  SkinCardResults results;
  const SkinsPopupLayout l = skins_popup_layout(s);

  begin_layer("##skins-popup", s, ImGuiWindowFlags_NoFocusOnAppearing);
  Painter& painter = ui.painter();
  std::optional<std::size_t> current_index;
  for (std::size_t i = 0; i < n; ++i)
    if (skins[i]->id == current_id) current_index = i;
  const auto [keyboard_focus, focus_moved] = PopupKeys::take(n, l.columns, current_index);
  const bool keyboard_choice = keyboard_focus && !focus_moved && PopupKeys::choose();

  // Registered first, so every widget of the popup lies above it.
  Rect backdrop = s;
  const Rect clip = ui.clip_rect();
  backdrop.min = {std::max(backdrop.min.x, clip.min.x), std::max(backdrop.min.y, clip.min.y)};
  backdrop.max = {std::min(backdrop.max.x, clip.max.x), std::min(backdrop.max.y, clip.max.y)};
  if (ui.interact_under(backdrop, "skins-backdrop").clicked) close = true;
  if (ui.escape_pressed()) close = true;

  const SkinColors c = skin::current_skin_colors();
  const float w = l.panel.width();
  paint_disc(painter, l.panel.center(), w, with_alpha(c.accent, 30));
  paint_disc(painter, l.panel.center(), 0.8f * w, from_unmultiplied(0, 0, 0, 70));
  paint_gradient_rect(painter, l.panel, corner_radius(14.0f * c.radius_scale), c.dialog_start, c.dialog_end);
  painter.add_rect_stroke(l.panel, round_radius(14.0f * c.radius_scale), 1.0f, with_alpha(c.accent_soft, 100));

  const std::string title = translate("SKINS");
  TextBlock tb = layout_label(painter, title, {"ui", 10.0f}, c.fg_dim, 2.0f);
  float tx = l.title_at.x;
  if (current_language() == Language::Arabic) tx = l.title_right_rtl - tb.size().x;
  float ty = l.title_at.y;
  if (tb.kind == TextBlock::Kind::Shaped) ty = l.panel.min.y + 15 + 6 - tb.size().y / 2;
  paint_text_block(tb, painter, {tx, ty}, c.fg_dim);

  const IconHit x = icon_hit_area(ui, l.close_button, "skin-close");
  const Vec2 cc = l.close_button.center();
  painter.add_line({cc.x - 4.5f, cc.y - 4.5f}, {cc.x + 4.5f, cc.y + 4.5f}, 1.4f, x.icon_colour);
  painter.add_line({cc.x - 4.5f, cc.y + 4.5f}, {cc.x + 4.5f, cc.y - 4.5f}, 1.4f, x.icon_colour);
  if (x.response.clicked) close = true;

  ImGui::SetCursorScreenPos(iv(l.list.min));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_ScrollbarSize, 8.0f);
  ImGui::PushStyleColor(ImGuiCol_ChildBg, ImVec4(0, 0, 0, 0));
  ImGui::PushStyleColor(ImGuiCol_ScrollbarBg, ImVec4(0, 0, 0, 0));
  ImGui::BeginChild("##skins-list", iv(l.list.size()), false, ImGuiWindowFlags_NoBackground);
  SkinCardGrid grid;
  grid.list_area = l.list;
  grid.columns = l.columns;
  grid.rows = (n + l.columns - 1) / l.columns;
  grid.card_width = l.card_width;
  grid.skins = skins;
  grid.current_id = current_id;
  grid.keyboard_focus = keyboard_focus;
  grid.scroll_to_focus = focus_moved;
  skin_card(ui, grid, results);
  if (keyboard_choice && !results.select_request && !results.remove_request) {
    play_click();
    results.select_request = skins[*keyboard_focus]->id;
  }
  ImGui::EndChild();
  ImGui::PopStyleColor(2);
  ImGui::PopStyleVar(2);

  if (results.remove_request) {
    remove_imported_skin(*results.remove_request);
    results.hovered.reset();
  } else if (results.select_request) {
    skin::select_skin(*results.select_request);
    close = true;
  }

  const std::string import_label = translate("Import a skin…");
  if (skin_button(ui, painter, l.import_button, import_label, false, "skin-import") && !state.import_chooser.busy()) {
    // The hook as it is now: a test may swap it while the chooser is open.
    FileChooser hook = chooser_hook();
    std::string filter = translate("Skin files");
    state.import_chooser.start([hook, import_label, filter, owner = native_window](
                                   const CancelFlag& cancel) -> std::optional<SkinImport> {
      auto path = hook ? hook(import_label, filter) : native_skin_chooser(import_label, filter, &cancel, owner);
      if (!path) return std::nullopt;  // cancelled, or the chooser failed
      return read_skin_import(*path);
    });
  }
  for (TaskResult<std::optional<SkinImport>>& r : state.import_chooser.drain()) {
    if (!r.value || !*r.value) continue;
    auto failure = install_skin_import(std::move(**r.value));
    if (!failure) close = true;
    else state.error = translate("Could not import the skin: {}", {std::string_view(*failure)});
  }

  if (!state.error) {
    draw_text_fitted(painter, l.status_at, false,
                     translate("{} skins · the same as Dalvo", {std::string_view(std::to_string(n))}), {"ui-light", 11.5f},
                     c.fg_dim, l.status_width);
  } else {
    TextBlock e = layout_text_fitted(painter, *state.error, {"ui-light", 11.5f}, l.status_width);
    paint_text_block(e, painter, {l.status_at.x, l.status_at.y - e.size().y / 2}, c.danger);
  }
  ImGui::End();

  if (close) {
    state.open = false;
    state.error.reset();
    state.import_chooser.cancel_all();
    skin::set_preview_skin(std::nullopt);
    PopupKeys::release();
  } else if (!ui.any_pointer_down()) {
    if (results.hovered) skin::set_preview_skin(std::string_view(*results.hovered));
    else skin::set_preview_skin(std::nullopt);
  }
}

}  // namespace orvex::gui

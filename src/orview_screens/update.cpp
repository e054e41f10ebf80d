// The per-frame update: the finished job, dropped files, the keys, the
// screens, the modal, the busy overlay, the toast, the context menu, and the
// frame's actions.
#include <algorithm>
#include <cmath>
#include <thread>

#include <SDL.h>

#include "orview_screens/internal.h"
#include "platform/child.h"
#include "util/display_name.h"
#include "util/utf8.h"

namespace orvex::orview {

std::string display_name(std::string_view name) {
  std::string base = orvex::display_name(name);
  // Bidirectional controls reorder what follows them: shown as escapes.
  std::string out;
  out.reserve(base.size());
  for (std::size_t i = 0; i < base.size();) {
    const auto b0 = std::uint8_t(base[i]);
    if (b0 == 0xE2 && i + 2 < base.size()) {
      const auto b1 = std::uint8_t(base[i + 1]), b2 = std::uint8_t(base[i + 2]);
      const char32_t cp = char32_t(((b0 & 0x0F) << 12) | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
      if (cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) || (cp >= 0x2066 && cp <= 0x2069)) {
        char esc[12];
        std::snprintf(esc, sizeof esc, "\\u%04x", unsigned(cp));
        out += esc;
        i += 3;
        continue;
      }
    }
    if (b0 == 0xD8 && i + 1 < base.size() && std::uint8_t(base[i + 1]) == 0x9C) {  // U+061C arabic letter mark
      out += "\\u061c";
      i += 2;
      continue;
    }
    out += base[i];
    ++i;
  }
  return out;
}

MatchCounts count_matching_entries(const ArchiveView& view, const std::vector<NodeIndex>& rows) {
  // Every entry the name set matches is written or removed, also a second
  // entry stored under the same name.
  std::unordered_set<std::string> names = collect_entry_names(view, rows);
  MatchCounts out;
  for (const ListedEntry& e : view.listing.entries) {
    if (e.is_folder || !names.count(e.name)) continue;
    ++out.files;
    out.bytes += e.size;
  }
  return out;
}

MenuPlacement place_context_menu(Point2 pointer, Point2 size, Box2 window) {
  float x = pointer.x, y = pointer.y;
  if (x + size.x > window.max.x - 8) x -= size.x;
  if (y + size.y > window.max.y - 8) y -= size.y;
  return {std::max(x, window.min.x + 4), std::max(y, window.min.y + 4)};
}

std::chrono::milliseconds next_frame_delay(const BrowserApp& app) {
  if (app.job) return std::chrono::milliseconds(16);
  if (!app.view || app.shell_mode == ShellMode::ExtractHere || app.shell_mode == ShellMode::ExtractTo)
    return std::chrono::milliseconds(33);
  return std::chrono::milliseconds(250);
}

ChooserStarter default_chooser_starter() {
  return [](ChooserKind kind, const std::string& title) {
    auto result = std::make_shared<ChooserResult>();
    std::vector<std::string> argv;
    if (platform::find_program("zenity")) {
      argv = {"zenity", "--file-selection", "--title=" + title};
      if (kind == ChooserKind::Folder) argv.push_back("--directory");
      else argv.push_back("--file-filter=Orvex | *.orv *.ORV");
    } else if (platform::find_program("kdialog")) {
      argv = kind == ChooserKind::Folder ? std::vector<std::string>{"kdialog", "--title", title, "--getexistingdirectory", "."}
                                         : std::vector<std::string>{"kdialog", "--title", title, "--getopenfilename", ".",
                                                                    "Orvex (*.orv)"};
    }
    if (argv.empty()) {
      result->done.store(true);
      return result;
    }
    std::thread([argv, result] {
      auto r = platform::run_program(argv, platform::ChildOptions{});
      if (r && r->exit_code == 0) {
        std::string path(orvex::trim_unicode_space(r->stdout_text));
        while (!path.empty() && (path.back() == '\n' || path.back() == '\r')) path.pop_back();
        if (!path.empty()) result->path = path;
      }
      result->done.store(true, std::memory_order_release);
    }).detach();
    return result;
  };
}

namespace screens {
namespace {

void handle_drops(Frame& f) {
  if (f.input.dropped.empty()) return;
  BrowserAction a = act(BrowserAction::Kind::DropFiles);
  a.paths = std::move(f.input.dropped);
  f.input.dropped.clear();
  f.actions.push_back(std::move(a));
}

BrowserAction move_cursor(std::int64_t step, bool extend) {
  BrowserAction a = act(BrowserAction::Kind::MoveCursor);
  a.step = step;
  a.extend = extend;
  return a;
}

void handle_keys(Frame& f) {
  BrowserApp& app = f.app;
  // Behind the busy card the list keys do nothing; Escape cancels the job.
  if (app.job) {
    if (key_pressed(K::Escape)) f.actions.push_back(act(BrowserAction::Kind::CancelJob));
    return;
  }
  const bool modal_open = !std::holds_alternative<modal::None>(app.modal);
  if (modal_open) {
    if (std::holds_alternative<std::unique_ptr<ViewerState>>(app.modal) && !app.job && ctrl_down() && key_pressed(K::F))
      app.focus_find_request = true;
    return;
  }
  if (app.context_menu.open || app.language_menu_open || !app.view) return;
  ArchiveView& v = *app.view;
  const bool in_search = gui::text_field_active("search");
  const bool typing = text_field_active();
  using Kd = BrowserAction::Kind;
  if (in_search) {
    if (key_pressed(K::Escape)) {
      v.search.clear();
      v.rows_dirty = true;
      ImGui::ClearActiveID();
    } else if (key_pressed(K::Down)) {
      ImGui::ClearActiveID();
      f.actions.push_back(move_cursor(1, false));
    }
    return;
  }
  if (typing) return;  // every other key belongs to the field being edited
  const bool shift = shift_down();
  struct Step {
    K key;
    std::int64_t step;
  };
  const Step steps[] = {{K::Down, 1}, {K::Up, -1}, {K::PageDown, 12}, {K::PageUp, -12}, {K::Home, -1000000}, {K::End, 1000000}};
  if (!alt_down())
    for (const Step& s : steps)
      if (key_pressed(s.key)) f.actions.push_back(move_cursor(s.step, shift));
  if (key_pressed(K::Enter))
    if (auto c = visible_cursor(v)) f.actions.push_back(act(Kd::Activate, *c));
  if (key_pressed(K::Escape)) f.actions.push_back(act(Kd::ClearSearchOrSelection));
  if (key_pressed(K::Delete)) {
    auto rows = selected_rows(v);
    f.actions.push_back(act(Kd::Delete, 0, rows));
  }
  if (ctrl_down() && key_pressed(K::E)) {
    auto rows = selected_rows(v);
    if (rows.empty()) f.actions.push_back(act(Kd::Extract));
    else f.actions.push_back(act(Kd::Extract, 0, rows));
  }
  if (key_pressed(K::F3)) {
    auto rows = selected_rows(v);
    if (!rows.empty() && rows[0] < v.nodes.size() && !v.nodes[rows[0]].is_dir) f.actions.push_back(act(Kd::View, rows[0]));
  }
  if (key_pressed(K::Backspace) || (alt_down() && key_pressed(K::Up))) f.actions.push_back(act(Kd::Up));
  if (alt_down() && key_pressed(K::Left)) f.actions.push_back(act(Kd::Back));
  if (alt_down() && key_pressed(K::Right)) f.actions.push_back(act(Kd::Forward));
  if (ctrl_down() && key_pressed(K::A)) f.actions.push_back(act(Kd::SelectAll));
  if (ctrl_down() && key_pressed(K::F)) app.focus_search_request = true;
}

void busy_overlay(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  if (!busy_overlay_shown(app, f.input.now)) return;
  begin_overlay_layer("##busy", f.window);
  Painter& p = ui.painter();
  SkinColors c = colours();
  draw_modal_blocker(ui, f.window, "busy-blocker");
  const ProgressState& pr = app.shared->progress;
  const double total = double(std::max<std::uint64_t>(pr.bytes_total.load(), 1));
  const double done = std::min(double(pr.bytes_done.load()), total);
  const float target = float(99.0 * done / total);
  app.busy_shown_percent += (target - app.busy_shown_percent) * 0.2f;
  Vec2 m = f.window.center();
  Rect card{{m.x - 170, m.y - 150}, {m.x + 170, m.y + 150}};
  gui::paint_disc(p, m, 240, alpha(c.accent, 30));
  gui::paint_gradient_rect(p, card, radius(18), c.dialog_start, c.dialog_end);
  p.add_rect_stroke(card, radius(18), 1, alpha(c.accent_soft, 90));
  std::vector<Vec2> ring;
  for (int i = 0; i < 72; ++i) {
    float a = float(i) * 6.2831853f / 72;
    ring.push_back({m.x + 56 * std::cos(a), m.y - 40 + 56 * std::sin(a)});
  }
  p.add_path(ring, true, 6, c.track);
  gui::paint_progress_ring(p, m.x, m.y - 40, 56, app.busy_shown_percent / 100, c.accent);
  gui::draw_text_centered(p, {m.x, m.y - 40}, std::to_string(int(std::lround(app.busy_shown_percent))) + "%",
                          {"display-light", 30}, c.fg);
  gui::draw_glow_text(p, {m.x, m.y + 38}, std::string(translate_browser_text(job_caption(app.job->kind))), {"ui", 12},
                      c.accent_soft, alpha(c.accent, 5), 3);
  text_centered_cut(p, display_name(app.job->label), {"ui-light", 13}, {m.x, m.y + 60}, c.fg, 300);
  float secs = std::chrono::duration<float>(f.input.now - app.job->started).count();
  std::string line = translate("{} of {}", {gui::format_size(std::uint64_t(done)), gui::format_size(std::uint64_t(total))}) +
                     "  ·  " + std::to_string(int(std::lround(secs))) + " s";
  text_centered_cut(p, line, {"ui-light", 12}, {m.x, m.y + 80}, c.fg_dim, 300);
  // Once pressed the button is gone: the job stops at its next check.
  if (!pr.cancelled() &&
      gui::skin_button(ui, p, {{m.x - 70, m.y + 98}, {m.x + 70, m.y + 132}}, tr("Cancel"), false, "busy-cancel"))
    f.actions.push_back(act(BrowserAction::Kind::CancelJob));
  ImGui::End();
}

void toast(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  if (!app.toast) return;
  const auto left = app.toast->until - f.input.now;
  if (left <= Clock::duration::zero()) {
    app.toast.reset();
    return;
  }
  // Fades out over its last half second.
  const float fade = std::clamp(std::chrono::duration<float>(left).count() / 0.5f, 0.0f, 1.0f);
  const float W = std::min(f.window.width() - 40, 520.0f);
  Vec2 m{f.window.center().x, f.window.max.y - 84};
  Rect r{{m.x - W / 2, m.y - 24}, {m.x + W / 2, m.y + 24}};
  // The layer covers the toast alone: the panel around it keeps its input.
  begin_overlay_layer("##toast", r);
  Painter& p = ui.painter();
  SkinColors c = colours();
  gui::paint_gradient_rect(p, r, radius(14), alpha(c.dialog_start, int(240 * fade)), alpha(c.dialog_end, int(240 * fade)));
  p.add_rect_stroke(r, radius(14), 1, alpha(c.ok, int(160 * fade)));
  p.add_circle_filled({r.min.x + 22, m.y}, 5, alpha(c.ok, int(255 * fade)));
  float textw = W - 60 - (app.toast->path ? 90 : 0);
  paint_at_left(p, layout_text_cut(p, app.toast->text, {"ui-light", 13}, textw), r.min.x + 38, m.y, alpha(c.fg, int(255 * fade)));
  if (app.toast->path) {
    Rect b{{r.max.x - 86, m.y - 15}, {r.max.x - 12, m.y + 15}};
    if (gui::skin_button(ui, p, b, tr("Show"), false, "toast-show")) {
      BrowserAction a = act(BrowserAction::Kind::ShowFolder);
      a.paths.push_back(*app.toast->path);
      f.actions.push_back(std::move(a));
      app.toast.reset();
    }
  }
  ImGui::End();
}

void context_menu(Ui& ui, Frame& f) {
  BrowserApp& app = f.app;
  if (!app.context_menu.open) return;
  if (!app.view || app.context_menu.node >= app.view->nodes.size()) {
    app.context_menu.open = false;
    return;
  }
  const NodeIndex node = app.context_menu.node;
  const bool is_dir = app.view->nodes[node].is_dir;
  struct Item {
    const char* label;
    int icon;
    BrowserAction::Kind kind;
    bool enabled;
  };
  std::vector<Item> items;
  if (is_dir) items.push_back({"Open folder", 10, BrowserAction::Kind::Activate, true});
  else {
    items.push_back({"View", 5, BrowserAction::Kind::View, true});
    items.push_back({"Open", 6, BrowserAction::Kind::OpenWith, true});
    items.push_back({"Open in Notepad", 13, BrowserAction::Kind::OpenInNotepad, true});
  }
  items.push_back({"Extract…", 4, BrowserAction::Kind::Extract, true});
  items.push_back({"Copy the path", 12, BrowserAction::Kind::CopyPath, true});
  items.push_back({"Delete", 7, BrowserAction::Kind::Delete, true});
  const float w = 220, row = 30, h = row * float(items.size()) + 12;
  // Near the right or bottom edge the menu opens to the other side.
  MenuPlacement at = place_context_menu({app.context_menu.x, app.context_menu.y}, {w, h},
                                        {{f.window.min.x, f.window.min.y}, {f.window.max.x, f.window.max.y}});
  const float x = at.x, y = at.y;
  Rect menu{{x, y}, {x + w, y + h}};
  begin_overlay_layer("##context", menu);
  Painter& p = ui.painter();
  SkinColors c = colours();
  paint_menu_panel(p, menu);
  bool done = false;
  for (std::size_t i = 0; i < items.size(); ++i) {
    Rect rr{{x + 6, y + 6 + row * float(i)}, {x + w - 6, y + 6 + row * float(i + 1)}};
    gui::Response resp = ui.interact(rr, std::string("ctx-") + std::to_string(i));
    if (resp.hovered) p.add_rect_filled(rr, radius(8), alpha(c.accent, 60));
    paint_icon(p, items[i].icon, {rr.min.x + 14, rr.center().y}, 15, items[i].kind == BrowserAction::Kind::Delete ? c.danger : c.fg_dim);
    paint_at_left(p, layout_text_cut(p, tr(items[i].label), {"ui-light", 13}, w - 50), rr.min.x + 32, rr.center().y, c.fg);
    if (resp.clicked) {
      gui::play_click();
      BrowserAction a = act(items[i].kind, node);
      std::vector<NodeIndex> rows = selected_rows(*app.view);
      if (a.kind == BrowserAction::Kind::Extract || a.kind == BrowserAction::Kind::Delete)
        a.rows = rows.empty() ? std::vector<NodeIndex>{node} : rows;
      f.actions.push_back(std::move(a));
      done = true;
    }
  }
  ImVec2 mp = ImGui::GetIO().MousePos;
  const bool outside = !menu.contains({mp.x, mp.y});
  if (done || key_pressed(K::Escape) || (outside && (ImGui::IsMouseClicked(0) || ImGui::IsMouseClicked(1))))
    app.context_menu.open = false;
  ImGui::End();
}

void poll_chooser(Frame& f) {
  ScreensState& st = f.state;
  if (!st.chooser || st.chooser_kind != ChooserKind::Archive || !st.chooser->done.load(std::memory_order_acquire)) return;
  std::optional<std::string> path = st.chooser->path;
  st.chooser.reset();
  if (!path) return;
  BrowserAction a = act(BrowserAction::Kind::OpenArchive);
  a.paths.push_back(std::move(*path));
  f.actions.push_back(std::move(a));
}

}  // namespace
}  // namespace screens

void update_browser(gui::Ui& ui, BrowserApp& app, ScreensState& state, FrameInput& input) {
  using namespace screens;
  handle_finished_job(app);
  // A change the archiver made to the language, skin or sounds shows here.
  if (SettingsRefresh r = refresh_shared_settings(app, ImGui::GetTime());
      r.skin && skin::shown_skin() == skin::current_skin() && *r.skin != skin::current_skin()->id) {
    if (!skin::has_skin(*r.skin)) skin::merge_skins(skin::scan_skins_folder());
    // A stored id that names no skin leaves the current one in place.
    if (skin::has_skin(*r.skin)) skin::adopt_skin(*r.skin);
  }
  std::vector<BrowserAction> actions;
  ImVec2 ds = ImGui::GetIO().DisplaySize;
  Frame f{app, state, input, actions, {{0, 0}, {ds.x, ds.y}}, app.job.has_value()};
  if (!input.maximized) f.window = f.window.shrink(1);
  if (input.files_hovering && !state.hovered_last_frame) gui::play_sound(11);
  state.hovered_last_frame = input.files_hovering;
  handle_drops(f);
  poll_chooser(f);
  handle_keys(f);
  f.job_running = app.job.has_value();
  const bool direct = app.shell_mode == ShellMode::ExtractHere || app.shell_mode == ShellMode::ExtractTo;
  if (!app.view || direct) draw_start_screen(ui, f);
  else draw_archive_panel(ui, f);
  draw_language_menu(ui, f);
  if (!state.skins_started) {
    state.skins_started = true;
    state.skins_open = gui::skins_popup_state_at_start().open;
  }
  if (state.skins_open) {
    gui::SkinsPopupState popup{state.skins_error, true};
    gui::skins_popup(ui, SDL_GL_GetCurrentWindow(), f.window, popup);
    state.skins_open = popup.open;
    state.skins_error = popup.error;
  }
  if (app.view && !direct && busy_overlay_shown(app, f.input.now)) {
    busy_overlay(ui, f);
    // The window stays closable, movable and quiet-able during a job: its
    // own buttons lie above the overlay.
    const Rect strip{{f.window.max.x - 232, f.window.min.y + 18}, {f.window.max.x - 12, f.window.min.y + 46}};
    begin_overlay_layer("##window-controls", strip);
    draw_window_controls(ui, f, true);
    ImGui::End();
  }
  context_menu(ui, f);
  toast(ui, f);
  if (!std::holds_alternative<modal::None>(app.modal)) {
    begin_overlay_layer("##modal", f.window);
    draw_modal(ui, f);
    ImGui::End();
  }
  // Choosing an archive runs the chooser as a child the frame polls.
  std::vector<BrowserAction> rest;
  for (BrowserAction& a : actions) {
    if (a.kind == BrowserAction::Kind::ChooseArchive && !app.hooks.choose_archive) {
      if (!state.chooser && !app.job) {
        state.chooser_kind = ChooserKind::Archive;
        state.chooser = state.start_chooser(ChooserKind::Archive, tr("Choose a .orv archive"));
      }
      continue;
    }
    rest.push_back(std::move(a));
  }
  dispatch_browser_actions(app, std::move(rest));
}

}  // namespace orvex::orview

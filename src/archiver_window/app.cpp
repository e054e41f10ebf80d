// The archiver window's application object and its frame: the shared
// settings every two seconds, the finished job, the dropped files, the main
// panel, then the language menu and the skins popup or the modal dialog.
#include <imgui.h>

#include <algorithm>

#include "archiver_window/panel_parts.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/files.h"
#include "platform/startup.h"
#include "platform/system.h"
#include "sfx/sfx.h"
#include "shell/shell.h"
#include "util/utf8.h"

namespace orvex::gui::archiver {

Vec2 ov_display() {
  const ImVec2 d = ImGui::GetIO().DisplaySize;
  return {d.x, d.y};
}

std::string utf8_display(const std::string& bytes) { return utf8_lossy(bytes); }

std::string trim_blanks(std::string_view s) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  std::size_t a = 0, b = s.size();
  while (a < b && space(s[a])) ++a;
  while (b > a && space(s[b - 1])) --b;
  return std::string(s.substr(a, b - a));
}

bool is_existing_folder(const std::string& path) {
  auto st = platform::stat_path(path);
  return st && st->type == platform::FileType::Directory;
}

namespace {

bool env_set(const char* name) { return platform::env_get(name).has_value(); }

// A switch read as text: absent when it is not valid UTF-8.
std::optional<std::string> env_text(const char* name) {
  auto v = platform::env_get(name);
  if (!v || !is_valid_utf8(*v)) return std::nullopt;
  return v;
}

}  // namespace

ArchiverApp new_archiver_app(WindowPort& port, std::optional<StartItems> items) {
  ArchiverApp app;
  app.elevated = platform::runs_elevated();
  if (auto d = settings_get("destination"); d && !trim_blanks(*d).empty()) {
    app.destination = *d;
  } else {
    app.destination = shell::default_destination();
  }
  app.started_at = port.now();
  app.dialog_owner = port.dialog_owner();
  app.language_menu_open = env_set("ORVEX_GUI_LANGMENU");
  app.skins_popup_state = skins_popup_state_at_start();
  if (auto m = env_text("ORVEX_GUI_MODAL"); m && *m == "about") app.modal = ModalState::About;
  app.show_choose_buttons = env_set("ORVEX_GUI_CHOOSER");
  if (auto demo = env_text("ORVEX_GUI_DEMO")) {
    std::vector<std::string> paths;
    std::size_t start = 0;
    while (start <= demo->size()) {
      const std::size_t end = std::min(demo->find(';', start), demo->size());
      if (end > start) paths.push_back(demo->substr(start, end - start));
      start = end + 1;
    }
    if (!paths.empty()) start_compression(app, port, std::move(paths));
  }
  // The right-click add chose its output already: no destination checks.
  if (items) spawn_compression_job(app, port, std::move(items->items), std::move(items->output), items->replace_existing);
  return app;
}

void refresh_shared_settings(ArchiverApp& app, WindowPort& port) {
  port.repaint_after(2.0);
  const SharedSettingsFollower::Step step = app.settings.follow(port.input_time());
  if (step.language_changed) port.repaint_after(0);
  if (step.read_started) port.repaint_after(0.1);  // the answer shows at once
}

void update_archiver_app(ArchiverApp& app, Ui& ui, WindowPort& port, FrameEvents events) {
  refresh_shared_settings(app, port);
  collect_finished_job(app, port);
  take_finished_tasks(app, port);

  // Dropped files.
  const bool hovering = events.files_hovering || env_set("ORVEX_GUI_HOVER");
  if (events.files_hovering && !app.files_were_hovering) play_sound(11);
  app.files_were_hovering = events.files_hovering;
  if (!events.dropped.empty() && app.modal == ModalState::None) {
    app.show_choose_buttons = false;
    start_compression(app, port, std::move(events.dropped));
  }

  // The topmost layer takes Escape: the About dialog, then the language menu
  // and the skins popup, and only then the panel (which cancels a job).
  const bool escape = ui.escape_pressed();
  const bool modal_open = app.modal != ModalState::None;
  const bool popup_open = !modal_open && (app.language_menu_open || app.skins_popup_state.open);

  PanelInputs in{app, port};
  in.files_hovering = hovering;
  in.toolkit_hovering = events.files_hovering;
  in.clock = float(std::max(0.0, port.now() - app.started_at));
  in.escape_for_panel = escape && !modal_open && !popup_open;
  draw_main_panel(in, ui);

  if (!modal_open) {
    if (app.language_menu_open && !in.chip_rect.is_nothing())
      draw_language_popup(app, ui, port, in.chip_rect, escape);
    // The skins popup reads Escape itself; the language menu's Escape closes it
    // as well when both show, which is what a person pressing it expects.
    skins_popup(ui, app.dialog_owner, in.chip_rect, app.skins_popup_state);
  } else if (!in.chip_rect.is_nothing()) {
    draw_modal_layer(app, ui, port, in.chip_rect, escape);
  }
}

}  // namespace orvex::gui::archiver

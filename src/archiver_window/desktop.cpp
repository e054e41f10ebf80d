// The desktop around the archiver window: the native choosers, the file
// manager's "show this file", opening folders and web addresses, and starting
// the browser or a fresh copy of this program (the platform's desktop calls
// and chooser). The choosers and "Show in folder" wait for a child, so
// they run on the window's background tasks; their answers are taken at the
// start of the next frame.
#include <mutex>

#include "archiver_window/panel_parts.h"
#include "settings/settings.h"
#include "i18n/i18n.h"
#include "platform/child.h"
#include "platform/chooser.h"
#include "platform/desktop.h"
#include "platform/session.h"
#include "shell/shell.h"

namespace orvex::gui::archiver {

namespace {

std::optional<std::vector<std::string>> choose(const platform::ChooserRequest& request, const CancelFlag& cancel) {
  auto r = platform::run_file_chooser(request, &cancel);
  if (!r || !*r) return std::nullopt;
  return std::move(**r);
}

std::optional<std::vector<std::string>> default_pick_files(const std::string& title, void* owner,
                                                           const CancelFlag& cancel) {
  platform::ChooserRequest request;
  request.mode = platform::ChooserMode::OpenFiles;
  request.title = title;
  request.modal = true;
  request.parent = owner;
  return choose(request, cancel);
}

std::optional<std::string> default_pick_folder(const std::string& title, const std::string& start, void* owner,
                                               const CancelFlag& cancel) {
  platform::ChooserRequest request;
  request.mode = platform::ChooserMode::Folder;
  request.title = title;
  request.start = start;
  request.modal = true;
  request.parent = owner;
  auto r = choose(request, cancel);
  if (!r) return std::nullopt;
  return r->front();
}

std::mutex HOOKS_MUTEX;  // guards the hooks for a test that swaps them between windows

DesktopHooks& hooks_storage() {
  static DesktopHooks hooks = default_desktop_hooks();
  return hooks;
}

}  // namespace

DesktopHooks default_desktop_hooks() {
  DesktopHooks h;
  h.pick_files = default_pick_files;
  h.pick_folder = default_pick_folder;
  h.show_in_folder = [](const std::string& path, const CancelFlag& cancel) {
    platform::show_in_file_manager(path, &cancel);
  };
  h.open_target = [](const std::string& target) { platform::open_with_desktop(target); };
  h.start_program = [](const std::vector<std::string>& argv,
                       const std::vector<std::pair<std::string, std::string>>& env,
                       const std::string& working_dir) -> std::optional<std::string> {
    platform::ChildOptions options;
    options.env_set = env;
    options.working_dir = working_dir;
    if (Status st = platform::spawn_detached(argv, options); !st) return st.error().text();
    return std::nullopt;
  };
  h.find_browser = [] { return shell::find_companion_exe("orview"); };
  // The running program's own file, whatever it is named.
  h.restart = [](const std::vector<std::string>& args) { (void)platform::restart_program(args); };
  return h;
}

void set_desktop_hooks(DesktopHooks hooks) {
  std::lock_guard<std::mutex> lock(HOOKS_MUTEX);
  hooks_storage() = std::move(hooks);
}

const DesktopHooks& desktop_hooks() {
  std::lock_guard<std::mutex> lock(HOOKS_MUTEX);
  return hooks_storage();
}

void open_compress_chooser(ArchiverApp& app, bool folder) {
  if (app.choosers.busy()) return;
  if (folder) {
    auto pick = desktop_hooks().pick_folder;
    std::string title = translate("Choose the folder to compress");
    app.choosers.start([pick, title, owner = app.dialog_owner](const CancelFlag& cancel) {
      ChooserPick out;
      if (auto f = pick(title, "", owner, cancel)) out.paths = std::vector<std::string>{*f};
      return out;
    });
  } else {
    auto pick = desktop_hooks().pick_files;
    std::string title = translate("Choose the files to compress");
    app.choosers.start([pick, title, owner = app.dialog_owner](const CancelFlag& cancel) {
      return ChooserPick{ChooserPick::Purpose::Compress, pick(title, owner, cancel)};
    });
  }
}

void open_destination_chooser(ArchiverApp& app) {
  if (app.choosers.busy()) return;
  const std::string t = trim_blanks(app.destination);
  const std::string start = is_existing_folder(t) ? t : "";
  auto pick = desktop_hooks().pick_folder;
  std::string title = translate("Where should the .orv archives be saved?");
  app.choosers.start([pick, title, start, owner = app.dialog_owner](const CancelFlag& cancel) {
    ChooserPick out;
    out.purpose = ChooserPick::Purpose::Destination;
    if (auto f = pick(title, start, owner, cancel)) out.paths = std::vector<std::string>{*f};
    return out;
  });
}

void show_archive_in_folder(ArchiverApp& app, const std::string& path) {
  auto show = desktop_hooks().show_in_folder;
  app.desktop_calls.start([show, path](const CancelFlag& cancel) {
    show(path, cancel);
    return true;
  });
}

void take_finished_tasks(ArchiverApp& app, WindowPort& port) {
  (void)app.desktop_calls.drain();
  for (TaskResult<ChooserPick>& r : app.choosers.drain()) {
    // A chooser that failed is a cancel: nothing was chosen.
    if (!r.value || !r.value->paths || r.value->paths->empty()) continue;
    std::vector<std::string>& paths = *r.value->paths;
    if (r.value->purpose == ChooserPick::Purpose::Destination) {
      // The chosen folder's bytes as they are: a lossy copy could name another folder.
      app.destination = paths.front();
      settings_set("destination", trim_blanks(app.destination));
    } else if (app.modal == ModalState::None) {
      app.show_choose_buttons = false;
      start_compression(app, port, std::move(paths));
    }
  }
  // Frames keep coming while a helper runs, so its answer shows at once.
  if (app.choosers.busy() || app.desktop_calls.busy()) port.repaint_after(0.1);
}

std::optional<std::string> switch_to_browser(WindowPort& port, const std::optional<std::string>& archive) {
  auto browser = desktop_hooks().find_browser();
  if (!browser) return translate("Cannot find {} next to this program.", {std::string_view("orview")});
  std::vector<std::string> argv = {*browser};
  if (archive) argv.push_back(*archive);
  // The browser starts in its own folder; the marker is set for it alone.
  const std::string folder = shell::parent_folder(*browser);
  if (auto failure = desktop_hooks().start_program(argv, {{"ORVEX_SFX_SWITCHED", "1"}}, folder)) {
    return translate("Cannot start {}: {}", {std::string_view(utf8_display(*browser)), std::string_view(*failure)});
  }
  port.close();
  return std::nullopt;
}

}  // namespace orvex::gui::archiver

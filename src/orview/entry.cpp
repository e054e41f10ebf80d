// orview's program entry: the route chosen by the first argument, the paths of
// the right-click verbs, and the run of the window or, for the right-click
// direct extraction, of the same application without one.
#include <chrono>
#include <cstdio>
#include <thread>

#include "settings/settings.h"
#include "i18n/i18n.h"
#include "orview/browser.h"
#include "orview/companion.h"
#include "platform/child.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/startup.h"
#include "platform/system.h"
#include "shell/shell.h"
#include "util/ascii.h"

namespace orvex::orview {

namespace {

struct RouteRow {
  std::string_view word;
  Route route;
  ShellMode mode;
  std::string_view mode_word;
};

const std::array<RouteRow, 5> ROUTES = {{
    {"--add", Route::ArchiverAdd, ShellMode::Off, ""},
    {"--add-here", Route::ArchiverAdd, ShellMode::Off, ""},
    {"--extract", Route::ShellExtract, ShellMode::ExtractWithDialog, "extract"},
    {"--extract-here", Route::ShellExtract, ShellMode::ExtractHere, "extract-here"},
    {"--extract-to", Route::ShellExtract, ShellMode::ExtractTo, "extract-to"},
}};

std::optional<std::string> launch_archiver_add(const std::vector<std::string>& args) {
  auto exe = shell::find_companion_exe("orvex");
  if (!exe) return translate("Cannot find {} next to this program.", {"orvex"});
  std::vector<std::string> argv{*exe};
  argv.insert(argv.end(), args.begin(), args.end());
  if (Status s = platform::spawn_detached(argv, {}); !s) return s.error().text();
  return std::nullopt;
}

// The right-click direct extraction needs no window: the application runs its
// jobs and outcomes as it would behind the start screen's busy card, and what
// it would show in a dialog is written to standard error.
int run_direct_extraction(ShellRequest request) {
  auto app = create_browser_app(std::nullopt, std::move(request));
  for (;;) {
    handle_finished_job(*app);
    if (app->close_requested) return 0;
    if (!app->job) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  int code = 2;
  if (auto* m = std::get_if<modal::Message>(&app->modal)) {
    std::fprintf(stderr, "orview: %s\n%s\n", m->title.c_str(), m->text.c_str());
  } else if (auto* p = std::get_if<modal::PasswordPrompt>(&app->modal)) {
    std::string line = p->error ? *p->error : std::string(translate_view("Enter the password"));
    std::fprintf(stderr, "orview: %s: %s (ORVEX_GUI_PASSWORD)\n", p->archive_path.c_str(), line.c_str());
  } else {
    std::fprintf(stderr, "orview: %s\n", std::string(translate_view("not found")).c_str());
  }
  browser_on_exit(*app);
  return code;
}

}  // namespace

RouteChoice choose_route(const std::vector<std::string>& args) {
  if (args.empty()) return {Route::Empty, ShellMode::Off, ""};
  const std::string first = ascii_lower(args[0]);
  for (const RouteRow& row : ROUTES)
    if (row.word == first) return {row.route, row.mode, row.mode_word};
  return {Route::OpenArchive, ShellMode::Off, ""};
}

std::vector<std::string> collect_path_args(const std::vector<std::string>& args, std::size_t skip) {
  std::vector<std::string> out;
  std::string cwd = platform::current_dir();
  for (std::size_t i = skip; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a.empty() || a.rfind("--", 0) == 0) continue;
    // Absolute by the system's rules (drives and shares on Windows).
    if (platform::is_absolute_path(a) || cwd.empty()) out.push_back(a);
    else out.push_back(platform::join_paths(cwd, a));
  }
  return out;
}

std::optional<std::string> run_browser_gui(const BrowserWindow& window, std::optional<std::string> initial_archive,
                                           std::optional<ShellRequest> shell_request) {
  set_current_language(choose_language([] { return settings_get("language"); }));
  if (!platform::display_available()) return std::string("no display found (DISPLAY and WAYLAND_DISPLAY are empty)");
  if (!window.run) return std::string("this build has no window toolkit");
  return window.run(std::move(initial_archive), std::move(shell_request));
}

int browser_main(const std::vector<std::string>& args, const BrowserWindow& window) {
  RouteChoice choice = choose_route(args);
  std::optional<std::string> error;
  switch (choice.route) {
    case Route::ArchiverAdd: error = launch_archiver_add(args); break;
    case Route::ShellExtract: {
      // The processes that one multi-selection starts meet; all but one
      // hand their paths over and end here.
      auto gathered = shell::gather_shell_instances(choice.mode_word, collect_path_args(args, 1));
      if (!gathered) return 0;
      ShellRequest request{choice.mode, std::move(*gathered)};
      // Without a window (none built in, or no display) the direct verbs
      // still extract, and say on standard error what went wrong.
      if (choice.mode != ShellMode::ExtractWithDialog &&
          (!(window.available && window.available()) || !platform::display_available())) {
        set_current_language(choose_language([] { return settings_get("language"); }));
        return run_direct_extraction(std::move(request));
      }
      error = run_browser_gui(window, std::nullopt, std::move(request));
      break;
    }
    case Route::OpenArchive: error = run_browser_gui(window, args[0], std::nullopt); break;
    case Route::Empty:
      // Windows keeps drops from Explorer away from an elevated window: such a
      // start comes back once through the shell, with the user's own rights.
      if (platform::relaunch_unelevated(platform::ORVIEW_UNELEVATED_MARKER_NAME) == platform::RelaunchOutcome::Relaunched)
        return 0;
      error = run_browser_gui(window, std::nullopt, std::nullopt);
      break;
  }
  if (error) {
    std::fprintf(stderr, "%s\n", translate("Orview needs a graphical display: {}", {*error}).c_str());
    return 2;
  }
  return 0;
}

}  // namespace orvex::orview

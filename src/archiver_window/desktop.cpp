// The desktop around the archiver window: the native choosers (zenity, else
// kdialog), the file manager's "show this file", opening folders and web
// addresses, and starting the browser or a fresh copy of this program. Every
// child gets an argument vector, never a shell line, and an environment
// without the password variables.
#include <mutex>

#include "archiver_window/panel_parts.h"
#include "i18n/i18n.h"
#include "platform/child.h"
#include "platform/process.h"
#include "platform/system.h"
#include "shell/shell.h"

namespace orvex::gui::archiver {

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) out.push_back(std::move(line));
    start = end + 1;
  }
  return out;
}

// Runs a chooser; its output lines when it exited with 0 (a choice), none for
// a cancel, a failure or no chooser program at all.
std::optional<std::vector<std::string>> run_chooser(const std::vector<std::string>& zenity,
                                                    const std::vector<std::string>& kdialog) {
  std::vector<std::string> argv;
  if (platform::find_program("zenity")) argv = zenity;
  else if (platform::find_program("kdialog")) argv = kdialog;
  else return std::nullopt;
  auto r = platform::run_program(argv, platform::ChildOptions{});
  if (!r || r->exit_code != 0) return std::nullopt;
  auto lines = lines_of(r->stdout_text);
  if (lines.empty()) return std::nullopt;
  return lines;
}

std::optional<std::vector<std::string>> default_pick_files(const std::string& title) {
  // A line feed cannot appear in what zenity prints between names; file
  // names may hold anything else, so it is the separator.
  return run_chooser({"zenity", "--file-selection", "--modal", "--multiple", "--separator=\n", "--title=" + title},
                     {"kdialog", "--title", title, "--multiple", "--separate-output", "--getopenfilename", "."});
}

std::optional<std::string> default_pick_folder(const std::string& title, const std::string& start) {
  std::vector<std::string> z = {"zenity", "--file-selection", "--modal", "--directory", "--title=" + title};
  if (!start.empty()) z.push_back("--filename=" + (start.back() == '/' ? start : start + "/"));
  auto r = run_chooser(z, {"kdialog", "--title", title, "--getexistingdirectory", start.empty() ? "." : start});
  if (!r) return std::nullopt;
  return r->front();
}

std::string file_uri(const std::string& path) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out = "file://";
  for (unsigned char c : path) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' ||
                       c == '-' || c == '_' || c == '.' || c == '~';
    if (plain) {
      out += char(c);
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

void default_show_in_folder(const std::string& path) {
  // The file manager's own "show this item" over D-Bus selects the file;
  // without one, the folder opens.
  if (platform::find_program("gdbus")) {
    auto r = platform::run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                    "--object-path", "/org/freedesktop/FileManager1", "--method",
                                    "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(path) + "']", ""},
                                   platform::ChildOptions{});
    if (r && r->exit_code == 0) return;
  }
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  (void)platform::spawn_detached({"xdg-open", folder}, platform::ChildOptions{});
}

void default_open_target(const std::string& target) { open_in_shell(target); }

std::optional<std::string> default_start_program(const std::vector<std::string>& argv,
                                                 const std::vector<std::pair<std::string, std::string>>& env) {
  // The started program inherits the environment with the extra variables
  // for itself only; ours stays as it is.
  std::vector<std::string> full;
  if (!env.empty()) {
    // env(1) adds them; the program's path is absolute, so env never takes
    // it for an option or an assignment.
    full.push_back("/usr/bin/env");
    for (const auto& [k, v] : env) full.push_back(k + "=" + v);
  }
  full.insert(full.end(), argv.begin(), argv.end());
  Status st = platform::spawn_detached(full, platform::ChildOptions{});
  if (!st) return st.error().text();
  return std::nullopt;
}

std::optional<std::string> default_own_executable() {
  const std::string dir = platform::exe_dir();
  if (dir.empty()) return std::nullopt;
  return dir + "/orvex";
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
  h.show_in_folder = default_show_in_folder;
  h.open_target = default_open_target;
  h.start_program = default_start_program;
  h.find_browser = [] { return shell::find_companion_exe("orview"); };
  h.own_executable = default_own_executable;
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

std::optional<std::vector<std::string>> pick_files_to_compress() {
  return desktop_hooks().pick_files(translate("Choose the files to compress"));
}

std::optional<std::vector<std::string>> pick_folder_to_compress() {
  auto folder = desktop_hooks().pick_folder(translate("Choose the folder to compress"), "");
  if (!folder) return std::nullopt;
  return std::vector<std::string>{*folder};
}

std::optional<std::string> switch_to_browser(WindowPort& port, const std::optional<std::string>& archive) {
  auto browser = desktop_hooks().find_browser();
  if (!browser) return translate("Cannot find {} next to this program.", {std::string_view("orview")});
  std::vector<std::string> argv = {*browser};
  if (archive) argv.push_back(*archive);
  if (auto failure = desktop_hooks().start_program(argv, {{"ORVEX_SFX_SWITCHED", "1"}})) {
    return translate("Cannot start {}: {}", {std::string_view(utf8_display(*browser)), std::string_view(*failure)});
  }
  port.close();
  return std::nullopt;
}

}  // namespace orvex::gui::archiver

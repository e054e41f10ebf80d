/*
 * Hands files, folders and programs over to the desktop by starting other programs. Showing a file
 * and editing one both try an exact route first, wait for its answer, and fall back to
 * open_with_desktop when it fails. A cancelled wait also looks like a failure, so both test the
 * flag before falling back. Starting a program reports an error as text, and restarting builds on
 * it with this program's own path.
 */
#include "gui/desktop.h"

#include "platform/child.h"
#include "platform/process.h"
#include "platform/session.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex::gui {

namespace {

std::string file_uri(const std::string& path) {
  static const char* HEX = "0123456789ABCDEF";
  std::string out = "file://";
  // The bytes must be unsigned: a negative char would give a negative index into HEX.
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

// A null flag means the work cannot be cancelled.
bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

}  // namespace

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  // A slash at 0 needs its own case because substr would give an empty string. A trailing slash
  // counts as the separator: "/a/b/" gives "/a/b".
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

void show_in_file_manager(const std::string& path, const std::atomic<bool>* cancel) {
  if (platform::find_program("gdbus")) {
    platform::ChildOptions options;
    options.cancel = cancel;
    // The item list is passed as a text literal in single quotes. file_uri escapes quotes and
    // backslashes, so no file name can end the literal early.
    auto r = platform::run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1",
                                    "--object-path", "/org/freedesktop/FileManager1", "--method",
                                    "org.freedesktop.FileManager1.ShowItems", "['" + file_uri(path) + "']", ""},
                                   options);
    if ((r && r->exit_code == 0) || cancelled(cancel)) return;
  }
  open_with_desktop(folder_of(path));
}

void open_in_text_editor(const std::string& path, const std::atomic<bool>* cancel) {
  if (auto mime = platform::find_program("xdg-mime"), gtk = platform::find_program("gtk-launch"); mime && gtk) {
    platform::ProcessOptions o;
    // Bounds the wait, so a query that hangs cannot hold the background task for longer than about
    // five seconds.
    o.kill_after_ms = 5000;
    o.cancel = cancel;
    if (auto r = platform::run_process({*mime, "query", "default", "text/plain"}, o); r && r->exit_code == 0) {
      // The answer ends in a line break, which would otherwise become part of the id.
      std::string id(orvex::trim_unicode_space(r->stdout_text));
      if (!id.empty() && id.find('/') == std::string::npos) {
        (void)platform::spawn_detached({*gtk, id, path});
        return;
      }
    }
  }
  if (cancelled(cancel)) return;
  const std::size_t dot = path.rfind('.');
  // A dot with a slash after it belongs to a folder: "/a.desktop/notes" has no extension, while
  // "/a/x.DESKTOP" is caught through the lower-casing.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos) {
    if (ascii_lower(std::string_view(path).substr(dot + 1)) == "desktop") return;  // never to the launcher
  }
  open_with_desktop(path);
}

void open_with_desktop(const std::string& target) { (void)platform::spawn_detached({"xdg-open", target}); }

std::optional<std::string> start_program(const std::vector<std::string>& argv,
                                         const std::vector<std::pair<std::string, std::string>>& env,
                                         const std::string& working_dir) {
  platform::ChildOptions options;
  options.env_set = env;
  options.working_dir = working_dir;
  if (Status st = platform::spawn_detached(argv, options); !st) return st.error().text();
  return std::nullopt;
}

std::optional<std::string> own_executable() {
  std::string exe = platform::exe_path();
  if (exe.empty()) return std::nullopt;
  return exe;
}

void restart_program(const std::vector<std::string>& args) {
  auto exe = own_executable();
  if (!exe) return;
  std::vector<std::string> argv{*exe};
  argv.insert(argv.end(), args.begin(), args.end());
  (void)start_program(argv);
}

}  // namespace orvex::gui

/*
 * Gives the local time offset and the clock, makes and removes folders, and hands files to the
 * desktop through helper programs. The file manager and text editor calls first try a specific
 * helper and wait for it, then fall back to open_with_desktop, which starts xdg-open and drops any
 * failure. A cancel seen after that wait stops the fallback.
 */
#include "platform/desktop.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/child.h"
#include "platform/files.h"
#include "util/file_uri.h"
#include "platform/session.h"
#include "util/ascii.h"
#include "util/utf8.h"

namespace orvex::platform {

// East of Greenwich is positive, so UTC+1 gives 3600; a time that cannot be converted gives 0.
std::int64_t local_utc_offset(std::int64_t unix_secs) {
  ::tzset();
  time_t t = time_t(unix_secs);
  struct tm local {};
  if (!::localtime_r(&t, &local)) return 0;
  return std::int64_t(local.tm_gmtoff);
}

std::int64_t unix_now() {
  struct timespec ts {};
  ::clock_gettime(CLOCK_REALTIME, &ts);
  return std::int64_t(ts.tv_sec);
}

Status make_private_dir(const std::string& path) {
  // The umask can only take bits away from 0700, so group and others never gain access.
  if (::mkdir(path.c_str(), 0700) != 0) return os_error(errno);
  return {};
}

Status remove_tree(const std::string& path) {
  struct stat st {};
  // A path that is already gone counts as removed.
  if (::lstat(path.c_str(), &st) != 0) return errno == ENOENT ? Status{} : Status{os_error(errno)};
  if (!S_ISDIR(st.st_mode)) {
    if (::unlink(path.c_str()) != 0) return os_error(errno);
    return {};
  }
  Status last;
  // A read-only folder of an extracted entry must still be emptied.
  if ((st.st_mode & 0700) != 0700) (void)::chmod(path.c_str(), (st.st_mode & 07777) | 0700);
  // A failed listing is not recorded; rmdir then fails if anything is left inside.
  if (auto list = list_dir(path)) {
    for (const auto& e : *list) {
      Status s = remove_tree(path + "/" + e.name);
      if (!s) last = std::move(s);
    }
  }
  // This error takes precedence over one kept from an entry.
  if (::rmdir(path.c_str()) != 0) return os_error(errno);
  return last;
}

namespace {

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

}  // namespace

void show_in_file_manager(const std::string& path, const std::atomic<bool>* cancel) {
  if (find_program("gdbus")) {
    ChildOptions options;
    options.cancel = cancel;
    auto r = run_program({"gdbus", "call", "--session", "--dest", "org.freedesktop.FileManager1", "--object-path",
                          "/org/freedesktop/FileManager1", "--method", "org.freedesktop.FileManager1.ShowItems",
                          "['" + file_uri(path) + "']", ""},
                         options);
    if ((r && r->exit_code == 0) || cancelled(cancel)) return;
  }
  const std::size_t slash = path.rfind('/');
  // "/a/b" opens "/a", "/b" opens "/", and a bare "b" opens ".".
  open_with_desktop(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash));
}

void open_in_text_editor(const std::string& path, const std::atomic<bool>* cancel) {
  if (auto mime = find_program("xdg-mime"), gtk = find_program("gtk-launch"); mime && gtk) {
    ProcessOptions o;
    o.kill_after_ms = 5000;
    o.cancel = cancel;
    if (auto r = run_process({*mime, "query", "default", "text/plain"}, o); r && r->exit_code == 0) {
      std::string id(trim_unicode_space(r->stdout_text));
      // An empty id, or one with a slash, is not launched and falls through to xdg-open.
      if (!id.empty() && id.find('/') == std::string::npos) {
        (void)spawn_detached({*gtk, id, path});
        return;
      }
    }
  }
  if (cancelled(cancel)) return;
  const std::size_t dot = path.rfind('.');
  // The dot must come after the last slash: "/a.desktop/b" is let through, "/a/b.DESKTOP" is
  // stopped.
  if (dot != std::string::npos && path.find('/', dot) == std::string::npos &&
      ascii_lower(std::string_view(path).substr(dot + 1)) == "desktop")
    return;  // never to the launcher
  open_with_desktop(path);
}

void open_with_desktop(const std::string& target) { (void)spawn_detached({"xdg-open", target}); }

}  // namespace orvex::platform

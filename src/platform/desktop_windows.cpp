#include "platform/desktop.h"

#include "platform/child.h"
#include "platform/files.h"
#include "platform/session.h"
#include "platform/wide_windows.h"

namespace orvex::platform {

using detail::wide_path;

std::int64_t local_utc_offset(std::int64_t unix_secs) {
  // The local wall-clock time of that moment, by the time zone's rules of that year.
  const FILETIME utc = detail::filetime_of(unix_secs * 10000000 + detail::FILETIME_UNIX_EPOCH);
  SYSTEMTIME utc_st, local_st;
  if (!::FileTimeToSystemTime(&utc, &utc_st) || !::SystemTimeToTzSpecificLocalTime(nullptr, &utc_st, &local_st))
    return 0;
  FILETIME local;
  if (!::SystemTimeToFileTime(&local_st, &local)) return 0;
  return (detail::filetime_value(local) - detail::filetime_value(utc)) / 10000000;
}

std::int64_t unix_now() {
  FILETIME ft;
  ::GetSystemTimeAsFileTime(&ft);
  return detail::filetime_to_unix_secs(ft);
}

// The folder inherits the user's own rights from the temporary folder it is made in.
Status make_private_dir(const std::string& path) {
  if (!::CreateDirectoryW(wide_path(path).c_str(), nullptr)) return detail::last_error();
  return {};
}

Status remove_tree(const std::string& path) {
  auto st = lstat_path(path);
  if (!st) return std::move(st).error();
  if (st->type == FileType::None) return {};
  // A link (to a folder too) is removed itself, never what it points to.
  if (st->type != FileType::Directory) return remove_file(path);
  Status last;
  if (auto list = list_dir(path)) {
    for (const auto& e : *list) {
      Status s = remove_tree(path + "\\" + e.name);
      if (!s) last = std::move(s);
    }
  }
  if (!::RemoveDirectoryW(wide_path(path).c_str())) return detail::last_error();
  return last;
}

// The Windows shell's own programs; the windows that use these come later.
void show_in_file_manager(const std::string& path, const std::atomic<bool>*) {
  (void)spawn_detached({"explorer.exe", "/select," + path});
}

void open_in_text_editor(const std::string& path, const std::atomic<bool>*) {
  (void)spawn_detached({"notepad.exe", path});
}

void open_with_desktop(const std::string& target) { (void)spawn_detached({"explorer.exe", target}); }

}  // namespace orvex::platform

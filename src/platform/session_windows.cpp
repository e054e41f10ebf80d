#include "platform/session.h"

#include "platform/path_text.h"
#include "platform/system.h"
#include "platform/wide_windows.h"
#include "util/utf8.h"

namespace orvex::platform {

using detail::wide_path;

std::uint64_t process_id() { return ::GetCurrentProcessId(); }

std::optional<std::int64_t> modified_time_ns(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!::GetFileAttributesExW(wide_path(path).c_str(), GetFileExInfoStandard, &data)) return std::nullopt;
  return (detail::filetime_value(data.ftLastWriteTime) - detail::FILETIME_UNIX_EPOCH) * 100;
}

Status set_modified_time_ns(const std::string& path, std::int64_t ns) {
  HANDLE h = ::CreateFileW(wide_path(path).c_str(), FILE_WRITE_ATTRIBUTES,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                           FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (h == INVALID_HANDLE_VALUE) return detail::last_error();
  // 100 ns is the finest step Windows keeps.
  std::int64_t units = ns / 100 - (ns % 100 < 0 ? 1 : 0);
  const FILETIME ft = detail::filetime_of(units + detail::FILETIME_UNIX_EPOCH);
  const BOOL ok = ::SetFileTime(h, nullptr, nullptr, &ft);
  const DWORD e = ::GetLastError();
  ::CloseHandle(h);
  if (!ok) return detail::windows_error(e);
  return {};
}

// The temporary folder is the user's own on Windows (under the profile, where
// other users have no rights), so a folder there is private, and trusted.
Result<std::string> private_user_dir(const std::string& name) {
  const std::string dir = join_paths(temp_dir(), name);
  const std::wstring w = wide_path(dir);
  if (!::CreateDirectoryW(w.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return detail::last_error();
  const DWORD attrs = ::GetFileAttributesW(w.c_str());
  if (attrs == INVALID_FILE_ATTRIBUTES || !(attrs & FILE_ATTRIBUTE_DIRECTORY) || (attrs & FILE_ATTRIBUTE_REPARSE_POINT))
    return io_error(IoErrorKind::PermissionDenied, "'" + dir + "' is not a private folder of this user");
  return dir;
}

Result<std::string> trusted_private_user_dir(const std::string& name) { return private_user_dir(name); }

bool is_private_folder(const std::string& path) {
  const DWORD attrs = ::GetFileAttributesW(wide_path(path).c_str());
  return attrs != INVALID_FILE_ATTRIBUTES && (attrs & FILE_ATTRIBUTE_DIRECTORY) && !(attrs & FILE_ATTRIBUTE_REPARSE_POINT);
}

std::string folder_meeting_key(const std::string& folder) {
  // Lossy text first: what cannot be shown becomes U+FFFD in every process alike.
  std::wstring w = detail::wide(utf8_lossy(folder));
  if (w.empty()) return {};
  const int n = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.c_str(), int(w.size()), nullptr, 0, nullptr,
                                nullptr, 0);
  if (n <= 0) return detail::narrow(w);
  std::wstring lower(std::size_t(n), L'\0');
  ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_LOWERCASE, w.c_str(), int(w.size()), lower.data(), n, nullptr, nullptr, 0);
  return detail::narrow(lower);
}

std::string home_dir() {
  if (auto h = env_get("USERPROFILE"); h && !h->empty()) return *h;
  auto drive = env_get("HOMEDRIVE"), path = env_get("HOMEPATH");
  if (drive && path) return *drive + *path;
  return {};
}

std::string exe_path() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      return detail::narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

}  // namespace orvex::platform

#include "platform/wide_windows.h"

#include <shlobj.h>

#include "platform/path_text.h"
#include "platform/session.h"
#include "platform/startup.h"
#include "platform/system.h"

namespace orvex::platform {

bool runs_elevated() {
  // The token says whether it is the elevated one; an administrator's
  // filtered token (the usual start under UAC) is not.
  HANDLE token = nullptr;
  if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
    TOKEN_ELEVATION elevation{};
    DWORD size = 0;
    const BOOL ok = ::GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size);
    ::CloseHandle(token);
    if (ok) return elevation.TokenIsElevated != 0;
  }
  return ::IsUserAnAdmin() != FALSE;
}

RelaunchOutcome relaunch_unelevated(const char* marker_name) {
  const std::wstring marker = detail::wide_path(join_paths(temp_dir(), marker_name));
  if (!runs_elevated()) {
    (void)::DeleteFileW(marker.c_str());
    return RelaunchOutcome::NotElevated;
  }
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (::GetFileAttributesExW(marker.c_str(), GetFileExInfoStandard, &data)) {
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    (void)::DeleteFileW(marker.c_str());
    if (unelevated_marker_is_fresh(detail::filetime_value(data.ftLastWriteTime), detail::filetime_value(now)))
      return RelaunchOutcome::MarkerFresh;
  }
  const std::string self = exe_path();
  if (self.empty()) return RelaunchOutcome::RelaunchFailed;
  HANDLE h = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return RelaunchOutcome::RelaunchFailed;
  DWORD put = 0;
  const BOOL written = ::WriteFile(h, "1", 1, &put, nullptr);
  ::CloseHandle(h);
  if (!written) return RelaunchOutcome::RelaunchFailed;
  // Explorer runs with the user's own rights and starts what it is given with them.
  wchar_t windows[MAX_PATH];
  const UINT n = ::GetWindowsDirectoryW(windows, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return RelaunchOutcome::RelaunchFailed;
  std::wstring explorer = std::wstring(windows, n) + L"\\explorer.exe";
  std::wstring cmd = L"\"" + explorer + L"\" \"" + detail::wide(self) + L"\"";
  STARTUPINFOW si{};
  si.cb = sizeof si;
  // Explorer gets none of our standard streams: the copy it starts has
  // nothing to say to whoever started this one, and a shell process that
  // stays (wine's) would keep that caller's pipes open for good.
  si.dwFlags = STARTF_USESTDHANDLES;
  PROCESS_INFORMATION pi{};
  if (!::CreateProcessW(explorer.c_str(), cmd.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return RelaunchOutcome::RelaunchFailed;
  ::CloseHandle(pi.hThread);
  ::CloseHandle(pi.hProcess);
  return RelaunchOutcome::Relaunched;
}

bool free_console_when_alone() {
  DWORD list[4];
  if (::GetConsoleProcessList(list, 4) != 1) return false;
  return ::FreeConsole() != 0;
}

}  // namespace orvex::platform

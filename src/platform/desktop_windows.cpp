#include "platform/desktop.h"

#include "platform/wide_windows.h"

#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>

#include <system_error>
#include <thread>

#include "platform/child.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/session.h"
#include "platform/system.h"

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

namespace {

// The shell's calls want a single-threaded COM apartment on their thread;
// one this thread already has (of either kind) is used as it is.
struct ShellApartment {
  HRESULT init = ::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  ShellApartment() = default;
  ShellApartment(const ShellApartment&) = delete;
  ShellApartment& operator=(const ShellApartment&) = delete;
  ~ShellApartment() {
    if (SUCCEEDED(init)) ::CoUninitialize();
  }
};

// The shell starts what it opens with this process's environment and takes
// no other: the password variables leave it first (wiped), so no program the
// shell starts for us sees one. The windows that call these never read them.
void keep_secrets_from_the_shell() {
  for (const char* name : {"ORVEX_PASSWORD", "ORVEX_GUI_PASSWORD"}) {
    if (auto secret = env_take_secret(name)) ::SecureZeroMemory(secret->data(), secret->size());
  }
}

// A system program by its full path, never found along PATH or in the
// current folder (where a planted explorer.exe would be run instead).
std::string system_program(const char* name, bool windows_folder = false) {
  wchar_t buf[MAX_PATH + 1];
  const UINT n = windows_folder ? ::GetWindowsDirectoryW(buf, MAX_PATH) : ::GetSystemDirectoryW(buf, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return name;
  return join_paths(detail::narrow(std::wstring_view(buf, n)), name);
}

bool is_regular_file(const std::string& path) {
  auto st = stat_path(path);
  return st && st->type == FileType::Regular;
}

// The shell's own "Open with" dialog for a file that no program is registered
// for; rundll32's form of it where the dialog cannot be shown.
void open_with_dialog(const std::string& path) {
  const std::wstring file = wide_path(path);
  OPENASINFO info{};
  info.pcszFile = file.c_str();
  info.oaifInFlags = OAIF_ALLOW_REGISTRATION | OAIF_REGISTER_EXT | OAIF_EXEC;
  const HRESULT hr = ::SHOpenWithDialog(nullptr, &info);
  if (SUCCEEDED(hr) || hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return;
  (void)spawn_detached({system_program("rundll32.exe"), "shell32.dll,OpenAs_RunDLL", path});
}

// Opens a file, folder or web address with what the shell has for it: the
// program registered for the file's kind (the class's when one is given),
// Explorer for a folder, the browser for an address. False when nothing was
// started; no_program tells that no program is registered.
bool shell_open(const std::string& target, const wchar_t* file_class, bool* no_program = nullptr) {
  const std::wstring file = is_absolute_path(target) ? wide_path(target) : detail::wide(target);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  // Finished starting before the call returns (the thread may end right
  // after), and no message box of the shell's own on a failure.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (file_class ? SEE_MASK_CLASSNAME : 0);
  info.lpClass = file_class;
  info.lpVerb = file_class ? L"open" : nullptr;  // the kind's default verb
  info.lpFile = file.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (::ShellExecuteExW(&info)) return true;
  const DWORD e = ::GetLastError();
  if (no_program)
    *no_program = e == ERROR_NO_ASSOCIATION || reinterpret_cast<INT_PTR>(info.hInstApp) == SE_ERR_NOASSOC;
  return false;
}

bool cancelled(const std::atomic<bool>* cancel) { return cancel && cancel->load(std::memory_order_acquire); }

}  // namespace

void show_in_file_manager(const std::string& path, const std::atomic<bool>* cancel) {
  keep_secrets_from_the_shell();
  {
    ShellApartment com;
    PIDLIST_ABSOLUTE item = nullptr;
    SFGAOF attrs = 0;
    // The item itself, selected in an Explorer window of its folder (an
    // open one is reused).
    if (SUCCEEDED(::SHParseDisplayName(wide_path(absolute_path(path)).c_str(), nullptr, &item, 0, &attrs))) {
      const HRESULT hr = ::SHOpenFolderAndSelectItems(item, 0, nullptr, 0);
      ::ILFree(item);
      if (SUCCEEDED(hr)) return;
    }
  }
  if (cancelled(cancel)) return;
  // Explorer's own switch does the same; one argument, by our quoting.
  (void)spawn_detached({system_program("explorer.exe", true), "/select," + detail::narrow(wide_path(path))});
}

void open_in_text_editor(const std::string& path, const std::atomic<bool>* cancel) {
  keep_secrets_from_the_shell();
  {
    ShellApartment com;
    // The program registered for text files, whatever the file is named:
    // a copy named like a program or a shortcut is still only read as text.
    if (shell_open(path, L".txt")) return;
  }
  if (cancelled(cancel)) return;
  (void)spawn_detached({system_program("notepad.exe"), path});
}

void open_with_desktop(const std::string& target) {
  // The shell may take a while (a handler to load, a network folder), and
  // the open-with dialog waits for the person: neither on the caller's
  // thread. The thread ends with its call; one still running when the
  // process ends goes with it.
  try {
    std::thread([target] {
      keep_secrets_from_the_shell();
      ShellApartment com;
      bool no_program = false;
      if (shell_open(target, nullptr, &no_program)) return;
      if (no_program && is_regular_file(target)) open_with_dialog(target);
    }).detach();
  } catch (const std::system_error&) {
    // No thread: nothing opens, as with any failure here.
  }
}

}  // namespace orvex::platform

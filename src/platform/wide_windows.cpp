/*
 * Carries text between UTF-8 and the UTF-16 of the Windows calls, and turns system error codes
 * into IoErrors. wide_path builds on wide, and windows_error passes the system's message through
 * narrow. Results own their text, so they outlive the buffers they were made from.
 */
#include "platform/wide_windows.h"

#include "platform/command_line.h"

namespace orvex::platform::detail {

std::wstring wide(std::string_view utf8) {
  std::u16string w = utf8_to_utf16(utf8);
  // char16_t and wchar_t are distinct types of the same width on Windows, so the units are copied
  // one by one, unchanged.
  return std::wstring(w.begin(), w.end());
}

std::string narrow(std::wstring_view w) {
  return utf16_to_utf8(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
}

std::wstring wide_path(const std::string& path) {
  std::wstring w = wide(path);
  for (auto& c : w) {
    if (c == L'/') c = L'\\';
  }
  return w;
}

IoError windows_error(DWORD code) {
  IoError e;
  switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME: e.kind = IoErrorKind::NotFound; break;
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
    case ERROR_WRITE_PROTECT:
    case ERROR_PRIVILEGE_NOT_HELD: e.kind = IoErrorKind::PermissionDenied; break;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS: e.kind = IoErrorKind::AlreadyExists; break;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: e.kind = IoErrorKind::BrokenPipe; break;
    case ERROR_OPERATION_ABORTED: e.kind = IoErrorKind::Interrupted; break;
    default: e.kind = IoErrorKind::Os; break;
  }
  // English like every other text of the console; the user's language where
  // the system has no English texts.
  wchar_t* text = nullptr;
  DWORD n = 0;
  for (DWORD lang : {DWORD(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US)), DWORD(0)}) {
    // With ALLOCATE_BUFFER the system allocates the text and stores its address through the cast
    // pointer, which is why LocalFree must follow. IGNORE_INSERTS leaves placeholders such as %1
    // alone, as no arguments are passed for them.
    n = ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                             FORMAT_MESSAGE_MAX_WIDTH_MASK,
                         nullptr, code, lang, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    if (n != 0 && text) break;
  }
  if (n == 0 || !text) {
    e.message = "system error " + std::to_string(code);
  } else {
    std::wstring_view w(text, n);
    // "Access is denied. " becomes "Access is denied", so the message can be placed inside a
    // longer line.
    while (!w.empty() && (w.back() == L' ' || w.back() == L'\r' || w.back() == L'\n' || w.back() == L'.'))
      w.remove_suffix(1);
    e.message = narrow(w);
  }
  if (text) ::LocalFree(text);
  // A code of 0 would not show as a system error.
  e.os_code = code == 0 ? -1 : int(code);
  return e;
}

}  // namespace orvex::platform::detail

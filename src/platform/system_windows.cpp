#include "platform/wide_windows.h"

#include <bcrypt.h>

#include <algorithm>
#include <thread>

#include "platform/command_line.h"
#include "platform/system.h"

namespace orvex::platform {

using detail::narrow;
using detail::wide;

std::optional<std::string> env_get(const std::string& name) {
  const std::wstring w = wide(name);
  ::SetLastError(0);
  DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  // 0 is the answer for a missing variable and for an empty one alike.
  if (n == 0) return ::GetLastError() == ERROR_ENVVAR_NOT_FOUND ? std::nullopt : std::optional<std::string>("");
  std::wstring buf(n, L'\0');
  n = ::GetEnvironmentVariableW(w.c_str(), buf.data(), n);
  if (n >= buf.size()) return std::nullopt;
  buf.resize(n);
  return narrow(buf);
}

// The C runtime keeps a copy of the environment for getenv: both are changed.
void env_set(const std::string& name, const std::string& value) {
  (void)::SetEnvironmentVariableW(wide(name).c_str(), wide(value).c_str());
  (void)::_wputenv_s(wide(name).c_str(), wide(value).c_str());
}

void env_unset(const std::string& name) {
  (void)::SetEnvironmentVariableW(wide(name).c_str(), nullptr);
  (void)::_wputenv_s(wide(name).c_str(), L"");
}

// The variable goes from both copies of the environment; no other process can
// read this one's environment without the rights to read its memory anyway.
std::optional<std::string> env_take_secret(const std::string& name) {
  std::optional<std::string> value = env_get(name);
  if (value) env_unset(name);
  return value;
}

unsigned processor_count() {
  DWORD_PTR process_mask = 0, system_mask = 0;
  if (::GetProcessAffinityMask(::GetCurrentProcess(), &process_mask, &system_mask) && process_mask != 0) {
    unsigned n = 0;
    for (DWORD_PTR m = process_mask; m; m &= m - 1) ++n;
    // Beyond 64 processors a process spans groups and the mask shows one.
    const unsigned all = std::thread::hardware_concurrency();
    return all > n && n == 64 ? all : n;
  }
  return std::thread::hardware_concurrency();
}

std::string temp_dir() {
  wchar_t buf[MAX_PATH + 2];
  DWORD n = ::GetTempPathW(MAX_PATH + 2, buf);
  if (n == 0 || n > MAX_PATH + 1) return ".";
  std::wstring_view v(buf, n);
  // "C:\Temp\" without its last separator, as the other folders are given.
  if (v.size() > 3 && (v.back() == L'\\' || v.back() == L'/')) v.remove_suffix(1);
  return narrow(v);
}

std::string exe_dir() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    DWORD n = ::GetModuleFileNameW(nullptr, buf.data(), DWORD(buf.size()));
    if (n == 0) return {};
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(buf.size() * 2);
  }
  auto slash = buf.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return narrow(std::wstring_view(buf).substr(0, slash));
}

Status random_bytes(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size()) {
    const ULONG n = ULONG(std::min<std::size_t>(out.size() - done, 1u << 30));
    const NTSTATUS st = ::BCryptGenRandom(nullptr, out.data() + done, n, BCRYPT_USE_SYSTEM_PREFERRED_RNG);
    if (st < 0) return io_error(IoErrorKind::Os, "the system's random source failed");
    done += n;
  }
  return {};
}

// A write to a closed pipe fails with an error on Windows; nothing to set up.
void ignore_sigpipe() {}

// Windows always has its desktop for a window.
bool display_available() { return true; }

std::vector<std::string> process_arguments(int, char**) {
  const wchar_t* line = ::GetCommandLineW();
  if (!line) return {};
  const std::wstring_view w(line);
  auto parts = split_command_line(std::u16string_view(reinterpret_cast<const char16_t*>(w.data()), w.size()));
  std::vector<std::string> out;
  for (std::size_t i = 1; i < parts.size(); ++i) out.push_back(utf16_to_utf8(parts[i]));
  return out;
}

}  // namespace orvex::platform

#include "platform/wide_windows.h"

#include <bcrypt.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

#include "platform/command_line.h"
#include "platform/session.h"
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

namespace {

// A name of "NAME=value" entries matches without regard to letter case, as
// Windows' variable names do.
template <class Char>
bool entry_of(const Char* entry, std::basic_string_view<Char> name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    Char a = entry[i], b = name[i];
    if (a == 0) return false;
    if (a >= 'a' && a <= 'z') a = Char(a - 32);
    if (b >= 'a' && b <= 'z') b = Char(b - 32);
    if (a != b) return false;
  }
  return entry[name.size()] == '=';
}

// The C runtime keeps copies of the environment (narrow and wide) made from
// the system's block: the value's characters are overwritten where they lie.
template <class Char>
void wipe_runtime_copy(Char** table, std::basic_string_view<Char> name) {
  for (; table && *table; ++table) {
    if (!entry_of(*table, name)) continue;
    Char* value = *table + name.size() + 1;
    std::size_t n = 0;
    while (value[n]) ++n;
    ::SecureZeroMemory(value, n * sizeof(Char));
  }
}

}  // namespace

std::optional<std::string> env_take_secret(const std::string& name) {
  const std::wstring w = wide(name);
  ::SetLastError(0);
  const DWORD n = ::GetEnvironmentVariableW(w.c_str(), nullptr, 0);
  if (n == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  std::wstring buf(n + 1, L'\0');
  const DWORD got = n == 0 ? 0 : ::GetEnvironmentVariableW(w.c_str(), buf.data(), DWORD(buf.size()));
  if (got >= buf.size()) return std::nullopt;
  std::string value = narrow(std::wstring_view(buf.data(), got));

  wipe_runtime_copy(_environ, std::string_view(name));
  wipe_runtime_copy(_wenviron, std::wstring_view(w));
  // The system's block is changed in place: a value of the same length takes
  // the secret's place, and then the variable goes.
  std::wstring filler(got, L'0');
  (void)::SetEnvironmentVariableW(w.c_str(), filler.c_str());
  (void)::SetEnvironmentVariableW(w.c_str(), nullptr);
  (void)::_wputenv_s(w.c_str(), L"");
  ::SecureZeroMemory(buf.data(), buf.size() * sizeof(wchar_t));
  return value;
}

std::optional<std::string> user_locale_name() {
  wchar_t buf[LOCALE_NAME_MAX_LENGTH];  // 85 units with the ending zero
  const int n = ::GetUserDefaultLocaleName(buf, LOCALE_NAME_MAX_LENGTH);
  // The length counts the ending zero; 1 is an empty name.
  if (n <= 1) return std::nullopt;
  std::wstring name(buf, std::size_t(n - 1));
  // An unpaired surrogate becomes U+FFFD here: a locale name is text.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const wchar_t c = name[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < name.size() && name[i + 1] >= 0xDC00 && name[i + 1] <= 0xDFFF) {
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      name[i] = 0xFFFD;
    }
  }
  return narrow(name);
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
  // UTF-8 keeps the separators' bytes out of every other character.
  const std::string self = exe_path();
  const auto slash = self.find_last_of("\\/");
  if (slash == std::string::npos) return {};
  return self.substr(0, slash);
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

// Internal to the platform layer on Windows: UTF-8 paths and texts as the wide
// strings of the system's calls, system errors as IoErrors, handles kept in
// File's int, and file times.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "util/io_error.h"

namespace orvex::platform::detail {

// UTF-8 to the system's UTF-16 and back (see platform/command_line.h for lone surrogates).
std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view wide);

// A path for the system's calls: UTF-16, '/' turned into '\' (the '\\?\' form
// needs it, and the rest of the system accepts it).
std::wstring wide_path(const std::string& path);

// A Windows error code as an IoError: the kind it amounts to, the system's
// text and the code.
IoError windows_error(DWORD code);
inline IoError last_error() { return windows_error(::GetLastError()); }

// Kernel handles fit in 32 bits (64-bit Windows keeps them there for 32-bit
// programs), so File holds one in its int.
inline HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(fd)); }
inline int fd_of(HANDLE h) {
  return h == INVALID_HANDLE_VALUE || h == nullptr ? -1 : static_cast<int>(reinterpret_cast<std::intptr_t>(h));
}

// 100 ns units since 1601 and Unix nanoseconds / seconds.
constexpr std::int64_t FILETIME_UNIX_EPOCH = 116444736000000000LL;
inline std::int64_t filetime_value(const FILETIME& ft) {
  return static_cast<std::int64_t>((std::uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}
inline FILETIME filetime_of(std::int64_t value) {
  FILETIME ft;
  ft.dwLowDateTime = DWORD(std::uint64_t(value) & 0xFFFFFFFFu);
  ft.dwHighDateTime = DWORD(std::uint64_t(value) >> 32);
  return ft;
}
inline std::int64_t filetime_to_unix_secs(const FILETIME& ft) {
  const std::int64_t v = filetime_value(ft) - FILETIME_UNIX_EPOCH;
  return v >= 0 ? v / 10000000 : -((-v + 9999999) / 10000000);
}

}  // namespace orvex::platform::detail

namespace orvex::platform::detail {

// The console input mode a prompt changed (echo off), kept where the console
// control handler can put it back; and an event that is set when a cancel
// arrives, so that a waiting prompt wakes up.
void remember_console_mode(HANDLE input, DWORD mode);
void forget_console_mode();
HANDLE cancel_event();

}  // namespace orvex::platform::detail

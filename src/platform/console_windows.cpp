#include <string>

#include "platform/command_line.h"
#include "platform/console.h"
#include "platform/signals.h"
#include "platform/wide_windows.h"
#include "util/utf8.h"

namespace orvex::platform {
namespace {

bool is_console(HANDLE h) {
  DWORD mode;
  return h && h != INVALID_HANDLE_VALUE && ::GetConsoleMode(h, &mode);
}

HANDLE std_handle(DWORD which) { return ::GetStdHandle(which); }

// A console shows UTF-16; UTF-8 bytes written to it would show as the console's
// code page makes of them. Anything else (a pipe, a file) gets the bytes.
Status write_handle(HANDLE h, std::string_view text) {
  if (!h || h == INVALID_HANDLE_VALUE) return detail::windows_error(ERROR_INVALID_HANDLE);
  if (is_console(h)) {
    std::u16string w = utf8_to_utf16(text);
    std::size_t done = 0;
    while (done < w.size()) {
      DWORD put = 0;
      const DWORD n = DWORD(std::min<std::size_t>(w.size() - done, 8192));
      if (!::WriteConsoleW(h, w.data() + done, n, &put, nullptr)) return detail::last_error();
      if (put == 0) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
      done += put;
    }
    return {};
  }
  while (!text.empty()) {
    DWORD put = 0;
    const DWORD n = DWORD(std::min<std::size_t>(text.size(), 1u << 30));
    if (!::WriteFile(h, text.data(), n, &put, nullptr)) return detail::last_error();
    if (put == 0) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
    text.remove_prefix(put);
  }
  return {};
}

// One byte of a line from a pipe or file: 0 at the end.
Result<std::size_t> read_byte(HANDLE h, char& c) {
  if (cancel_signal_received()) return cancelled_io_error();
  DWORD got = 0;
  if (!::ReadFile(h, &c, 1, &got, nullptr)) {
    const DWORD e = ::GetLastError();
    if (e == ERROR_BROKEN_PIPE || e == ERROR_HANDLE_EOF) return std::size_t(0);
    return detail::windows_error(e);
  }
  return std::size_t(got);
}

// One UTF-16 unit typed at the console: 0 at the end of input (Ctrl+Z).
// A cancel during the wait ends it.
Result<std::size_t> read_console_unit(HANDLE h, char16_t& c) {
  for (;;) {
    if (cancel_signal_received()) return cancelled_io_error();
    wchar_t w = 0;
    DWORD got = 0;
    if (!::ReadConsoleW(h, &w, 1, &got, nullptr)) {
      const DWORD e = ::GetLastError();
      // Ctrl+C aborts the read; the control handler has set the flag by now.
      if (e == ERROR_OPERATION_ABORTED) {
        if (cancel_signal_received()) return cancelled_io_error();
        continue;
      }
      return detail::windows_error(e);
    }
    if (got == 0) {
      if (cancel_signal_received()) return cancelled_io_error();
      return std::size_t(0);
    }
    if (w == 0x1A) return std::size_t(0);  // Ctrl+Z
    c = char16_t(w);
    return std::size_t(1);
  }
}

// Reads bytes up to a line end and hands each one before it to put. False when the
// input ended before any byte.
template <class Put>
Result<bool> read_byte_line(HANDLE h, Put&& put) {
  bool any = false;
  for (;;) {
    char c;
    auto got = read_byte(h, c);
    if (!got) return std::move(got).error();
    if (*got == 0) return any;
    any = true;
    if (c == '\n') return true;
    put(c);
  }
}

// The same for a line typed at the console, in UTF-16 units (carriage returns left out).
template <class Put>
Result<bool> read_console_units(HANDLE h, Put&& put) {
  bool any = false;
  for (;;) {
    char16_t c = 0;
    auto got = read_console_unit(h, c);
    if (!got) return std::move(got).error();
    if (*got == 0) return any;
    any = true;
    if (c == u'\n') return true;
    if (c != u'\r') put(c);
  }
}

// Bytes up to a line end into out without ever growing a buffer.
Result<std::size_t> read_line_bytes(HANDLE h, std::span<char> out) {
  std::size_t len = 0;
  bool overflow = false;
  auto line = read_byte_line(h, [&](char c) {
    if (len < out.size()) out[len++] = c;
    else overflow = true;
  });
  if (!line) return std::move(line).error();
  if (!*line) return io_error(IoErrorKind::UnexpectedEof, "end of input");
  if (len > 0 && out[len - 1] == '\r') --len;
  if (overflow) return io_error(IoErrorKind::InvalidInput, "password is too long");
  return len;
}

// Appends the UTF-8 form of one code point at out[len] when it fits.
bool put_utf8(std::span<char> out, std::size_t& len, char32_t cp) {
  char b[4];
  const std::size_t n = encode_utf8(cp, b);
  const bool fits = len + n <= out.size();
  if (fits) {
    for (std::size_t i = 0; i < n; ++i) out[len + i] = b[i];
    len += n;
  }
  ::SecureZeroMemory(b, sizeof b);
  return fits;
}

// A line typed at the console, as UTF-8 into out (never grown).
Result<std::size_t> read_console_line(HANDLE h, std::span<char> out) {
  std::size_t len = 0;
  bool overflow = false;
  char16_t high = 0;
  auto line = read_console_units(h, [&](char16_t c) {
    char32_t cp = c;
    if (c >= 0xD800 && c <= 0xDBFF) {
      high = c;
      return;
    }
    if (c >= 0xDC00 && c <= 0xDFFF) {
      cp = high ? 0x10000 + ((char32_t(high) - 0xD800) << 10) + (char32_t(c) - 0xDC00) : 0xFFFD;
      high = 0;
    }
    if (!put_utf8(out, len, cp)) overflow = true;
  });
  if (!line) return std::move(line).error();
  if (!*line) return io_error(IoErrorKind::UnexpectedEof, "end of input");
  if (overflow) return io_error(IoErrorKind::InvalidInput, "password is too long");
  return len;
}

}  // namespace

bool stdin_is_terminal() { return is_console(std_handle(STD_INPUT_HANDLE)); }
bool stderr_is_terminal() { return is_console(std_handle(STD_ERROR_HANDLE)); }

Status write_stdout(std::string_view text) { return write_handle(std_handle(STD_OUTPUT_HANDLE), text); }
Status write_stderr(std::string_view text) { return write_handle(std_handle(STD_ERROR_HANDLE), text); }

Result<std::size_t> read_secret_line(std::string_view prompt, std::span<char> out) {
  ORVEX_TRY(write_stderr(prompt));
  HANDLE in = std_handle(STD_INPUT_HANDLE);
  if (!is_console(in)) return read_line_bytes(in, out);
  DWORD old_mode = 0;
  if (!::GetConsoleMode(in, &old_mode)) return detail::last_error();
  const DWORD quiet = (old_mode & ~DWORD(ENABLE_ECHO_INPUT)) | ENABLE_LINE_INPUT | ENABLE_PROCESSED_INPUT;
  // Echo comes back on every way out: here, and from the control handler on Ctrl+C.
  detail::remember_console_mode(in, old_mode);
  if (!::SetConsoleMode(in, quiet)) {
    detail::forget_console_mode();
    return detail::last_error();
  }
  auto got = read_console_line(in, out);
  ::SetConsoleMode(in, old_mode);
  detail::forget_console_mode();
  // The typed line end was not echoed either.
  (void)write_stderr("\n");
  return got;
}

Result<std::string> read_line() {
  HANDLE in = std_handle(STD_INPUT_HANDLE);
  if (is_console(in)) {
    std::u16string w;
    auto line = read_console_units(in, [&](char16_t c) { w.push_back(c); });
    if (!line) {
      if (line.error().cancelled) (void)write_stderr("\n");
      return std::move(line).error();
    }
    if (!*line) return io_error(IoErrorKind::UnexpectedEof, "end of input");
    return utf16_to_utf8(w);
  }
  std::string bytes;
  auto line = read_byte_line(in, [&](char c) { bytes.push_back(c); });
  if (!line) return std::move(line).error();
  if (!*line) return io_error(IoErrorKind::UnexpectedEof, "end of input");
  if (!bytes.empty() && bytes.back() == '\r') bytes.pop_back();
  return bytes;
}

}  // namespace orvex::platform

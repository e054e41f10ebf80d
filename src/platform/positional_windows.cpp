/*
 * Reads at an offset given in an OVERLAPPED and then restores the file position. Saving, reading
 * and restoring are separate calls, so no other thread may use the same handle's position in
 * between.
 */
#include "platform/positional.h"
#include "platform/wide_windows.h"

namespace orvex::platform {

using detail::handle_of;

Result<std::size_t> read_at(File& file, std::uint64_t offset, std::span<std::uint8_t> buf) {
  if (offset > std::uint64_t(INT64_MAX)) return std::size_t(0);
  HANDLE h = handle_of(file.native());
  // A read at an offset moves the file position on Windows: it is put back.
  LARGE_INTEGER zero{}, was{};
  // Moving by zero from the current place only reports the position.
  if (!::SetFilePointerEx(h, zero, &was, FILE_CURRENT)) return detail::last_error();
  OVERLAPPED at{};
  // The offset travels as two 32-bit halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
  at.Offset = DWORD(offset & 0xFFFFFFFFu);
  at.OffsetHigh = DWORD(offset >> 32);
  const DWORD want = buf.size() > 0x40000000 ? 0x40000000 : DWORD(buf.size());
  DWORD got = 0;
  const BOOL ok = ::ReadFile(h, buf.data(), want, &got, &at);
  // Saved before the position is restored, since that call can replace the thread's last error.
  const DWORD e = ::GetLastError();
  (void)::SetFilePointerEx(h, was, nullptr, FILE_BEGIN);
  if (!ok) {
    // Reading at or past the end is reported as an error here, but callers get a count of 0.
    if (e == ERROR_HANDLE_EOF) return std::size_t(0);
    return detail::windows_error(e);
  }
  return std::size_t(got);
}

Status seek_to(File& file, std::uint64_t offset) {
  if (offset > std::uint64_t(INT64_MAX)) return io_error(IoErrorKind::InvalidInput, "invalid seek to a negative or overflowing position");
  LARGE_INTEGER to;
  to.QuadPart = LONGLONG(offset);
  if (!::SetFilePointerEx(handle_of(file.native()), to, nullptr, FILE_BEGIN)) return detail::last_error();
  return {};
}

}  // namespace orvex::platform

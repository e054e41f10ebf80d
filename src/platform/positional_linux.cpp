/*
 * Reads with pread, which takes its own offset and so leaves alone the position that seek_to sets
 * with lseek. Both check the offset before casting it to the signed off_t.
 */
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "platform/positional.h"

namespace orvex::platform {

Result<std::size_t> read_at(File& file, std::uint64_t offset, std::span<std::uint8_t> buf) {
  if (offset > std::uint64_t(INT64_MAX)) return std::size_t(0);
  // One call may fill less than buf, so the caller must go by the returned count.
  std::size_t want = buf.size() > SSIZE_MAX ? SSIZE_MAX : buf.size();
  for (;;) {
    ssize_t n = ::pread(file.native(), buf.data(), want, off_t(offset));
    if (n >= 0) return std::size_t(n);
    if (errno != EINTR) return os_error(errno);
  }
}

Status seek_to(File& file, std::uint64_t offset) {
  if (offset > std::uint64_t(INT64_MAX)) return io_error(IoErrorKind::InvalidInput, "invalid seek to a negative or overflowing position");
  if (::lseek(file.native(), off_t(offset), SEEK_SET) < 0) return os_error(errno);
  return {};
}

}  // namespace orvex::platform

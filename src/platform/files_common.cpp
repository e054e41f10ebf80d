// The parts of files.h that only use the others: the same on every system.
#include "platform/files.h"

namespace orvex::platform {

namespace {

Result<std::vector<std::uint8_t>> read_all(File& file, std::uint64_t max_bytes) {
  auto size = file.size();
  if (!size) return std::move(size).error();
  if (*size > max_bytes) return io_error(IoErrorKind::InvalidData, "file is too large");
  std::vector<std::uint8_t> out;
  out.reserve(std::size_t(*size));
  std::uint8_t buf[65536];
  for (;;) {
    auto n = file.read(buf);
    if (!n) {
      if (n.error().kind == IoErrorKind::Interrupted) continue;
      return std::move(n).error();
    }
    if (*n == 0) break;
    // The file may grow while it is read; the cap holds all the same.
    if (out.size() + *n > max_bytes) return io_error(IoErrorKind::InvalidData, "file is too large");
    out.insert(out.end(), buf, buf + *n);
  }
  return out;
}

}  // namespace

Status File::write_all(std::span<const std::uint8_t> data) {
  while (!data.empty()) {
    auto n = write(data);
    if (!n) return std::move(n).error();
    if (*n == 0) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
    data = data.subspan(*n);
  }
  return {};
}

Result<std::vector<std::uint8_t>> read_file_contents(const std::string& path, std::uint64_t max_bytes) {
  auto file = open_read(path);
  if (!file) return std::move(file).error();
  return read_all(*file, max_bytes);
}

Result<std::vector<std::uint8_t>> read_regular_file_contents(const std::string& path, std::uint64_t max_bytes) {
  auto file = open_read_regular(path);
  if (!file) return std::move(file).error();
  return read_all(*file, max_bytes);
}

}  // namespace orvex::platform

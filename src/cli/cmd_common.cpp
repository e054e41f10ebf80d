#include "cli/cmd_common.h"

#include <array>

#include <fmt/format.h>

#include "platform/console.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex {

void print_out(std::string_view text) { (void)platform::write_stdout(text); }
void print_err(std::string_view text) { (void)platform::write_stderr(text); }

std::string shown_name(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size(); ++i) {
    auto b = static_cast<unsigned char>(name[i]);
    if (b < 0x20 || b == 0x7F) {
      out += fmt::format("\\x{:02X}", b);
    } else if (b == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(name[i + 1]) <= 0x9F) {
      // U+0080..U+009F, the C1 controls, are C2 80..C2 9F in UTF-8.
      out += fmt::format("\\x{:02X}", static_cast<unsigned char>(name[i + 1]));
      ++i;
    } else {
      out.push_back(char(b));
    }
  }
  return out;
}

CommandResult<std::uint32_t> read_stored_crc(ArchiveReader& reader) {
  std::array<std::uint8_t, 4> b{};
  auto st = archive_read_exact(reader, b);
  if (!st) return to_command_error(std::move(st).error(), "Reading archive");
  return load_le32(b.data());
}

Status CountingSink::write(ByteSpan data) {
  if (inner_) ORVEX_TRY(inner_->write(data));
  count_ += data.size();
  crc_ = crc32_update(crc_, data);
  return {};
}

std::optional<CommandError> decode_filtered_entry(ArchiveReader&, const EntryRecord&, CountingSink&) {
  // The content filters are not part of this build: say so rather than
  // produce bytes that are not the file's.
  return to_command_error(io_error(IoErrorKind::InvalidInput, "filtered entries are not supported by this build"),
                          "Reading media data");
}

}  // namespace orvex

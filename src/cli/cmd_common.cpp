#include "cli/cmd_common.h"

#include <array>

#include <fmt/format.h>

#include "cli/display_name.h"
#include "platform/console.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex {

void print_out(std::string_view text) { (void)platform::write_stdout(text); }
void print_err(std::string_view text) { (void)platform::write_stderr(text); }

std::string shown_name(std::string_view name) { return display_name(name); }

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

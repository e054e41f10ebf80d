#include "cli/cmd_common.h"

#include <array>

#include <fmt/format.h>

#include "cli/display_name.h"
#include "engine/engine_archive.h"
#include "media/media.h"
#include "recomp/recomp.h"
#include "platform/console.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex {

CommandResult<ArchiveReader> open_command_archive(const CommandOptions& options) {
  return open_archive_reader(options, &new_block_reader);
}

void print_out(std::string_view text) { (void)platform::write_stdout(text); }
void print_err(std::string_view text) { (void)platform::write_stderr(text); }

std::string shown_name(std::string_view name) { return display_name(name); }

std::optional<CommandError> skip_entry(ArchiveReader& reader, const EntryRecord& entry, MutableByteSpan work) {
  auto error = skip_entry_data(reader, entry, work);
  if (error && error->message == "CRC mismatch in '" + entry.name + "': archive is damaged.")
    error->message = fmt::format("CRC mismatch in '{}': archive is damaged.", shown_name(entry.name));
  return error;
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

std::optional<CommandError> decode_filtered_body(ArchiveReader& reader, const EntryRecord& entry, CountingSink& out,
                                                 EndCheckReport report) {
  FilterHeader header;
  header.filter_id = entry.filter->id;
  header.method = entry.filter->method;
  header.params = entry.filter->params;
  auto decoded = decode_filtered_entry(reader, header, entry.size, out, deflate_segment_decoder());
  if (!decoded) return to_command_error(std::move(decoded).error(), "Reading media data");
  std::string message;
  if (decoded->outcome == FilteredOutcome::ExtraData) message = extra_data_message(shown_name(entry.name));
  if (decoded->outcome == FilteredOutcome::WrongLength) message = wrong_length_message(shown_name(entry.name));
  if (message.empty()) return std::nullopt;
  if (report == EndCheckReport::UnderContext)
    return to_command_error(io_error(IoErrorKind::InvalidData, message), "Reading media data");
  return command_error(ErrorClass::Damaged, message);
}

}  // namespace orvex

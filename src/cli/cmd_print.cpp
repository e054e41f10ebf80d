// p: the selected files' bytes to standard output, back to back and unchanged.
// Nothing else goes to standard output, so the key-derivation notice of an
// encrypted archive is not printed there.
#include <algorithm>
#include <cstring>
#include <memory>

#include <fmt/format.h>

#include "archive/archive.h"
#include "cli/cmd_common.h"
#include "cli/commands.h"
#include "platform/files.h"
#include "util/crc32.h"
#include "util/name_match.h"

namespace orvex {

namespace {

constexpr std::size_t PRINT_BUFFER = 262144;
constexpr std::size_t STDOUT_BUFFER = 65536;

// Standard output with a buffer of its own, flushed when full and once at the
// end (also on failure: bytes already produced stay written).
class StdoutSink final : public ByteSink {
 public:
  StdoutSink() : file_(platform::stdout_file()), buf_(std::make_unique<std::uint8_t[]>(STDOUT_BUFFER)) {}
  ~StdoutSink() override { (void)flush(); }

  Status write(ByteSpan data) override {
    if (fill_ + data.size() > STDOUT_BUFFER) {
      ORVEX_TRY(flush());
      if (data.size() >= STDOUT_BUFFER) return file_.write_all(data);
    }
    std::memcpy(buf_.get() + fill_, data.data(), data.size());
    fill_ += data.size();
    return {};
  }
  Status finish() override { return flush(); }

  Status flush() {
    if (fill_ == 0) return {};
    std::size_t n = fill_;
    fill_ = 0;
    return file_.write_all(ByteSpan(buf_.get(), n));
  }

 private:
  platform::File file_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t fill_ = 0;
};

}  // namespace

CommandResult<int> run_print_command(const CommandOptions& options) {
  CommandOptions open_options = options;
  open_options.quiet = true;
  auto opened = open_command_archive(open_options);
  if (auto* e = std::get_if<CommandError>(&opened)) return *e;
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  auto buffer = std::make_unique<std::uint8_t[]>(PRINT_BUFFER);
  const MutableByteSpan buf(buffer.get(), PRINT_BUFFER);
  StdoutSink out;
  std::uint64_t printed = 0;

  for (;;) {
    RecordResult rec = read_entry_record(reader);
    if (auto* e = std::get_if<CommandError>(&rec)) return *e;
    if (std::holds_alternative<EndRecord>(rec)) break;
    const EntryRecord& entry = std::get<EntryRecord>(rec);
    if (entry.is_dir) continue;
    if (!entry_selected(entry.name, options.names, options.exclusions)) {
      if (auto e = skip_entry(reader, entry, buf)) return *e;
      continue;
    }

    std::uint32_t crc = 0;
    if (!entry.filter) {
      std::uint64_t remaining = entry.size;
      while (remaining > 0) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(remaining, PRINT_BUFFER));
        Result<std::size_t> got = reader.read(buf.first(want));
        if (!got) {
          if (got.error().kind == IoErrorKind::Interrupted) continue;
          return to_command_error(std::move(got).error(), "Reading archive");
        }
        if (*got == 0) return command_error(ErrorClass::Damaged, "Unexpected end of archive (file truncated?).");
        ByteSpan piece(buf.data(), *got);
        crc = crc32_update(crc, piece);
        if (auto st = out.write(piece); !st)
          return command_error(ErrorClass::Fatal, fmt::format("Write error: {}", st.error().text()));
        remaining -= *got;
      }
    } else {
      CountingSink sink(&out);
      if (auto e = decode_filtered_body(reader, entry, sink, EndCheckReport::Plain)) return *e;
      crc = sink.crc();
    }
    auto stored = read_stored_crc(reader);
    if (auto* e = std::get_if<CommandError>(&stored)) return *e;
    if (std::get<std::uint32_t>(stored) != crc)
      return command_error(ErrorClass::Damaged,
                           fmt::format("CRC mismatch in '{}': the archive is damaged.", shown_name(entry.name)));
    ++printed;
  }

  if (auto e = verify_archive_end(reader)) return *e;
  close_archive(std::move(reader));
  (void)out.flush();
  if (printed == 0) return command_error(ErrorClass::NothingMatched, "No files in the archive match the given names.");
  return 0;
}

}  // namespace orvex

// Reading chosen entries' bytes: one entry into memory for the viewer, or the
// selected files back to back into a sink (the console's print).
#include <algorithm>

#include <fmt/format.h>

#include "ops/job_archive.h"
#include "util/display_name.h"

namespace orvex {

namespace {

// Keeps the first limit bytes of what it is given; counts everything.
class BoundedSink final : public ByteSink {
 public:
  BoundedSink(std::vector<std::uint8_t>& bytes, std::uint64_t limit) : bytes_(bytes), limit_(limit) {}
  Status write(ByteSpan data) override {
    // bytes_ starts empty in read_entry and never grows past limit_, so the subtraction cannot
    // wrap. With a limit of 10 and 8 bytes held, a write of 5 keeps 2 and sets truncated_.
    const std::uint64_t room = limit_ - bytes_.size();
    if (data.size() > room) truncated_ = true;
    const std::size_t keep = std::size_t(std::min<std::uint64_t>(room, data.size()));
    bytes_.insert(bytes_.end(), data.begin(), data.begin() + std::ptrdiff_t(keep));
    // Success is returned for dropped bytes too: an error here would stop the decoding before the
    // CRC of the whole entry is known.
    return {};
  }
  Status finish() override { return {}; }
  bool truncated() const { return truncated_; }

 private:
  // Refers to the caller's vector, which must outlive the sink.
  std::vector<std::uint8_t>& bytes_;
  std::uint64_t limit_;
  bool truncated_ = false;
};

std::string damaged_crc_message(const EntryRecord& entry) {
  return fmt::format("CRC mismatch in '{}': the archive is damaged.", display_name(entry.name));
}

}  // namespace

// Walks the records until one file has the wanted name and, if given, the wanted position. That
// file is decoded and the walk stops there, so damage further on goes unnoticed.
CommandResult<ViewData> read_entry(const ViewRequest& request, const JobContext& context) {
  auto opened = start_archive_job(request.archive, context, JobPhase::Reading);
  if (auto* e = std::get_if<CommandError>(&opened)) return std::move(*e);
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  const std::string_view wanted = without_trailing_slashes(request.name);
  std::optional<ViewData> found;
  std::uint64_t position = 0;
  auto visit = [&](const EntryRecord& entry, EntryBody& body) -> CommandResult<VisitStep> {
    // Counted for every record, folders and other names included, before any test can return;
    // otherwise the numbers would drift from those of a listing.
    const std::uint64_t here = position++;
    if (entry.is_dir || without_trailing_slashes(entry.name) != wanted) return VisitStep::Next;
    if (request.position && here != *request.position) return VisitStep::Next;
    ViewData data;
    data.size = entry.size;
    BoundedSink sink(data.bytes, request.limit);
    auto check = body.decode(sink, DecodeWording{});
    if (auto* e = std::get_if<CommandError>(&check)) return std::move(*e);
    // found is set only after this check, so the bytes of a damaged entry are never returned.
    if (!std::get<BodyCheck>(check).matches()) return command_error(ErrorClass::Damaged, damaged_crc_message(entry));
    data.truncated = sink.truncated();
    found = std::move(data);
    return VisitStep::Stop;
  };
  // Goes by name alone, so with a position given it can also accept a namesake that visit then
  // passes over. The captured view points into request.name, which lives through the call.
  const FilteredBodyDecoder decoder = start_decoding_ahead(
      reader, context, [wanted](const EntryRecord& entry) { return without_trailing_slashes(entry.name) == wanted; });
  auto walked = visit_entries(reader, decoder, visit);
  if (auto* e = std::get_if<CommandError>(&walked)) return std::move(*e);
  close_archive(std::move(reader));
  // Also reached when the name exists but belongs to a folder, or to a file at another position
  // than the one asked for.
  if (!found)
    return command_error(ErrorClass::NothingMatched,
                         fmt::format("'{}' is not in the archive.", display_name(request.name)));
  return std::move(*found);
}

CommandResult<std::uint64_t> print_entries(const PrintRequest& request, ByteSink& out, const JobContext& context) {
  auto opened = start_archive_job(request.archive, context, JobPhase::Reading);
  if (auto* e = std::get_if<CommandError>(&opened)) return std::move(*e);
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  const DecodeWording wording{EndCheckReport::Plain, "Unexpected end of archive (file truncated?)."};
  std::uint64_t printed = 0;
  auto visit = [&](const EntryRecord& entry, EntryBody& body) -> CommandResult<VisitStep> {
    if (entry.is_dir || !request.selection.selects(entry.name)) return VisitStep::Next;
    auto check = body.decode(out, wording);
    if (auto* e = std::get_if<CommandError>(&check)) return std::move(*e);
    // The CRC is known only after the file's bytes went to out, so a mismatch ends the run with
    // them already handed over.
    if (!std::get<BodyCheck>(check).matches()) return command_error(ErrorClass::Damaged, damaged_crc_message(entry));
    ++printed;
    return VisitStep::Next;
  };
  const FilteredBodyDecoder decoder = start_decoding_ahead(
      reader, context, [&request](const EntryRecord& entry) { return request.selection.selects(entry.name); });
  auto walked = visit_entries(reader, decoder, visit);
  if (auto* e = std::get_if<CommandError>(&walked)) return std::move(*e);
  close_archive(std::move(reader));
  // The last bytes are still buffered: a failure to write them is the
  // command's failure, not a silent success.
  if (auto st = out.finish(); !st) return command_error(ErrorClass::Fatal, "Write error: " + st.error().text());
  // Comes after finish, so out is finished even when no file was selected.
  if (printed == 0) return command_error(ErrorClass::NothingMatched, "No files in the archive match the given names.");
  return printed;
}

}  // namespace orvex

// Listing: the archive is one solid stream, so a listing reads it whole and
// on the way checks the CRC of every plain file.
#include "ops/job_archive.h"
#include "util/display_name.h"

namespace orvex {

// Both numbers must match a row: 3 with 2 has a label, while 2 with 2 gives "?", so an unlisted
// pair is shown and does not stop the listing.
std::string filter_label(std::uint8_t filter_id, std::uint8_t method) {
  if (filter_id == 1 && method == 1) return "OAC";
  if (filter_id == 1 && method == 2) return "Shuffle";
  if (filter_id == 1 && method == 3) return "Shuf+Delta";
  if (filter_id == 2 && method == 1) return "MED";
  if (filter_id == 3 && method == 1) return "Deflate recompressed (1.2)";
  if (filter_id == 3 && method == 2) return "Deflate recompressed";
  return "?";
}

CommandResult<ArchiveListing> list_archive(const ListRequest& request, const JobContext& context) {
  ProgressState& progress = job_progress(context);
  auto opened = start_archive_job(request.archive, context, JobPhase::Reading);
  if (auto* e = std::get_if<CommandError>(&opened)) return std::move(*e);
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));

  ArchiveListing listing;
  // Read after start_archive_job, which begins the progress state and opens the archive.
  listing.archive_size = progress.bytes_total.load(std::memory_order_relaxed);
  listing.encrypted = reader.encrypted();
  listing.method = std::uint8_t(reader.method());
  if (request.on_open) request.on_open(listing.encrypted);

  // Zero stands for no block yet. One engine is added for each change seen at an entry, not for
  // each block: if the count goes from 2 to 5 between two entries, only the engine of the fifth is
  // added.
  std::uint32_t last_block = 0;
  auto visit = [&](const EntryRecord& entry, EntryBody& body) -> CommandResult<VisitStep> {
    if (auto where = block_position(reader); where && where->block_count != last_block) {
      last_block = where->block_count;
      listing.block_engines.push_back(where->engine);
    }
    ListedEntry listed_entry;
    if (!entry.is_dir) {
      // Comes before the selection test, so damage in an entry that was not selected also fails
      // the listing or gives a warning.
      auto check = body.scan();
      if (auto* e = std::get_if<CommandError>(&check)) return std::move(*e);
      const BodyCheck& c = std::get<BodyCheck>(check);
      listed_entry.crc = c.stored_crc;
      if (!c.matches()) {
        if (request.crc_mismatch_fails)
          return command_error(ErrorClass::Damaged,
                               "CRC mismatch in '" + display_name(entry.name) + "': the archive is damaged.");
        listed_entry.crc_mismatch = true;
        job_warning(context, "CRC mismatch for '" + display_name(entry.name) + "'");
      }
    }
    // Entries left out here add nothing to the folder, file and byte totals.
    if (!request.selection.selects(entry.name)) return VisitStep::Next;
    listed_entry.name = std::string(without_trailing_slashes(entry.name));
    // The label stays unset for an entry stored without a filter.
    if (entry.filter) listed_entry.filter_label = filter_label(entry.filter->filter_id, entry.filter->method);
    listed_entry.size = entry.size;
    listed_entry.mtime = entry.mtime;
    listed_entry.mode = entry.mode;
    listed_entry.is_folder = entry.is_dir;
    if (entry.is_dir) {
      ++listing.folders;
    } else {
      ++listing.files;
      listing.file_bytes += entry.size;
    }
    // Called before the entry is moved into the list, as the move would empty it. The callback
    // gets the stored name too, since the listed one has lost its trailing slashes. Without
    // keep_entries the totals are still counted.
    if (request.on_entry) request.on_entry(listed_entry, entry.name);
    if (request.keep_entries) listing.entries.push_back(std::move(listed_entry));
    return VisitStep::Next;
  };
  // The visitor asks the reader for its block position, so the reader is closed only after the
  // walk.
  auto walked = visit_entries(reader, job_filter_decoder(), visit);
  if (auto* e = std::get_if<CommandError>(&walked)) return std::move(*e);
  close_archive(std::move(reader));
  return listing;
}

}  // namespace orvex

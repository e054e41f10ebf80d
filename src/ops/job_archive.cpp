/*
 * Opens the archive for a reading job and supplies the decoder its entry walk uses for filtered
 * bodies. Each decoder ends in decode_filtered_body; they differ in how Deflate segments are
 * rebuilt: by a shared default decoder, on one thread, or ahead of the walk. In the last case a
 * scout parses the records first, and one shared rebuilds object links the scout, the
 * consumed-position callback and the returned decoder. A job opens its reader here, then may start
 * the read-ahead on it, then walks.
 */
#include "ops/job_archive.h"

#include <algorithm>

#include "engine/engine_archive.h"
#include "media/media.h"
#include "recomp/recomp.h"
#include "util/display_name.h"

namespace orvex {

CommandResult<ArchiveReader> start_archive_job(const std::string& path, const JobContext& context, JobPhase first) {
  context.progress->begin(first);
  ArchiveOpenParams params;
  params.path = path;
  params.password = context.password;
  // One thread: the blocks are decoded on the caller's thread as well.
  params.block_reader = context.threads == 1 ? &new_sequential_block_reader : &new_block_reader;
  params.progress = context.progress;
  return open_archive(params);
}

namespace {

// Needs entry.filter to be set, as it is dereferenced unchecked. A decoding error is returned as a
// failure, while a wrong amount of data still yields a body, with its byte count, its CRC and a
// message in end_damage.
Result<FilteredBody> decode_filtered_body(ByteSource& stream, const EntryRecord& entry, ByteSink& out,
                                          const DeflateSegmentDecoder& deflate) {
    auto decoded = decode_filtered_entry(stream, *entry.filter, entry.size, out, deflate);
    if (!decoded) return std::move(decoded).error();
    FilteredBody body;
    body.produced = decoded->produced;
    body.crc = decoded->crc;
    switch (decoded->outcome) {
      case FilteredOutcome::Ok: break;
      case FilteredOutcome::ExtraData: body.end_damage = extra_data_message(display_name(entry.name)); break;
      case FilteredOutcome::WrongLength: body.end_damage = wrong_length_message(display_name(entry.name)); break;
    }
    return body;
}

bool is_deflate_filter(const FilterHeader& filter) {
  return filter.filter_id == std::uint8_t(FilterId::Deflate) && filter.method == DEFLATE_FILTER_METHOD;
}

// The reading thread's pass over the entries: the same records the walk will
// read, the wanted Deflate entries' segment streams handed to the rebuilds.
// Any failure ends the pass; the walk meets it in its place.
void scout_entries(AheadSource& src, DeflateRebuildsAhead& rebuilds, const std::function<bool(const EntryRecord&)>& wanted) {
  std::vector<std::uint8_t> scratch(65536);
  for (;;) {
    RecordResult rec = read_entry_record(src);
    auto* entry = std::get_if<EntryRecord>(&rec);
    if (!entry) return;
    // A folder record has no content and no CRC after it, so the next record follows directly.
    if (entry->is_dir) continue;
    if (!entry->filter) {
      // Plain content is read only to get past it: a size of 150000 takes pieces of 65536, 65536
      // and 18928 bytes.
      for (std::uint64_t left = entry->size; left > 0;) {
        const std::size_t piece = std::size_t(std::min<std::uint64_t>(left, scratch.size()));
        if (!read_exact(src, MutableByteSpan(scratch.data(), piece))) return;
        left -= piece;
      }
    } else {
      ChunkReader chunks(src);
      if (is_deflate_filter(*entry->filter) && wanted(*entry)) rebuilds.scout(chunks, src);
      // Runs for scouted and unscouted entries alike, so the stream stands at the CRC whatever the
      // scout left unread.
      if (!chunks.skip_rest()) return;
    }
    // Read to reach the next record, not compared here.
    std::uint8_t crc[4];
    if (!read_exact(src, crc)) return;
  }
}

}  // namespace

const FilteredBodyDecoder& job_filter_decoder() {
  // Built once, on first use, so the returned reference stays valid; the inner static waits until
  // a filtered entry is decoded.
  static const FilteredBodyDecoder DECODER = [](ByteSource& stream, const EntryRecord& entry,
                                                ByteSink& out) -> Result<FilteredBody> {
    static const DeflateSegmentDecoder DEFLATE = deflate_segment_decoder();
    return decode_filtered_body(stream, entry, out, DEFLATE);
  };
  return DECODER;
}

FilteredBodyDecoder start_decoding_ahead(ArchiveReader& reader, const JobContext& context,
                                         std::function<bool(const EntryRecord&)> wanted) {
  if (context.threads == 1) {
    return [](ByteSource& stream, const EntryRecord& entry, ByteSink& out) {
      static const DeflateSegmentDecoder ONE_THREAD = deflate_segment_decoder(1);
      return decode_filtered_body(stream, entry, out, ONE_THREAD);
    };
  }
  ProgressState* progress = context.progress;
  // The limit is applied in 64 bits before the cast, so a huge count cannot wrap: 1000 becomes
  // 256.
  const unsigned threads = unsigned(std::min<std::uint64_t>(context.threads, 256));
  auto rebuilds = std::make_shared<DeflateRebuildsAhead>(threads, [progress] { return progress->cancelled(); });
  ReadAheadOptions options;
  options.budget = DeflateRebuildsAhead::memory_budget();
  // The callbacks hold raw pointers and own nothing; the shared pointer goes to the reader beside
  // them and into the returned decoder.
  options.scout = [rebuilds = rebuilds.get(), wanted = std::move(wanted)](AheadSource& src) {
    scout_entries(src, *rebuilds, wanted);
  };
  options.on_consumed = [rebuilds = rebuilds.get()](std::uint64_t position) { rebuilds->consumed(position); };
  DeflateSegmentDecoder deflate = rebuilds->decoder();
  reader.start_read_ahead(std::move(options), rebuilds);
  return [deflate, rebuilds](ByteSource& stream, const EntryRecord& entry, ByteSink& out) {
    return decode_filtered_body(stream, entry, out, deflate);
  };
}

void job_warning(const JobContext& context, const std::string& text) {
  if (context.warn) context.warn(text);
}

std::optional<BlockPosition> block_position(ArchiveReader& reader) {
  BlockReader* blocks = block_reader_of(reader);
  if (!blocks) return std::nullopt;
  auto spec = blocks->spec();
  if (!spec) return std::nullopt;
  return BlockPosition{blocks->block_count(), *spec};
}

}  // namespace orvex

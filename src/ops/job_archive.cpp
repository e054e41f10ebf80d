#include "ops/job_archive.h"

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
  params.block_reader = &new_block_reader;
  params.progress = context.progress;
  return open_archive(params);
}

const FilteredBodyDecoder& job_filter_decoder() {
  static const FilteredBodyDecoder DECODER = [](ByteSource& stream, const EntryRecord& entry,
                                                ByteSink& out) -> Result<FilteredBody> {
    static const DeflateSegmentDecoder DEFLATE = deflate_segment_decoder();
    auto decoded = decode_filtered_entry(stream, *entry.filter, entry.size, out, DEFLATE);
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
  };
  return DECODER;
}

void job_warning(const JobContext& context, const std::string& text) {
  if (context.warn) context.warn(text);
}

std::optional<BlockPosition> block_position(ArchiveReader& reader) {
  BlockReader* blocks = block_reader_of(reader);
  if (!blocks) return std::nullopt;
  auto spec = blocks->spec();
  if (!spec) return std::nullopt;
  return BlockPosition{blocks->block_count(), describe_engine(*spec)};
}

}  // namespace orvex

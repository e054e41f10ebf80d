// Inside the operations: opening the job's archive with every decoder this
// build has, the filter decoder for the entry walk, warnings, and the block
// notes of a listing.
#pragma once

#include <functional>
#include <string>

#include "archive/entries.h"
#include "archive/reader.h"
#include "ops/ops.h"

namespace orvex {

// How every reading operation starts: the job's progress begun in its first
// phase, then open_archive with the block engine's reader, the job's
// progress and its password provider.
CommandResult<ArchiveReader> start_archive_job(const std::string& path, const JobContext& context, JobPhase first);

// The content filters' decoder of filtered entries (media filters and the
// Deflate rebuild).
const FilteredBodyDecoder& job_filter_decoder();

// For an operation that decodes the entries wanted chooses: the reader
// decodes ahead on a thread of its own, where the Deflate streams of the
// wanted entries are rebuilt on workers before the walk reaches them; the
// walk's filter decoder (returned, valid while the reader lives) takes those
// rebuilds. wanted runs on the reading thread. Outcomes are those of
// job_filter_decoder without the read-ahead. With the job's threads at 1
// nothing is read ahead and every stream is rebuilt on the caller's thread.
FilteredBodyDecoder start_decoding_ahead(ArchiveReader& reader, const JobContext& context,
                                         std::function<bool(const EntryRecord&)> wanted);

// Hands a warning to the job's sink, if any.
void job_warning(const JobContext& context, const std::string& text);

// The job's progress state.
inline ProgressState& job_progress(const JobContext& context) { return *context.progress; }

// The engine of the block the reader is in and the count of blocks started,
// for block-engine archives; nullopt otherwise or before the first block.
struct BlockPosition {
  std::uint32_t block_count = 0;
  EngineSpec engine;
};
std::optional<BlockPosition> block_position(ArchiveReader& reader);

}  // namespace orvex

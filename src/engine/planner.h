// The block planner of the block engine (method 2): decides the order in which
// the scanned entries are written and where blocks start. Files are classified
// as text or binary from their first 16 KiB on up to 16 threads; the binary
// group becomes one LZMA2 block, the text group one PPMd or LZMA2 block,
// whichever compresses a sample of the group smaller. Inside a group the
// entries are sorted so that files of one type lie together.
//
// Threads: classification threads are started and joined inside plan_blocks;
// each writes only its own slice; all read the job's cancel flag and add to
// its entries_done. Everything else runs on the calling thread.
// Errors: a cancel or a failed block line fails a plan; unreadable files
// simply become binary.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <span>
#include <vector>

#include "archive/errors.h"
#include "engine/engine.h"
#include "platform/files.h"
#include "util/scan_entry.h"

namespace orvex {

// One step of the add command's writing plan: write entries[index]; when block
// is present, start_block with it first.
struct PlanStep {
  std::uint64_t index = 0;
  std::optional<EngineSpec> block;
  friend bool operator==(const PlanStep&, const PlanStep&) = default;
};

struct BlockClass {
  bool is_text = false;
  std::uint64_t size = 0;  // size estimate; 0 for folders and unopenable files
  friend bool operator==(const BlockClass&, const BlockClass&) = default;
};

// Whether an open file (positioned anywhere; it is read with its own offsets or
// rewound by the probe) holds media that a content filter handles. Called from
// the classification threads, each with its own file. Without a probe every
// file counts as not media.
using MediaProbe = std::function<bool(platform::File& file, std::uint64_t size)>;

// Receives one line per block ("Binary block: ...", "Text block:   ...",
// with its line end); a failure ends the plan.
using BlockLineSink = std::function<Status(const std::string& line)>;

// Plans the entries (at least one) for the block engine, handing one line
// per block to lines (none: no lines). Fails with Fatal "Cancelled." or,
// when a line cannot be written, Fatal "Write error: {}".
CommandResult<std::vector<PlanStep>> plan_blocks(const std::vector<ScanEntry>& entries, const BlockLineSink& lines,
                                                 bool recompression, std::uint64_t threads,
                                                 const MediaProbe& media_probe = {},
                                                 ProgressState& progress = PROGRESS);

// Methods 0 and 1: one step per entry in scan order, none starting a block.
std::vector<PlanStep> plan_single_block(std::size_t count);

// The pieces of plan_blocks, exposed for tests and for callers that plan alike.
struct ClassifySlices {
  std::size_t threads = 1;  // threads actually started
  std::size_t slice = 0;    // entries per thread (the last may have fewer)
};
ClassifySlices classification_slices(std::size_t count, std::uint64_t threads);

// Classifies the first bytes of a file that is not a folder; size is its size.
BlockClass classify_prefix(ByteSpan prefix, std::uint64_t size, bool recompression);

void classify_files_worker(std::span<const ScanEntry> entries, std::span<BlockClass> classes,
                           bool recompression, const MediaProbe& media_probe, ProgressState& progress = PROGRESS);

// Sorts a group of entry positions: folders first, then extension, lower-case
// file name, stored name and position.
void sort_block_group(std::vector<std::size_t>& group, const std::vector<ScanEntry>& entries);

// LZMA2 dictionary for a group of total bytes: a power of two, 1 MiB to 128 MiB.
std::uint32_t lzma2_dictionary_for(std::uint64_t total);
// PPMd model memory for a text group of total bytes: 16, 32, 64, 128 or 192 MiB.
std::uint32_t ppmd_memory_for(std::uint64_t total);

// The text group's sample: four walks from the quarters of the sorted group,
// each adding up to 1 MiB; at most 4 MiB.
std::vector<std::uint8_t> sample_text_group(const std::vector<std::size_t>& group,
                                            const std::vector<ScanEntry>& entries);

// The text block's spec from the two trial results: LZMA2 only when it is
// strictly smaller; PPMd on a tie or when either trial failed.
EngineSpec pick_text_spec(const EngineSpec& ppmd_spec, const Result<std::uint64_t>& ppmd_size,
                          const EngineSpec& lzma_spec, const Result<std::uint64_t>& lzma_size);

}  // namespace orvex

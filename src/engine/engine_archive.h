// The block engine inside an archive: reaching the EngineWriter of a writer
// chain and the BlockReader of an opened archive, and the block mirror with
// which a rewriting command (delete) keeps the old archive's block layout.
//
// Writers of method 2 set ArchiveWriteParams::engine_writer = new_engine_writer;
// every reader passes new_block_reader to open_archive.
// The add command: for each PlanStep with a block,
//   engine_writer_of(writer.sink())->start_block(*step.block, threads)
// (a failure: to_command_error(error, "Cannot start compressor")).
// The delete command: one BlockMirror; before writing each kept entry's record
// call before_kept_entry, and before the end record call before_end.
#pragma once

#include <cstdint>

#include "archive/reader.h"
#include "archive/writer_chain.h"
#include "engine/engine.h"

namespace orvex {

// The factories the archive library takes for method 2.
std::unique_ptr<ByteSink> new_engine_writer(std::unique_ptr<ByteSink> crypt_sink);
std::unique_ptr<ByteSource> new_block_reader(std::unique_ptr<ByteSource> source);
// A block reader that decodes on the caller's thread (no decode-ahead).
std::unique_ptr<ByteSource> new_sequential_block_reader(std::unique_ptr<ByteSource> source);

// The engine writer at the top of a method-2 chain; null for other methods.
EngineWriter* engine_writer_of(CompressSink& sink);
// The block reader of a method-2 archive; null for other methods.
BlockReader* block_reader_of(ArchiveReader& reader);

// The block a rewrite starts when the old archive gives no spec, and the one
// that holds the end record when no block was started at all.
inline const EngineSpec MIRROR_DEFAULT_SPEC = EngineSpec::lzma2(1048576, 3, 0, 2);

class BlockMirror {
 public:
  // After the kept entry's record was read and before it is written: when the
  // old archive has entered a block since the last start, start an equal block
  // (an old Zstandard block is read as level 19) with threads workers.
  Status before_kept_entry(const BlockReader& reader, EngineWriter& writer, std::uint64_t threads);
  // Before the end record: the default block on one thread when none was started.
  Status before_end(EngineWriter& writer);
  bool started() const { return started_; }

 private:
  std::uint32_t last_block_ = 0;
  bool started_ = false;
};

}  // namespace orvex

/*
 * Puts the block engine's layers on top of a given sink or source and finds them again in an open
 * chain, where the method is tested before the cast. BlockMirror compares block counts to repeat
 * the old archive's block boundaries.
 */
#include "engine/engine_archive.h"

namespace orvex {

std::unique_ptr<ByteSink> new_engine_writer(std::unique_ptr<ByteSink> crypt_sink) {
  return std::make_unique<EngineWriter>(std::move(crypt_sink));
}

std::unique_ptr<ByteSource> new_block_reader(std::unique_ptr<ByteSource> source) {
  return std::make_unique<BlockReader>(std::move(source));
}

std::unique_ptr<ByteSource> new_sequential_block_reader(std::unique_ptr<ByteSource> source) {
  return std::make_unique<BlockReader>(std::move(source), BlockReader::ReadMode::Sequential);
}

EngineWriter* engine_writer_of(CompressSink& sink) {
  if (sink.method() != CompressionMethod::Engine) return nullptr;
  return dynamic_cast<EngineWriter*>(&sink.layer());
}

BlockReader* block_reader_of(ArchiveReader& reader) {
  if (reader.method() != CompressionMethod::Engine) return nullptr;
  return dynamic_cast<BlockReader*>(&reader.decoder());
}

Status BlockMirror::before_kept_entry(const BlockReader& reader, EngineWriter& writer, std::uint64_t threads) {
  // Counting from 0 makes the first kept entry start a block. With kept entries in old blocks 1, 1
  // and 3, blocks start at the first and third; block 2, left without entries, is not copied.
  if (reader.block_count() == last_block_) return {};
  ORVEX_TRY(writer.start_block(reader.spec().value_or(MIRROR_DEFAULT_SPEC), threads));
  last_block_ = reader.block_count();
  started_ = true;
  return {};
}

Status BlockMirror::before_end(EngineWriter& writer) {
  if (started_) return {};
  ORVEX_TRY(writer.start_block(MIRROR_DEFAULT_SPEC, 1));
  started_ = true;
  return {};
}

}  // namespace orvex

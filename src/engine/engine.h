// The block engine (compression method 2): the entry stream is cut into blocks
// at entry boundaries, each compressed on its own by Zstandard, LZMA2 or PPMd.
//
// Block stream (frozen: archives depend on it; integers little-endian):
//   block stream = block* end-tag(0x00)
//   block        = header, frames, zero frame (u32 0)
//   frame        = u32 length L (1..1048576 accepted, the writer uses 262144), L bytes
//   header       = tag (kind + 1), then: Zstandard nothing; LZMA2 u32 dictionary,
//                  lc, lp, pb; PPMd order, u32 memory, reserved 0.
//
// Ownership: EngineWriter owns the sink below it (the plain or encrypting file
// layer); BlockReader owns the source below it. Neither is shared between threads;
// the writer may compress blocks on worker threads of its own (see EngineWriter).
// Errors travel as IoError values with the texts readers and users see.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "util/io_error.h"
#include "util/stream.h"

namespace orvex {

enum class EngineKind : std::uint8_t { Zstd = 0, Lzma2 = 1, Ppmd = 2 };

inline constexpr std::size_t ENGINE_FRAME_SIZE = 262144;
inline constexpr std::uint32_t ENGINE_FRAME_LIMIT = 1048576;
inline constexpr std::uint8_t ENGINE_END_TAG = 0x00;
// Level recorded for Zstandard blocks, whose headers carry no level.
inline constexpr int ENGINE_ZSTD_READ_LEVEL = 19;

// The codec of one block, packed in one 64-bit word: kind, lc (or PPMd order),
// lp, pb, and the value (Zstandard level, LZMA2 dictionary bytes or PPMd memory).
struct EngineSpec {
  EngineKind kind = EngineKind::Zstd;
  std::uint8_t lc_order = 0;
  std::uint8_t lp = 0;
  std::uint8_t pb = 0;
  std::uint32_t value = 0;

  static EngineSpec zstd(int level) { return {EngineKind::Zstd, 0, 0, 0, std::uint32_t(level)}; }
  static EngineSpec lzma2(std::uint32_t dict, std::uint8_t lc, std::uint8_t lp, std::uint8_t pb) {
    return {EngineKind::Lzma2, lc, lp, pb, dict};
  }
  static EngineSpec ppmd(std::uint8_t order, std::uint32_t memory) {
    return {EngineKind::Ppmd, order, 0, 0, memory};
  }

  int level() const { return std::int32_t(value); }
  std::uint32_t dictionary() const { return value; }
  std::uint32_t memory() const { return value; }
  std::uint8_t order() const { return lc_order; }
  std::uint8_t lc() const { return lc_order; }

  // The word: kind in the low byte, then lc/order, lp, pb, value in the high half.
  std::uint64_t packed() const;
  static EngineSpec unpack(std::uint64_t word);

  friend bool operator==(const EngineSpec&, const EngineSpec&) = default;
};
static_assert(sizeof(EngineSpec) == 8);

// "zstd {}", "LZMA2, {} MiB dictionary", "PPMd order {}, {} MiB".
std::string describe_engine(const EngineSpec& spec);

// The 1, 8 or 7 header bytes of a block with this spec.
std::vector<std::uint8_t> block_header_bytes(const EngineSpec& spec);

// Cuts a codec's output into frames of ENGINE_FRAME_SIZE bytes. write() is
// frame_write_all; end_block() writes the short last frame (if any) and the zero
// frame. finish() is not a block end: it finishes the sink below.
class FrameWriter final : public ByteSink {
 public:
  explicit FrameWriter(std::unique_ptr<ByteSink> sink);
  Status write(ByteSpan data) override;
  Status finish() override;
  Status end_block();
  std::unique_ptr<ByteSink> take_sink() { return std::move(sink_); }

 private:
  std::unique_ptr<ByteSink> sink_;
  std::vector<std::uint8_t> buffer_;
};

class BlockEncoder;
namespace engine_detail {
class BlockPipeline;
}

// The writer side. write() feeds the open block's encoder ("no block started"
// without one). finish() ends the open block, writes the end tag and finishes
// the sink below. After any failure the writer has lost its sink and may only
// be dropped.
//
// A block started with threads >= 2 compresses on a worker thread of its own
// while the caller goes on to the next block (at most two at once); outputs
// are written in block order, so the bytes are those of a sequential run. A
// worker's failure is returned by a later call (write, start_block, finish).
class EngineWriter final : public ByteSink {
 public:
  explicit EngineWriter(std::unique_ptr<ByteSink> sink);
  ~EngineWriter() override;

  // Finishes the open block, writes the new block's header and opens its
  // encoder. threads: Zstandard's worker count (at least one, so the bytes do
  // not depend on it); 2 or more lets the block compress beside the next.
  Status start_block(const EngineSpec& spec, std::uint64_t threads);
  // Tested while blocks compress, on the workers too, also while the last one
  // finishes: once true, the writer's calls fail as cancelled. Set it before
  // the first block.
  void set_cancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  // Called with counts of bytes given to write() as the block codecs really
  // compress them (BlockEncoder::set_consumed), from the thread that
  // compresses: the caller's, or a block's worker (two may call at once).
  // The counts add up to every byte written once finish() has returned.
  // Set it before the first block.
  void set_consumed(std::function<void(std::uint64_t)> consumed) { consumed_ = std::move(consumed); }
  // Ends the open block (codec end, last frame, zero frame); no-op without one.
  Status finish_block();

  Status write(ByteSpan data) override;
  Status finish() override;

  bool block_open() const;
  bool has_sink() const { return sink_ != nullptr || encoder_ != nullptr; }
  // Hands the sink below back (idle writer only); for callers that write the
  // end tag and finish the layers themselves.
  std::unique_ptr<ByteSink> take_sink();

 private:
  Status finish_sequential_block();
  Status drain_pipeline();

  std::unique_ptr<ByteSink> sink_;
  std::function<bool()> cancelled_;
  std::function<void(std::uint64_t)> consumed_;
  std::unique_ptr<BlockEncoder> encoder_;
  // Declared after sink_, so that its workers are joined before the sink goes.
  std::unique_ptr<engine_detail::BlockPipeline> pipeline_;
};

// The size that sample takes as the only block of a method-2 stream: header,
// frames, zero frame and end tag. Runs the real encoder over a byte counter.
Result<std::uint64_t> trial_compress(ByteSpan sample, const EngineSpec& spec);

// Reads one block's frames. read() returns 0 at the block's zero frame.
class FrameReader final : public ByteSource {
 public:
  explicit FrameReader(std::unique_ptr<ByteSource> source);
  Result<std::size_t> read(MutableByteSpan buf) override;
  bool ended() const { return ended_; }
  std::unique_ptr<ByteSource> take_source() { return std::move(source_); }

 private:
  std::unique_ptr<ByteSource> source_;
  std::uint32_t left_ = 0;
  bool ended_ = false;
};

class BlockDecoder;
namespace engine_detail {
class BlockPrefetcher;
}

// The reader side: the decompressed entry stream of a method-2 archive. The
// spec of the current block and the number of blocks started let a rewriting
// command start an equal block in the archive it writes.
//
// DecodeAhead (the default) reads the compressed stream on a thread of its own
// and decodes up to two blocks at once on further threads, each ahead of the
// caller by a bounded amount; what read() returns, errors included, is what
// the Sequential mode returns on the calling thread.
class BlockReader final : public ByteSource {
 public:
  enum class ReadMode : std::uint8_t { Sequential, DecodeAhead };
  explicit BlockReader(std::unique_ptr<ByteSource> source, ReadMode mode = ReadMode::DecodeAhead);
  ~BlockReader() override;

  // read_block_stream: 0 only at the end tag (and forever after) or for an empty buf.
  Result<std::size_t> read(MutableByteSpan buf) override;

  // The engine of the block being read (kept after its end); none before the first header.
  std::optional<EngineSpec> spec() const { return spec_; }
  std::uint32_t block_count() const { return block_count_; }
  bool finished() const { return finished_; }

 private:
  Status open_block();
  Status close_block();

  std::unique_ptr<ByteSource> source_;
  std::unique_ptr<BlockDecoder> decoder_;
  std::unique_ptr<engine_detail::BlockPrefetcher> prefetch_;
  std::optional<EngineSpec> spec_;
  std::uint32_t block_count_ = 0;
  bool finished_ = false;
};

}  // namespace orvex

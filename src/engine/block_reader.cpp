/*
 * Reads a sequence of compressed blocks as one stream of bytes, checking each header's parameters
 * before a decoder is opened. In sequential mode the source is handed around: open_block moves it
 * from source_ through a FrameReader into the decoder, and close_block puts it back for the next
 * header. A failure on that way leaves source_ empty, which is how later reads know the reader is
 * broken. With a prefetcher, the source goes to its thread on the first read, and the same header,
 * open and close functions run there.
 */
#include <vector>

#include "engine/block_codec.h"
#include "engine/block_prefetch.h"
#include "engine/ppmd.h"
#include "util/bytes.h"
#include "util/fault.h"

namespace orvex {

namespace engine_detail {

namespace {
constexpr std::uint32_t LZMA2_DICT_MIN = 4096;
constexpr std::uint32_t LZMA2_DICT_MAX = 3u << 29;  // 1.5 GiB
constexpr std::size_t DRAIN_PIECE = 8192;
}  // namespace

IoError bad_state_error() { return io_error(IoErrorKind::InvalidData, "block reader in a bad state"); }

Result<std::optional<EngineSpec>> read_block_header(ByteSource& source) {
  std::uint8_t tag = 0;
  ORVEX_TRY(read_exact(source, MutableByteSpan(&tag, 1)));
  if (tag == ENGINE_END_TAG) return std::optional<EngineSpec>();
  // The block stores no level, so the spec gets a fixed one that says nothing of how the block was
  // written.
  if (tag == 0x01) return std::optional<EngineSpec>(EngineSpec::zstd(ENGINE_ZSTD_READ_LEVEL));
  if (tag == 0x02) {
    // Four little-endian dictionary bytes, then lc, lp and pb: 00 00 80 00 03 00 02 gives 8 MiB,
    // lc 3, lp 0 and pb 2.
    std::uint8_t p[7];
    ORVEX_TRY(read_exact(source, MutableByteSpan(p, 7)));
    std::uint32_t dict = load_le32(p);
    std::uint8_t lc = p[4], lp = p[5], pb = p[6];
    // lc and lp share one limit, as in liblzma: lc 3 with lp 1 passes, while lc 3 with lp 2 makes
    // 5 and is refused.
    if (pb > 4 || lc > 4 || dict < LZMA2_DICT_MIN || dict > LZMA2_DICT_MAX || lp > 4 || lc + lp > 4) {
      return io_error(IoErrorKind::InvalidData, "invalid LZMA2 parameters (damaged archive)");
    }
    return std::optional<EngineSpec>(EngineSpec::lzma2(dict, lc, lp, pb));
  }
  if (tag == 0x03) {
    std::uint8_t p[6];
    ORVEX_TRY(read_exact(source, MutableByteSpan(p, 6)));
    std::uint8_t order = p[0];
    std::uint32_t memory = load_le32(p + 1);
    if (order < ppmd::MIN_ORDER || order > ppmd::MAX_ORDER || memory < ppmd::MIN_MEMORY ||
        memory > ppmd::MAX_MEMORY || p[5] != 0) {
      return io_error(IoErrorKind::InvalidData, "invalid PPMd parameters (damaged archive)");
    }
    return std::optional<EngineSpec>(EngineSpec::ppmd(order, memory));
  }
  return io_error(IoErrorKind::InvalidData, "unknown compression engine (archive made by a newer orvex?)");
}

Result<std::unique_ptr<BlockDecoder>> open_block_decoder(const EngineSpec& spec, std::unique_ptr<FrameReader> frames) {
  switch (spec.kind) {
    case EngineKind::Zstd: return open_zstd_decoder(std::move(frames));
    case EngineKind::Lzma2: return open_lzma2_decoder(spec, std::move(frames));
    case EngineKind::Ppmd: break;
  }
  return open_ppmd_decoder(spec, std::move(frames));
}

Result<std::unique_ptr<FrameReader>> close_block_decoder(std::unique_ptr<BlockDecoder> dec) {
  // Input the decoder already fetched but did not use counts as data after the end.
  std::uint64_t extra = dec->unused_input();
  std::unique_ptr<FrameReader> frames = dec->take_frames();
  dec.reset();
  std::vector<std::uint8_t> piece(DRAIN_PIECE);
  // Reading on to the end of the frames also leaves the source where the next header starts. With
  // 3 bytes unused in the decoder and 10 more in the frames, extra is 13 and the block is refused.
  for (;;) {
    auto got = frames->read(piece);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    extra += *got;
  }
  if (extra > 0) {
    return io_error(IoErrorKind::InvalidData, "unexpected data after the end of a compressed block");
  }
  return frames;
}

}  // namespace engine_detail

BlockReader::BlockReader(std::unique_ptr<ByteSource> source, ReadMode mode) : source_(std::move(source)) {
  if (mode == ReadMode::DecodeAhead) prefetch_ = std::make_unique<engine_detail::BlockPrefetcher>();
}
BlockReader::~BlockReader() = default;

Status BlockReader::open_block() {
  if (!source_) return engine_detail::bad_state_error();
  // From here on a failure loses the source: the reader is broken for good.
  std::unique_ptr<ByteSource> source = std::move(source_);
  auto header = engine_detail::read_block_header(*source);
  if (!header) return std::move(header).error();
  if (!*header) {
    finished_ = true;
    source_ = std::move(source);
    return {};
  }
  const EngineSpec spec = **header;
  auto dec = engine_detail::open_block_decoder(spec, std::make_unique<FrameReader>(std::move(source)));
  if (!dec) return std::move(dec).error();
  decoder_ = std::move(*dec);
  spec_ = spec;
  block_count_ += 1;
  return {};
}

// decoder_ is empty afterwards in either case. On failure source_ stays empty too, so the next
// read gets the bad-state error from open_block.
Status BlockReader::close_block() {
  auto frames = engine_detail::close_block_decoder(std::move(decoder_));
  if (!frames) return std::move(frames).error();
  source_ = (*frames)->take_source();
  return {};
}

Result<std::size_t> BlockReader::read(MutableByteSpan buf) {
  if (buf.empty() || finished_) return std::size_t(0);
  if (prefetch_) {
    // source_ is set only until the first non-empty read, so the thread is started once.
    if (source_) prefetch_->start(std::move(source_));
    auto got = prefetch_->read(buf, spec_, block_count_);
    if (got && *got == 0) finished_ = true;
    return got;
  }
  for (;;) {
    if (!decoder_) {
      ORVEX_TRY(open_block());
      if (finished_) return std::size_t(0);
    }
    auto got = decoder_->read(buf);
    if (!got) return std::move(got).error();
    // A block that decodes to nothing is closed and the loop goes on to the next, so a zero is
    // returned only for an empty buffer or at the end tag.
    if (*got > 0) return *got;
    ORVEX_TRY(close_block());
  }
}

}  // namespace orvex

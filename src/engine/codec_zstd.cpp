// Zstandard blocks: one zstd frame with content checksum per block.
#include <zstd.h>

#include <vector>

#include "engine/block_codec.h"

namespace orvex::engine_detail {
namespace {

constexpr std::size_t ZSTD_OUT_SIZE = 32768;

IoError zstd_error(std::size_t code) { return io_error(IoErrorKind::Other, ZSTD_getErrorName(code)); }

struct CCtxFree {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct DCtxFree {
  void operator()(ZSTD_DCtx* c) const { ZSTD_freeDCtx(c); }
};

class ZstdEncoder final : public BlockEncoder {
 public:
  ZstdEncoder(std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx, std::unique_ptr<FrameWriter> frames)
      : BlockEncoder(std::move(frames)), cctx_(std::move(cctx)), out_(ZSTD_OUT_SIZE) {}

  Status write(ByteSpan data) override {
    ZSTD_inBuffer in{data.data(), data.size(), 0};
    while (in.pos < in.size) {
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      std::size_t rc = ZSTD_compressStream2(cctx_.get(), &out, &in, ZSTD_e_continue);
      if (ZSTD_isError(rc)) return zstd_error(rc);
      if (out.pos > 0) ORVEX_TRY(frames_->write(ByteSpan(out_.data(), out.pos)));
    }
    return {};
  }

  Status end_stream() override {
    ZSTD_inBuffer in{nullptr, 0, 0};
    for (;;) {
      ZSTD_outBuffer out{out_.data(), out_.size(), 0};
      std::size_t remaining = ZSTD_compressStream2(cctx_.get(), &out, &in, ZSTD_e_end);
      if (ZSTD_isError(remaining)) return zstd_error(remaining);
      if (out.pos > 0) ORVEX_TRY(frames_->write(ByteSpan(out_.data(), out.pos)));
      if (remaining == 0) return {};
      if (out.pos == 0) return io_error(IoErrorKind::UnexpectedEof, "incomplete frame");
    }
  }

 private:
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx_;
  std::vector<std::uint8_t> out_;
};

enum class ReadState { Reading, InputEnded, Done };

class ZstdDecoder final : public BlockDecoder {
 public:
  ZstdDecoder(std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx, std::unique_ptr<FrameReader> frames)
      : BlockDecoder(std::move(frames)), dctx_(std::move(dctx)), in_(ZSTD_DStreamInSize()) {}

  Result<std::size_t> read(MutableByteSpan buf) override {
    if (buf.empty()) return std::size_t(0);
    for (;;) {
      if (state_ == ReadState::Done) return std::size_t(0);
      if (pos_ == len_ && state_ == ReadState::Reading) {
        auto got = frames_->read(in_);
        if (!got) return std::move(got).error();
        pos_ = 0;
        len_ = *got;
        if (len_ == 0) state_ = ReadState::InputEnded;
      }
      if (state_ == ReadState::InputEnded) {
        if (frame_done_) {
          state_ = ReadState::Done;
          return std::size_t(0);
        }
        return io_error(IoErrorKind::UnexpectedEof, "incomplete frame");
      }
      if (frame_done_ && pos_ < len_) {
        // The block may hold several zstd frames back to back.
        ZSTD_DCtx_reset(dctx_.get(), ZSTD_reset_session_only);
        frame_done_ = false;
      }
      ZSTD_inBuffer in{in_.data(), len_, pos_};
      ZSTD_outBuffer out{buf.data(), buf.size(), 0};
      std::size_t rc = ZSTD_decompressStream(dctx_.get(), &out, &in);
      if (ZSTD_isError(rc)) return zstd_error(rc);
      pos_ = in.pos;
      if (rc == 0) frame_done_ = true;
      if (out.pos > 0) return out.pos;
    }
  }

 private:
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx_;
  std::vector<std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool frame_done_ = false;
  ReadState state_ = ReadState::Reading;
};

}  // namespace

Result<std::unique_ptr<BlockEncoder>> open_zstd_encoder(int level, std::uint64_t threads,
                                                        std::unique_ptr<FrameWriter> frames) {
  std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx(ZSTD_createCCtx());
  if (!cctx) return io_error(IoErrorKind::Other, "Allocation error : not enough memory");
  std::size_t rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_compressionLevel, level);
  if (ZSTD_isError(rc)) return zstd_error(rc);
  // Always zstd's worker mode, one worker for one thread: its output does not
  // depend on the worker count, so archive bytes do not depend on -mt.
  int workers = threads > 256 ? 256 : threads < 1 ? 1 : int(threads);
  rc = ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_nbWorkers, workers);
  if (ZSTD_isError(rc)) return zstd_error(rc);
  (void)ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_checksumFlag, 1);
  if (level >= 15) {
    (void)ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_windowLog, 27);
    (void)ZSTD_CCtx_setParameter(cctx.get(), ZSTD_c_enableLongDistanceMatching, 1);
  }
  return std::unique_ptr<BlockEncoder>(new ZstdEncoder(std::move(cctx), std::move(frames)));
}

Result<std::unique_ptr<BlockDecoder>> open_zstd_decoder(std::unique_ptr<FrameReader> frames) {
  std::unique_ptr<ZSTD_DCtx, DCtxFree> dctx(ZSTD_createDCtx());
  if (!dctx) return io_error(IoErrorKind::Other, "Allocation error : not enough memory");
  return std::unique_ptr<BlockDecoder>(new ZstdDecoder(std::move(dctx), std::move(frames)));
}

}  // namespace orvex::engine_detail

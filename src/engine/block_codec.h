// Internal to the engine: the per-block encoders and decoders behind
// EngineWriter and BlockReader. Each owns the frame layer it writes to or reads
// from, and through it the sink or source below; taking the frame layer back
// is how a block's end returns the sink or source to its owner.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "engine/engine.h"

namespace orvex {

class BlockEncoder {
 public:
  explicit BlockEncoder(std::unique_ptr<FrameWriter> frames) : frames_(std::move(frames)) {}
  virtual ~BlockEncoder() = default;
  virtual Status write(ByteSpan data) = 0;
  // Ends the codec stream; all output goes through the frame writer.
  virtual Status end_stream() = 0;
  // Tested between the pieces the codec is fed (and, for liblzma and zstd,
  // between the pieces of their output): once true, the call fails as cancelled.
  virtual void set_cancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
  FrameWriter& frames() { return *frames_; }
  std::unique_ptr<FrameWriter> take_frames() { return std::move(frames_); }

 protected:
  bool cancelled() const { return cancelled_ && cancelled_(); }
  std::unique_ptr<FrameWriter> frames_;
  std::function<bool()> cancelled_;
};

class BlockDecoder {
 public:
  explicit BlockDecoder(std::unique_ptr<FrameReader> frames) : frames_(std::move(frames)) {}
  virtual ~BlockDecoder() = default;
  // Decoded bytes; 0 once the codec stream has ended.
  virtual Result<std::size_t> read(MutableByteSpan buf) = 0;
  // Input bytes the decoder fetched from the frames but did not use by the end.
  virtual std::size_t unused_input() const { return 0; }
  std::unique_ptr<FrameReader> take_frames() { return std::move(frames_); }

 protected:
  std::unique_ptr<FrameReader> frames_;
};

}  // namespace orvex

namespace orvex::engine_detail {

Result<std::unique_ptr<BlockEncoder>> open_zstd_encoder(int level, std::uint64_t threads,
                                                       std::unique_ptr<FrameWriter> frames);
Result<std::unique_ptr<BlockEncoder>> open_lzma2_encoder(const EngineSpec& spec,
                                                        std::unique_ptr<FrameWriter> frames);
Result<std::unique_ptr<BlockEncoder>> open_ppmd_encoder(const EngineSpec& spec,
                                                       std::unique_ptr<FrameWriter> frames);

Result<std::unique_ptr<BlockDecoder>> open_zstd_decoder(std::unique_ptr<FrameReader> frames);
Result<std::unique_ptr<BlockDecoder>> open_lzma2_decoder(const EngineSpec& spec,
                                                        std::unique_ptr<FrameReader> frames);
Result<std::unique_ptr<BlockDecoder>> open_ppmd_decoder(const EngineSpec& spec,
                                                       std::unique_ptr<FrameReader> frames);

}  // namespace orvex::engine_detail


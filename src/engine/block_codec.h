// Internal to the engine: the per-block encoders and decoders behind
// EngineWriter and BlockReader. Each owns the frame layer it writes to or reads
// from, and through it the sink or source below; taking the frame layer back
// is how a block's end returns the sink or source to its owner.
#pragma once

#include <algorithm>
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
  // Called with the count of input bytes each time the codec has really
  // compressed them (not merely taken them into a buffer), on the thread
  // that calls write() and end_stream(). The counts add up to every byte
  // written by the time end_stream() returns.
  virtual void set_consumed(std::function<void(std::uint64_t)> consumed) { consumed_ = std::move(consumed); }
  FrameWriter& frames() { return *frames_; }
  std::unique_ptr<FrameWriter> take_frames() { return std::move(frames_); }

 protected:
  bool cancelled() const { return cancelled_ && cancelled_(); }
  void report_consumed(std::uint64_t n) const {
    if (consumed_ && n > 0) consumed_(n);
  }
  // For codecs that have compressed what they were given when their call
  // returns (LZMA2, PPMd): feeds encode() slice by slice and reports each, so
  // a large write shows its progress as it goes. The output does not depend
  // on how the input is cut.
  template <class Encode>
  Status encode_in_slices(ByteSpan data, Encode&& encode) {
    constexpr std::size_t SLICE = std::size_t(64) << 10;
    while (!data.empty()) {
      const ByteSpan slice = data.first(std::min(data.size(), SLICE));
      ORVEX_TRY(encode(slice));
      report_consumed(slice.size());
      data = data.subspan(slice.size());
    }
    return {};
  }
  std::unique_ptr<FrameWriter> frames_;
  std::function<bool()> cancelled_;
  std::function<void(std::uint64_t)> consumed_;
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

// The memory a block's PPMd model and the dictionary its LZMA2 coder get: what
// the header asks for. The fuzz build gives them at most 2 MiB and 1 MiB (the
// headers are checked as in every build): allocating and poisoning a 16 MiB
// model for every input cost a quarter of the fuzzing time. A model or window
// that small decodes the same bytes until it fills up, which a small input
// never makes it do; one that does ends in a damaged-data error.
inline std::uint32_t ppmd_model_memory(const EngineSpec& spec) {
#ifdef ORVEX_FUZZ_CHEAP
  return std::min<std::uint32_t>(spec.memory(), std::uint32_t(2) << 20);
#else
  return spec.memory();
#endif
}
inline std::uint32_t lzma2_dictionary(const EngineSpec& spec) {
#ifdef ORVEX_FUZZ_CHEAP
  return std::min<std::uint32_t>(spec.dictionary(), std::uint32_t(1) << 20);
#else
  return spec.dictionary();
#endif
}

}  // namespace orvex::engine_detail


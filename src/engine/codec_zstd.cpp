// Zstandard blocks: one zstd frame with content checksum per block, through
// the system's one Zstandard stream encoder and decoder.
#include "archive/zstd_stream.h"
#include "engine/block_codec.h"

namespace orvex::engine_detail {
namespace {

class ZstdEncoder final : public BlockEncoder {
 public:
  ZstdEncoder(std::unique_ptr<ZstdStreamEncoder> encoder, std::unique_ptr<FrameWriter> frames)
      : BlockEncoder(std::move(frames)), encoder_(std::move(encoder)) {}
  Status write(ByteSpan data) override { return encoder_->compress(data, *frames_); }
  Status end_stream() override { return encoder_->end_frame(*frames_); }
  void set_cancel(std::function<bool()> cancelled) override { encoder_->set_cancel(std::move(cancelled)); }
  // zstd's workers take input long before they compress it: the encoder
  // reports what they have compressed.
  void set_consumed(std::function<void(std::uint64_t)> consumed) override {
    encoder_->set_consumed(std::move(consumed));
  }

 private:
  std::unique_ptr<ZstdStreamEncoder> encoder_;
};

class ZstdDecoder final : public BlockDecoder {
 public:
  ZstdDecoder(std::unique_ptr<FrameReader> frames) : BlockDecoder(std::move(frames)) {}
  Status open() {
    auto made = ZstdStreamDecoder::create(*frames_);
    if (!made) return std::move(made).error();
    decoder_ = std::move(*made);
    return {};
  }
  // The block may hold several zstd frames back to back.
  Result<std::size_t> read(MutableByteSpan buf) override { return decoder_->read(buf); }

 private:
  std::unique_ptr<ZstdStreamDecoder> decoder_;
};

}  // namespace

Result<std::unique_ptr<BlockEncoder>> open_zstd_encoder(int level, std::uint64_t threads,
                                                        std::unique_ptr<FrameWriter> frames) {
  auto encoder = ZstdStreamEncoder::create(level);
  if (!encoder) return std::move(encoder).error();
  // Always zstd's worker mode, one worker for one thread: its output does not
  // depend on the worker count, so archive bytes do not depend on -mt.
  ORVEX_TRY((*encoder)->set_workers(std::uint32_t(threads < 1 ? 1 : threads > 256 ? 256 : threads)));
  (void)(*encoder)->set_checksum(true);
  if (level >= 15) (void)(*encoder)->set_long_window();
  return std::unique_ptr<BlockEncoder>(new ZstdEncoder(std::move(*encoder), std::move(frames)));
}

Result<std::unique_ptr<BlockDecoder>> open_zstd_decoder(std::unique_ptr<FrameReader> frames) {
  auto decoder = std::make_unique<ZstdDecoder>(std::move(frames));
  ORVEX_TRY(decoder->open());
  return std::unique_ptr<BlockDecoder>(std::move(decoder));
}

}  // namespace orvex::engine_detail

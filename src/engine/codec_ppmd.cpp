// PPMd blocks: the variant I range-coder stream of one model, through the codec
// of ppmd.h. Its bytes go to the frame writer one at a time, without a buffer
// of their own; the decoder takes them one at a time from the frame reader.
#include "engine/block_codec.h"
#include "engine/ppmd.h"

namespace orvex::engine_detail {
namespace {

class PpmdEncoder final : public BlockEncoder {
 public:
  explicit PpmdEncoder(std::unique_ptr<FrameWriter> frames) : BlockEncoder(std::move(frames)) {}
  Status open(const EngineSpec& spec) {
    auto enc = ppmd::Encoder::create(spec.order(), ppmd_model_memory(spec), *frames_);
    if (!enc) return std::move(enc).error();
    enc_ = std::move(*enc);
    return {};
  }
  Status write(ByteSpan data) override {
    return encode_in_slices(data, [this](ByteSpan slice) { return enc_->write(slice); });
  }
  Status end_stream() override { return enc_->finish(); }

 private:
  std::unique_ptr<ppmd::Encoder> enc_;  // refers to *frames_, so it goes first
};

class PpmdDecoder final : public BlockDecoder {
 public:
  explicit PpmdDecoder(std::unique_ptr<FrameReader> frames) : BlockDecoder(std::move(frames)) {}
  Status open(const EngineSpec& spec) {
    auto dec = ppmd::Decoder::create(spec.order(), ppmd_model_memory(spec), *frames_);
    if (!dec) return std::move(dec).error();
    dec_ = std::move(*dec);
    return {};
  }
  Result<std::size_t> read(MutableByteSpan buf) override {
    if (buf.empty() || ended_) return std::size_t(0);
    auto got = dec_->read(buf);
    if (!got) {
      ended_ = true;
      return std::move(got).error();
    }
    if (*got == 0) ended_ = true;
    return *got;
  }

 private:
  std::unique_ptr<ppmd::Decoder> dec_;
  bool ended_ = false;
};

}  // namespace

Result<std::unique_ptr<BlockEncoder>> open_ppmd_encoder(const EngineSpec& spec,
                                                        std::unique_ptr<FrameWriter> frames) {
  auto enc = std::make_unique<PpmdEncoder>(std::move(frames));
  ORVEX_TRY(enc->open(spec));
  return std::unique_ptr<BlockEncoder>(std::move(enc));
}

Result<std::unique_ptr<BlockDecoder>> open_ppmd_decoder(const EngineSpec& spec,
                                                        std::unique_ptr<FrameReader> frames) {
  auto dec = std::make_unique<PpmdDecoder>(std::move(frames));
  ORVEX_TRY(dec->open(spec));
  return std::unique_ptr<BlockDecoder>(std::move(dec));
}

}  // namespace orvex::engine_detail

#include "engine/block_codec.h"
#include "util/fault.h"

namespace orvex {

EngineWriter::EngineWriter(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {}
EngineWriter::~EngineWriter() = default;

static Result<std::unique_ptr<BlockEncoder>> open_encoder(const EngineSpec& spec, std::uint64_t threads,
                                                          std::unique_ptr<FrameWriter> frames) {
  switch (spec.kind) {
    case EngineKind::Zstd:
      return engine_detail::open_zstd_encoder(spec.level(), threads, std::move(frames));
    case EngineKind::Lzma2:
      return engine_detail::open_lzma2_encoder(spec, std::move(frames));
    case EngineKind::Ppmd:
      break;
  }
  return engine_detail::open_ppmd_encoder(spec, std::move(frames));
}

Status EngineWriter::start_block(const EngineSpec& spec, std::uint64_t threads) {
  ORVEX_TRY(finish_block());
  // A writer that lost its sink in a failure may only be dropped.
  ORVEX_CHECK(sink_ != nullptr);
  std::unique_ptr<ByteSink> sink = std::move(sink_);
  ORVEX_TRY(sink->write(block_header_bytes(spec)));
  auto enc = open_encoder(spec, threads, std::make_unique<FrameWriter>(std::move(sink)));
  if (!enc) return std::move(enc).error();
  encoder_ = std::move(*enc);
  return {};
}

Status EngineWriter::finish_block() {
  if (!encoder_) return {};
  std::unique_ptr<BlockEncoder> enc = std::move(encoder_);
  ORVEX_TRY(enc->end_stream());
  ORVEX_TRY(enc->frames().end_block());
  sink_ = enc->take_frames()->take_sink();
  return {};
}

Status EngineWriter::write(ByteSpan data) {
  if (!encoder_) return io_error(IoErrorKind::Other, "no block started");
  return encoder_->write(data);
}

Status EngineWriter::finish() {
  ORVEX_TRY(finish_block());
  ORVEX_CHECK(sink_ != nullptr);
  std::unique_ptr<ByteSink> sink = std::move(sink_);
  const std::uint8_t end_tag = ENGINE_END_TAG;
  ORVEX_TRY(sink->write(ByteSpan(&end_tag, 1)));
  return sink->finish();
}

std::unique_ptr<ByteSink> EngineWriter::take_sink() {
  ORVEX_CHECK(encoder_ == nullptr);
  return std::move(sink_);
}

namespace {
class CountingSink final : public ByteSink {
 public:
  explicit CountingSink(std::uint64_t& count) : count_(count) {}
  Status write(ByteSpan data) override {
    count_ += data.size();
    return {};
  }
  Status finish() override { return {}; }

 private:
  std::uint64_t& count_;
};
}  // namespace

Result<std::uint64_t> trial_compress(ByteSpan sample, const EngineSpec& spec) {
  std::uint64_t count = 0;
  EngineWriter writer(std::make_unique<CountingSink>(count));
  ORVEX_TRY(writer.start_block(spec, 1));
  ORVEX_TRY(writer.write(sample));
  ORVEX_TRY(writer.finish());
  return count;
}

}  // namespace orvex

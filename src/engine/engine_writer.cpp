/*
 * Passes one sink along the life of a block stream. A sequential block carries the sink away
 * inside encoder_ and returns it when it ends well; parallel blocks leave it in sink_, and
 * pipeline_ writes to it by reference. start_block() ends whichever of the two is in the way, so
 * they are not active together. A failure destroys the sink, which stops later calls from adding
 * to a broken archive.
 */
#include "engine/block_codec.h"
#include "engine/block_pipeline.h"
#include "util/fault.h"

namespace orvex {

EngineWriter::EngineWriter(std::unique_ptr<ByteSink> sink) : sink_(std::move(sink)) {}
EngineWriter::~EngineWriter() {
  // The workers write into sink_: stop and join them first.
  pipeline_.reset();
}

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

bool EngineWriter::block_open() const { return encoder_ != nullptr || (pipeline_ && pipeline_->job_open()); }

Status EngineWriter::drain_pipeline() {
  if (!pipeline_) return {};
  Status st = pipeline_->drain();
  pipeline_.reset();
  // The sink may go only after the pipeline, which holds a reference to it.
  if (!st) sink_.reset();
  return st;
}

Status EngineWriter::start_block(const EngineSpec& spec, std::uint64_t threads) {
  if (threads >= 2) {
    ORVEX_TRY(finish_sequential_block());
    // A writer that lost its sink in a failure may only be dropped.
    ORVEX_CHECK(sink_ != nullptr);
    // One pipeline serves a run of parallel blocks. The callbacks are passed on only here, so
    // setting them later would not reach it.
    if (!pipeline_) pipeline_ = std::make_unique<engine_detail::BlockPipeline>(*sink_, cancelled_, consumed_);
    Status st = pipeline_->start(spec, threads);
    if (!st) {
      pipeline_.reset();
      sink_.reset();
    }
    return st;
  }
  // Parallel blocks must be fully written before this one takes the sink, or its header could land
  // among their frames.
  ORVEX_TRY(finish_block());
  ORVEX_CHECK(sink_ != nullptr);
  // Held in a local, the sink is destroyed by any early return below, so nothing can follow a
  // half-started block.
  std::unique_ptr<ByteSink> sink = std::move(sink_);
  ORVEX_TRY(sink->write(block_header_bytes(spec)));
  auto enc = open_encoder(spec, threads, std::make_unique<FrameWriter>(std::move(sink)));
  if (!enc) return std::move(enc).error();
  encoder_ = std::move(*enc);
  if (cancelled_) encoder_->set_cancel(cancelled_);
  if (consumed_) encoder_->set_consumed(consumed_);
  return {};
}

Status EngineWriter::finish_sequential_block() {
  if (!encoder_) return {};
  std::unique_ptr<BlockEncoder> enc = std::move(encoder_);
  // The codec's last bytes must reach the frame buffer before end_block() flushes it and writes
  // the zero frame.
  ORVEX_TRY(enc->end_stream());
  ORVEX_TRY(enc->frames().end_block());
  sink_ = enc->take_frames()->take_sink();
  return {};
}

Status EngineWriter::finish_block() {
  ORVEX_TRY(finish_sequential_block());
  return drain_pipeline();
}

Status EngineWriter::write(ByteSpan data) {
  if (encoder_) {
    Status st = encoder_->write(data);
    if (!st) encoder_.reset();  // the sink goes with it: the archive is abandoned
    return st;
  }
  if (pipeline_ && pipeline_->job_open()) {
    Status st = pipeline_->write(data);
    if (!st) {
      pipeline_.reset();
      sink_.reset();
    }
    return st;
  }
  return io_error(IoErrorKind::Other, "no block started");
}

Status EngineWriter::finish() {
  ORVEX_TRY(finish_block());
  // finish_block() succeeds when nothing is open, so a sink lost earlier, or given up by a
  // previous finish(), shows only here.
  if (!sink_) return io_error(IoErrorKind::Other, "the block engine failed earlier");
  std::unique_ptr<ByteSink> sink = std::move(sink_);
  const std::uint8_t end_tag = ENGINE_END_TAG;
  ORVEX_TRY(sink->write(ByteSpan(&end_tag, 1)));
  return sink->finish();
}

std::unique_ptr<ByteSink> EngineWriter::take_sink() {
  // Even a pipeline without an open job fails this check; finish_block() must come first to drain
  // it.
  ORVEX_CHECK(encoder_ == nullptr && pipeline_ == nullptr);
  return std::move(sink_);
}

Result<std::uint64_t> trial_compress(ByteSpan sample, const EngineSpec& spec) {
  // The writer owns (and may drop) its sink: that one forwards to a counter
  // that outlives the writer.
  CountingSink counted;
  EngineWriter writer(std::make_unique<CountingSink>(&counted));
  // One thread selects the sequential path. For LZMA2 the count is the payload plus 8 header
  // bytes, 4 per frame, 4 for the zero frame and 1 end tag.
  ORVEX_TRY(writer.start_block(spec, 1));
  ORVEX_TRY(writer.write(sample));
  ORVEX_TRY(writer.finish());
  return counted.count();
}

}  // namespace orvex

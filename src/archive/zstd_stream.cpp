#include "archive/zstd_stream.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameProgression
#include <zstd.h>

#include <algorithm>
#include <vector>

#include "util/kept_objects.h"

namespace orvex {

namespace {

constexpr std::size_t ZSTD_OUTPUT_PIECE = 32768;
#ifdef ORVEX_FUZZ_CHEAP
constexpr int FUZZ_WINDOW_LOG = 20;  // 1 MiB, written and read by the fuzz build
#endif

IoError zstd_error(std::size_t code) { return io_error(IoErrorKind::Other, ZSTD_getErrorName(code)); }

#ifdef ORVEX_FUZZ_CHEAP
// Fuzzing opens a Zstandard stream or more for every input: the contexts of
// earlier inputs are taken again, reset to a new context's state, so their
// windows are not mapped, poisoned and unmapped each time.
struct FreeDctx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};
KeptObjects<ZSTD_DCtx, FreeDctx> KEPT_DCTX(4);

ZSTD_DCtx* new_dctx() {
  if (auto kept = KEPT_DCTX.take()) {
    ZSTD_DCtx_reset(kept.get(), ZSTD_reset_session_and_parameters);
    return kept.release();
  }
  return ZSTD_createDCtx();
}
void free_dctx(ZSTD_DCtx* d) { KEPT_DCTX.give(KeptObjects<ZSTD_DCtx, FreeDctx>::Ptr(d)); }
#else
ZSTD_DCtx* new_dctx() { return ZSTD_createDCtx(); }
void free_dctx(ZSTD_DCtx* d) { ZSTD_freeDCtx(d); }
#endif

}  // namespace

// ---- encoder -------------------------------------------------------------------

struct ZstdStreamEncoder::Context {
  ZSTD_CCtx* cctx = nullptr;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(ZSTD_OUTPUT_PIECE);
  ~Context() {
    if (cctx) ZSTD_freeCCtx(cctx);  // joins zstd's worker threads
  }
  Status set(ZSTD_cParameter p, int value) {
    const std::size_t rc = ZSTD_CCtx_setParameter(cctx, p, value);
    if (ZSTD_isError(rc)) return zstd_error(rc);
    return {};
  }
};

ZstdStreamEncoder::ZstdStreamEncoder(std::unique_ptr<Context> context) : context_(std::move(context)) {}
ZstdStreamEncoder::~ZstdStreamEncoder() = default;

Result<std::unique_ptr<ZstdStreamEncoder>> ZstdStreamEncoder::create(int level) {
  auto c = std::make_unique<Context>();
  c->cctx = ZSTD_createCCtx();
  if (c->cctx == nullptr) return io_error(IoErrorKind::Other, "cannot allocate a Zstandard context");
#ifdef ORVEX_FUZZ_CHEAP
  // Fuzzing rewrites archives thousands of times a second: a fast level and
  // a 1 MiB window instead of up to 128 MiB per stream. Only the fuzz build
  // writes these bytes; every other build writes the archive's own level.
  ORVEX_TRY(c->set(ZSTD_c_compressionLevel, std::min(level, 1)));
  ORVEX_TRY(c->set(ZSTD_c_windowLog, FUZZ_WINDOW_LOG));
#else
  ORVEX_TRY(c->set(ZSTD_c_compressionLevel, level));
#endif
  return std::unique_ptr<ZstdStreamEncoder>(new ZstdStreamEncoder(std::move(c)));
}

Status ZstdStreamEncoder::set_workers(std::uint32_t workers) {
  const ZSTD_bounds b = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
  if (!ZSTD_isError(b.error) && b.upperBound > 0 && workers > std::uint32_t(b.upperBound))
    workers = std::uint32_t(b.upperBound);
#ifdef ORVEX_FUZZ_CHEAP
  workers = 0;  // each worker holds its own window
#endif
  return context_->set(ZSTD_c_nbWorkers, int(workers));
}

Status ZstdStreamEncoder::set_checksum(bool on) { return context_->set(ZSTD_c_checksumFlag, on ? 1 : 0); }

Status ZstdStreamEncoder::set_long_window() {
#ifdef ORVEX_FUZZ_CHEAP
  return {};
#else
  ORVEX_TRY(context_->set(ZSTD_c_windowLog, 27));
  return context_->set(ZSTD_c_enableLongDistanceMatching, 1);
#endif
}

void ZstdStreamEncoder::set_cancel(std::function<bool()> cancelled) { cancelled_ = std::move(cancelled); }
void ZstdStreamEncoder::set_consumed(std::function<void(std::uint64_t)> consumed) { consumed_ = std::move(consumed); }

void ZstdStreamEncoder::report_progress() {
  if (!consumed_) return;
  const ZSTD_frameProgression fp = ZSTD_getFrameProgression(context_->cctx);
  const std::uint64_t done = std::min<std::uint64_t>(fp.consumed, frame_input_);
  if (done > frame_reported_) {
    consumed_(done - frame_reported_);
    frame_reported_ = done;
  }
}

void ZstdStreamEncoder::report_frame_end() {
  if (consumed_ && frame_input_ > frame_reported_) consumed_(frame_input_ - frame_reported_);
  frame_input_ = frame_reported_ = 0;
}

Status ZstdStreamEncoder::compress(ByteSpan data, ByteSink& out) {
  Context& z = *context_;
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  while (in.pos < in.size) {
    if (cancelled_ && cancelled_()) return cancelled_io_error();
    ZSTD_outBuffer o{z.out.data(), z.out.size(), 0};
    const std::size_t before = in.pos;
    const std::size_t rc = ZSTD_compressStream2(z.cctx, &o, &in, ZSTD_e_continue);
    if (ZSTD_isError(rc)) return zstd_error(rc);
    frame_input_ += in.pos - before;
    report_progress();
    if (o.pos > 0) ORVEX_TRY(out.write(ByteSpan(z.out.data(), o.pos)));
    // A call may only flush output (its buffer was full); only a call that
    // neither takes input nor gives output is a stall.
    if (in.pos == before && o.pos == 0) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
  }
  return {};
}

Status ZstdStreamEncoder::end_frame(ByteSink& out) {
  Context& z = *context_;
  ZSTD_inBuffer in{nullptr, 0, 0};
  for (;;) {
    if (cancelled_ && cancelled_()) return cancelled_io_error();
    ZSTD_outBuffer o{z.out.data(), z.out.size(), 0};
    const std::size_t remaining = ZSTD_compressStream2(z.cctx, &o, &in, ZSTD_e_end);
    if (ZSTD_isError(remaining)) return zstd_error(remaining);
    if (o.pos > 0) ORVEX_TRY(out.write(ByteSpan(z.out.data(), o.pos)));
    if (remaining == 0) {
      report_frame_end();
      return {};
    }
    report_progress();
    if (o.pos == 0) return io_error(IoErrorKind::UnexpectedEof, "incomplete frame");
  }
}

// ---- decoder -------------------------------------------------------------------

struct ZstdStreamDecoder::Context {
  enum class State : std::uint8_t { Reading, InputEnded, Done };
  std::unique_ptr<ByteSource> owned;
  ByteSource* below = nullptr;
#ifdef ORVEX_FUZZ_CHEAP
  // Zstandard's suggested input size is just above what the sanitizer's
  // allocator keeps in its pools: it would be mapped and unmapped per input.
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(65536);
#else
  std::vector<std::uint8_t> in = std::vector<std::uint8_t>(ZSTD_DStreamInSize());
#endif
  std::size_t in_pos = 0;
  std::size_t in_fill = 0;
  ZSTD_DCtx* dctx = nullptr;
  State state = State::Reading;
  bool frame_finished = false;
  ~Context() {
    if (dctx) free_dctx(dctx);
  }
};

ZstdStreamDecoder::ZstdStreamDecoder(std::unique_ptr<Context> context) : context_(std::move(context)) {}
ZstdStreamDecoder::~ZstdStreamDecoder() = default;

Result<std::unique_ptr<ZstdStreamDecoder>> ZstdStreamDecoder::create(std::unique_ptr<ByteSource> below) {
  ByteSource& source = *below;
  auto made = create(source);
  if (made) (*made)->context_->owned = std::move(below);
  return made;
}

Result<std::unique_ptr<ZstdStreamDecoder>> ZstdStreamDecoder::create(ByteSource& below) {
  auto c = std::make_unique<Context>();
  c->below = &below;
  c->dctx = new_dctx();
  if (c->dctx == nullptr) return io_error(IoErrorKind::Other, "cannot allocate a Zstandard context");
#ifdef ORVEX_FUZZ_CHEAP
  // The fuzz build reads what it writes (1 MiB windows) and seeds made the
  // same way; a frame asking for a larger window is refused as damaged input
  // is, instead of allocating up to 128 MiB for every input.
  if (const std::size_t rc = ZSTD_DCtx_setParameter(c->dctx, ZSTD_d_windowLogMax, FUZZ_WINDOW_LOG); ZSTD_isError(rc))
    return zstd_error(rc);
#endif
  return std::unique_ptr<ZstdStreamDecoder>(new ZstdStreamDecoder(std::move(c)));
}

Result<std::size_t> ZstdStreamDecoder::read(MutableByteSpan buf) {
  using State = Context::State;
  Context& z = *context_;
  if (buf.empty()) return std::size_t(0);
  for (;;) {
    if (z.state == State::Done) return std::size_t(0);
    if (z.in_pos == z.in_fill && z.state == State::Reading) {
      auto got = z.below->read(z.in);
      if (!got) return got;
      if (*got == 0) {
        z.state = State::InputEnded;
      } else {
        z.in_pos = 0;
        z.in_fill = *got;
      }
    }
    const bool input_left = z.in_pos < z.in_fill;
    if (z.frame_finished) {
      if (!input_left) {
        if (z.state == State::InputEnded) {
          z.state = State::Done;
          return std::size_t(0);
        }
        continue;  // refill, then see whether another frame follows
      }
      ZSTD_DCtx_reset(z.dctx, ZSTD_reset_session_only);
      z.frame_finished = false;
    }
    ZSTD_inBuffer in{z.in.data(), z.in_fill, z.in_pos};
    ZSTD_outBuffer out{buf.data(), buf.size(), 0};
    const std::size_t rc = ZSTD_decompressStream(z.dctx, &out, &in);
    z.in_pos = in.pos;
    if (ZSTD_isError(rc)) return zstd_error(rc);
    if (rc == 0) z.frame_finished = true;
    if (out.pos > 0) return out.pos;
    // With no input left, a call that produced nothing means the decoder has
    // nothing buffered either: the stream ended inside a frame.
    if (z.state == State::InputEnded && z.in_pos == z.in_fill && !z.frame_finished)
      return io_error(IoErrorKind::UnexpectedEof, "incomplete frame");
  }
}

}  // namespace orvex

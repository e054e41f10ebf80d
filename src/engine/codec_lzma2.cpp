// LZMA2 blocks: one raw LZMA2 stream per block (no container, no check),
// ended by LZMA2's end marker.
#include <lzma.h>

#include <vector>

#include "engine/block_codec.h"
#include "engine/lzma2_text.h"
#include "util/kept_objects.h"

namespace orvex {

const char* lzma_ret_text(int ret) {
  switch (lzma_ret(ret)) {
    case LZMA_DATA_ERROR: return "lzma data error";
    case LZMA_OPTIONS_ERROR: return "invalid options";
    case LZMA_FORMAT_ERROR: return "stream/file format not recognized";
    case LZMA_MEMLIMIT_ERROR: return "memory limit reached";
    case LZMA_MEM_ERROR: return "can't allocate memory";
    case LZMA_NO_CHECK: return "no integrity check was available";
    case LZMA_UNSUPPORTED_CHECK: return "liblzma not built with check support";
    case LZMA_BUF_ERROR: return "premature eof";
    default: return "liblzma internal error";
  }
}

IoErrorKind lzma_decode_error_kind(int ret) {
  switch (lzma_ret(ret)) {
    case LZMA_DATA_ERROR:
    case LZMA_FORMAT_ERROR: return IoErrorKind::InvalidData;
    case LZMA_OPTIONS_ERROR:
    case LZMA_NO_CHECK: return IoErrorKind::InvalidInput;
    case LZMA_BUF_ERROR: return IoErrorKind::UnexpectedEof;
    default: return IoErrorKind::Other;
  }
}

}  // namespace orvex

namespace orvex::engine_detail {
namespace {

constexpr std::size_t LZMA_OUT_SIZE = 32768;
constexpr std::size_t LZMA_IN_SIZE = 8192;

// Preset 9 (not extreme) with the block's dictionary and literal/position bits;
// the encoder also gets nice length 273 and match-finder depth 32. The fuzz
// build rewrites blocks thousands of times a second: its encoder searches as
// preset 0 does (the stream format and the decoder's work are the same).
Result<lzma_options_lzma> lzma2_options(std::uint32_t dict, std::uint8_t lc, std::uint8_t lp,
                                        std::uint8_t pb, bool encoding) {
  lzma_options_lzma opt{};
#ifdef ORVEX_FUZZ_CHEAP
  const std::uint32_t preset = encoding ? 0 : 9;
#else
  const std::uint32_t preset = 9;
#endif
  if (lzma_lzma_preset(&opt, preset)) return io_error(IoErrorKind::Other, "liblzma internal error");
  opt.dict_size = dict;
  opt.lc = lc;
  opt.lp = lp;
  opt.pb = pb;
  if (encoding && preset == 9) {
    opt.nice_len = 273;
    opt.depth = 32;
  }
  return opt;
}

// Holds the options, which liblzma reads while the stream is set up, next to the stream.
struct Lzma2Stream {
  lzma_stream strm = LZMA_STREAM_INIT;
  lzma_options_lzma opt{};
  ~Lzma2Stream() { lzma_end(&strm); }
  lzma_ret init(bool encoder) {
    lzma_filter filters[2] = {{LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    return encoder ? lzma_raw_encoder(&strm, filters) : lzma_raw_decoder(&strm, filters);
  }
};

#ifdef ORVEX_FUZZ_CHEAP
// Fuzzing opens an LZMA2 block or more for every input (and rewrites them
// when it deletes): the streams of earlier blocks are taken again, and
// liblzma sets them up over the memory they hold (reused when the sizes are
// the same) instead of mapping, poisoning and unmapping a dictionary and a
// match finder per block.
// [0] decoders, [1] encoders.
KeptObjects<Lzma2Stream> KEPT_STREAMS[2]{KeptObjects<Lzma2Stream>(4), KeptObjects<Lzma2Stream>(4)};

std::unique_ptr<Lzma2Stream> new_stream(bool encoder) {
  if (auto kept = KEPT_STREAMS[encoder].take()) return kept;
  return std::make_unique<Lzma2Stream>();
}
void drop_stream(bool encoder, std::unique_ptr<Lzma2Stream> s) { KEPT_STREAMS[encoder].give(std::move(s)); }
#else
std::unique_ptr<Lzma2Stream> new_stream(bool) { return std::make_unique<Lzma2Stream>(); }
void drop_stream(bool, std::unique_ptr<Lzma2Stream>) {}
#endif

class Lzma2Encoder final : public BlockEncoder {
 public:
  Lzma2Encoder(std::unique_ptr<Lzma2Stream> s, std::unique_ptr<FrameWriter> frames)
      : BlockEncoder(std::move(frames)), s_(std::move(s)), out_(LZMA_OUT_SIZE) {}
  ~Lzma2Encoder() override { drop_stream(true, std::move(s_)); }

  // liblzma copies a whole input into its window before it encodes it, so
  // what it took says nothing of the work done: the slices report it.
  Status write(ByteSpan data) override {
    return encode_in_slices(data, [this](ByteSpan slice) { return code(slice, LZMA_RUN); });
  }
  Status end_stream() override { return code({}, LZMA_FINISH); }

 private:
  Status code(ByteSpan data, lzma_action action) {
    if (action == LZMA_RUN && data.empty()) return {};
    lzma_stream& strm = s_->strm;
    strm.next_in = data.data();
    strm.avail_in = data.size();
    for (;;) {
      if (cancelled()) return cancelled_io_error();
      strm.next_out = out_.data();
      strm.avail_out = out_.size();
      lzma_ret ret = lzma_code(&strm, action);
      std::size_t produced = out_.size() - strm.avail_out;
      if (produced > 0) ORVEX_TRY(frames_->write(ByteSpan(out_.data(), produced)));
      if (ret == LZMA_STREAM_END) return {};
      if (ret != LZMA_OK) return io_error(IoErrorKind::Other, lzma_ret_text(ret));
      if (action == LZMA_RUN && strm.avail_in == 0 && strm.avail_out != 0) return {};
    }
  }

  std::unique_ptr<Lzma2Stream> s_;
  std::vector<std::uint8_t> out_;
};

class Lzma2Decoder final : public BlockDecoder {
 public:
  Lzma2Decoder(std::unique_ptr<Lzma2Stream> s, std::unique_ptr<FrameReader> frames)
      : BlockDecoder(std::move(frames)), s_(std::move(s)), in_(LZMA_IN_SIZE) {}
  ~Lzma2Decoder() override { drop_stream(false, std::move(s_)); }

  Result<std::size_t> read(MutableByteSpan buf) override {
    if (buf.empty() || ended_) return std::size_t(0);
    lzma_stream& strm = s_->strm;
    for (;;) {
      if (pos_ == len_ && !input_ended_) {
        auto got = frames_->read(in_);
        if (!got) return std::move(got).error();
        pos_ = 0;
        len_ = *got;
        if (len_ == 0) input_ended_ = true;
      }
      strm.next_in = in_.data() + pos_;
      strm.avail_in = len_ - pos_;
      strm.next_out = buf.data();
      strm.avail_out = buf.size();
      lzma_ret ret = lzma_code(&strm, input_ended_ ? LZMA_FINISH : LZMA_RUN);
      std::size_t used = (len_ - pos_) - strm.avail_in;
      std::size_t out = buf.size() - strm.avail_out;
      pos_ += used;
      if (ret == LZMA_STREAM_END) {
        ended_ = true;
        return out;
      }
      if (ret != LZMA_OK) return io_error(lzma_decode_error_kind(ret), lzma_ret_text(ret));
      if (out > 0) return out;
      if (input_ended_) return io_error(IoErrorKind::UnexpectedEof, "premature eof");
      if (used == 0) return io_error(IoErrorKind::InvalidData, "corrupt xz stream");
    }
  }

  std::size_t unused_input() const override { return len_ - pos_; }

 private:
  std::unique_ptr<Lzma2Stream> s_;
  std::vector<std::uint8_t> in_;
  std::size_t pos_ = 0;
  std::size_t len_ = 0;
  bool input_ended_ = false;
  bool ended_ = false;
};

Result<std::unique_ptr<Lzma2Stream>> make_stream(const EngineSpec& spec, bool encoder) {
  auto opt = lzma2_options(lzma2_dictionary(spec), spec.lc(), spec.lp, spec.pb, encoder);
  if (!opt) return std::move(opt).error();
  auto s = new_stream(encoder);
  s->opt = *opt;
  lzma_ret ret = s->init(encoder);
  if (ret != LZMA_OK) {
    return io_error(encoder ? IoErrorKind::Other : IoErrorKind::InvalidData, lzma_ret_text(ret));
  }
  return s;
}

}  // namespace

Result<std::unique_ptr<BlockEncoder>> open_lzma2_encoder(const EngineSpec& spec,
                                                         std::unique_ptr<FrameWriter> frames) {
  auto s = make_stream(spec, true);
  if (!s) return std::move(s).error();
  return std::unique_ptr<BlockEncoder>(new Lzma2Encoder(std::move(*s), std::move(frames)));
}

Result<std::unique_ptr<BlockDecoder>> open_lzma2_decoder(const EngineSpec& spec,
                                                         std::unique_ptr<FrameReader> frames) {
  auto s = make_stream(spec, false);
  if (!s) return std::move(s).error();
  return std::unique_ptr<BlockDecoder>(new Lzma2Decoder(std::move(*s), std::move(frames)));
}

}  // namespace orvex::engine_detail

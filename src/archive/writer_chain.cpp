#include "archive/writer_chain.h"

#include <zstd.h>

#include <cstring>
#include <vector>

#include "crypto/chunk_stream.h"
#include "util/fault.h"

namespace orvex {

void append_path_suffix(std::string& path, std::string_view suffix) { path.append(suffix); }

// ---- TempArchiveGuard --------------------------------------------------------

TempArchiveGuard::TempArchiveGuard(TempArchiveGuard&& other) noexcept
    : path_(std::move(other.path_)), armed_(other.armed_) {
  other.armed_ = false;
}

TempArchiveGuard& TempArchiveGuard::operator=(TempArchiveGuard&& other) noexcept {
  if (this != &other) {
    remove_if_armed();
    path_ = std::move(other.path_);
    armed_ = other.armed_;
    other.armed_ = false;
  }
  return *this;
}

TempArchiveGuard::~TempArchiveGuard() { remove_if_armed(); }

void TempArchiveGuard::remove_if_armed() {
  if (armed_) (void)platform::remove_file(path_);  // nothing more can be done about a failure here
  armed_ = false;
}

// ---- BufferedFileWriter ------------------------------------------------------

BufferedFileWriter::BufferedFileWriter(platform::File file, std::size_t buffer, SyncOnFinish sync)
    : file_(std::move(file)), size_(buffer), sync_(sync), buf_(std::make_unique<std::uint8_t[]>(buffer)) {}

void BufferedFileWriter::discard() {
  fill_ = 0;
  if (file_.is_open()) (void)file_.close();
}

BufferedFileWriter::~BufferedFileWriter() {
  if (file_.is_open()) {
    (void)flush_buffer();  // abandoned: the guard removes the file anyway
    (void)file_.close();
  }
}

Status BufferedFileWriter::flush_buffer() {
  if (fill_ == 0) return {};
  const std::size_t n = fill_;
  fill_ = 0;
  return file_.write_all(ByteSpan(buf_.get(), n));
}

Status BufferedFileWriter::write(ByteSpan data) {
  if (!file_.is_open()) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
  if (data.empty()) return {};
  if (data.size() < size_ - fill_) {
    std::memcpy(buf_.get() + fill_, data.data(), data.size());
    fill_ += data.size();
    return {};
  }
  ORVEX_TRY(flush_buffer());
  if (data.size() >= size_) return file_.write_all(data);
  std::memcpy(buf_.get(), data.data(), data.size());
  fill_ = data.size();
  return {};
}

Status BufferedFileWriter::finish() {
  ORVEX_TRY(flush_buffer());
  // Every archive, encrypted or not, reaches the disk before it is renamed
  // over its target, so a crash never leaves a renamed but empty archive.
  if (sync_ == SyncOnFinish::Yes) ORVEX_TRY(file_.sync());
  return file_.close();
}

std::unique_ptr<ByteSink> new_crypt_sink(std::unique_ptr<ByteSink> file_writer, const Key* key,
                                         const KdfParams* kdf, std::span<const std::uint8_t> header_bytes) {
  if (key == nullptr) return file_writer;
  ORVEX_CHECK(kdf != nullptr && header_bytes.size() == HEADER_AD_LEN);
  return std::make_unique<EncryptWriter>(std::move(file_writer), *key,
                                         std::span<const std::uint8_t, NONCE_PREFIX_LEN>(kdf->nonce_prefix),
                                         header_bytes.first<HEADER_AD_LEN>());
}

// ---- ZstdSink ----------------------------------------------------------------

struct ZstdSink::Impl {
  ZSTD_CCtx* cctx = nullptr;
  std::unique_ptr<ByteSink> below;
  std::vector<std::uint8_t> out = std::vector<std::uint8_t>(ZSTD_OUTPUT_BUFFER);
  bool finished = false;

  ~Impl() {
    if (cctx) ZSTD_freeCCtx(cctx);  // joins zstd's worker threads
  }
};

namespace {

IoError zstd_error(std::size_t code) { return io_error(IoErrorKind::Other, ZSTD_getErrorName(code)); }

Status zstd_set(ZSTD_CCtx* cctx, ZSTD_cParameter p, int value) {
  const std::size_t rc = ZSTD_CCtx_setParameter(cctx, p, value);
  if (ZSTD_isError(rc)) return zstd_error(rc);
  return {};
}

}  // namespace

ZstdSink::ZstdSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZstdSink::~ZstdSink() = default;

Result<std::unique_ptr<ZstdSink>> ZstdSink::create(std::unique_ptr<ByteSink> crypt_sink, int level) {
  auto impl = std::make_unique<Impl>();
  impl->below = std::move(crypt_sink);
  impl->cctx = ZSTD_createCCtx();
  if (impl->cctx == nullptr) return io_error(IoErrorKind::Other, "cannot allocate a Zstandard context");
  ORVEX_TRY(zstd_set(impl->cctx, ZSTD_c_compressionLevel, level));
  const std::size_t rc = ZSTD_CCtx_loadDictionary(impl->cctx, nullptr, 0);
  if (ZSTD_isError(rc)) return zstd_error(rc);
  return std::unique_ptr<ZstdSink>(new ZstdSink(std::move(impl)));
}

Status ZstdSink::set_workers(std::uint32_t workers) {
  // More workers than zstd supports would be refused; the output does not
  // depend on the count, so the ceiling changes nothing but the speed.
  const ZSTD_bounds b = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
  if (!ZSTD_isError(b.error) && b.upperBound > 0 && workers > std::uint32_t(b.upperBound))
    workers = std::uint32_t(b.upperBound);
  return zstd_set(impl_->cctx, ZSTD_c_nbWorkers, int(workers));
}
Status ZstdSink::set_checksum(bool on) { return zstd_set(impl_->cctx, ZSTD_c_checksumFlag, on ? 1 : 0); }
Status ZstdSink::set_long_window() {
  ORVEX_TRY(zstd_set(impl_->cctx, ZSTD_c_windowLog, 27));
  return zstd_set(impl_->cctx, ZSTD_c_enableLongDistanceMatching, 1);
}

Status ZstdSink::write(ByteSpan data) {
  Impl& z = *impl_;
  if (z.finished) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  ZSTD_inBuffer in{data.data(), data.size(), 0};
  while (in.pos < in.size) {
    ZSTD_outBuffer out{z.out.data(), z.out.size(), 0};
    const std::size_t before = in.pos;
    const std::size_t rc = ZSTD_compressStream2(z.cctx, &out, &in, ZSTD_e_continue);
    if (ZSTD_isError(rc)) return zstd_error(rc);
    if (out.pos > 0) ORVEX_TRY(z.below->write(ByteSpan(z.out.data(), out.pos)));
    // A call may only flush output (its buffer was full); only a call that
    // neither takes input nor gives output is a stall.
    if (in.pos == before && out.pos == 0) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
  }
  return {};
}

Status ZstdSink::finish() {
  Impl& z = *impl_;
  if (z.finished) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  z.finished = true;
  ZSTD_inBuffer in{nullptr, 0, 0};
  for (;;) {
    ZSTD_outBuffer out{z.out.data(), z.out.size(), 0};
    const std::size_t remaining = ZSTD_compressStream2(z.cctx, &out, &in, ZSTD_e_end);
    if (ZSTD_isError(remaining)) return zstd_error(remaining);
    if (out.pos > 0) ORVEX_TRY(z.below->write(ByteSpan(z.out.data(), out.pos)));
    if (remaining == 0) break;
    if (out.pos == 0) return io_error(IoErrorKind::UnexpectedEof, "incomplete frame");
  }
  ZSTD_freeCCtx(z.cctx);
  z.cctx = nullptr;
  return z.below->finish();
}

// ---- CompressSink ------------------------------------------------------------

CompressSink::CompressSink(CompressionMethod method, std::unique_ptr<ByteSink> layer)
    : method_(method), layer_(std::move(layer)) {
  ORVEX_CHECK(layer_ != nullptr);
}

Status CompressSink::write(ByteSpan data) {
  if (finished_) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  return layer_->write(data);
}

Status CompressSink::finish() {
  if (finished_) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  finished_ = true;
  return layer_->finish();
}

}  // namespace orvex

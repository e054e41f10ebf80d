/*
 * Carries an archive's bytes down through compression and optional encryption into a buffered
 * file, and deletes the temporary file by name if it is never put in place. Data is pushed: a
 * write on the top sink calls the one below it, with the compressor and the file buffer each
 * holding some bytes back. Finishing runs the same way down, each layer emptying itself before it
 * finishes the next, so an error on the way leaves the lower layers unfinished. The guard shares
 * no state with the sinks; it knows only a path.
 */
#include "archive/writer_chain.h"

#include <cstring>
#include <vector>

#include "archive/zstd_stream.h"
#include "crypto/chunk_stream.h"
#include "util/fault.h"
#include "util/work_buffer.h"

namespace orvex {

void append_path_suffix(std::string& path, std::string_view suffix) { path.append(suffix); }

// ---- TempArchiveGuard --------------------------------------------------------

TempArchiveGuard::TempArchiveGuard(TempArchiveGuard&& other) noexcept
    : path_(std::move(other.path_)), armed_(other.armed_) {
  // Moving the string does not clear the flag, so without this both guards would stay armed and
  // the source could still delete a file.
  other.armed_ = false;
}

TempArchiveGuard& TempArchiveGuard::operator=(TempArchiveGuard&& other) noexcept {
  // Without this test, a self-move would delete the very file the guard holds.
  if (this != &other) {
    remove_if_armed();
    path_ = std::move(other.path_);
    armed_ = other.armed_;
    other.armed_ = false;
  }
  return *this;
}

TempArchiveGuard::~TempArchiveGuard() { remove_if_armed(); }

// Disarms even when the removal fails, so deletion is tried once at most.
void TempArchiveGuard::remove_if_armed() {
  if (armed_) (void)platform::remove_file(path_);  // nothing more can be done about a failure here
  armed_ = false;
}

// ---- BufferedFileWriter ------------------------------------------------------

BufferedFileWriter::BufferedFileWriter(platform::File file, std::size_t buffer, SyncOnFinish sync)
    : file_(std::move(file)),
      size_(work_buffer_size(buffer)),
      sync_(sync),
      buf_(std::make_unique_for_overwrite<std::uint8_t[]>(size_)) {}

// Emptying the buffer first means no later flush can write the dropped bytes.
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
  // Cleared before the write, so after a failure the destructor's flush does not send the same
  // bytes again.
  fill_ = 0;
  return file_.write_all(ByteSpan(buf_.get(), n));
}

Status BufferedFileWriter::write(ByteSpan data) {
  if (!file_.is_open()) return io_error(IoErrorKind::WriteZero, "failed to write whole buffer");
  if (data.empty()) return {};
  // The strict comparison keeps fill_ below size_. With size_ 262144 and fill_ 262000, 143 bytes
  // are copied, while 144 would fill the buffer exactly and so flush it first.
  if (data.size() < size_ - fill_) {
    std::memcpy(buf_.get() + fill_, data.data(), data.size());
    fill_ += data.size();
    return {};
  }
  ORVEX_TRY(flush_buffer());
  // Must follow the flush, or these bytes would overtake the earlier ones still buffered.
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
  // Without a key, kdf and header_bytes are ignored and may be empty.
  if (key == nullptr) return file_writer;
  ORVEX_CHECK(kdf != nullptr && header_bytes.size() == HEADER_AD_LEN);
  return std::make_unique<EncryptWriter>(std::move(file_writer), *key,
                                         std::span<const std::uint8_t, NONCE_PREFIX_LEN>(kdf->nonce_prefix),
                                         header_bytes.first<HEADER_AD_LEN>());
}

// ---- ZstdSink ----------------------------------------------------------------

struct ZstdSink::Impl {
  std::unique_ptr<ZstdStreamEncoder> encoder;
  std::unique_ptr<ByteSink> below;
  bool finished = false;
};

ZstdSink::ZstdSink(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ZstdSink::~ZstdSink() = default;

Result<std::unique_ptr<ZstdSink>> ZstdSink::create(std::unique_ptr<ByteSink> crypt_sink, int level) {
  auto impl = std::make_unique<Impl>();
  // Ownership is taken before the encoder exists, so a failed creation also destroys the sink
  // passed in.
  impl->below = std::move(crypt_sink);
  auto encoder = ZstdStreamEncoder::create(level);
  if (!encoder) return std::move(encoder).error();
  impl->encoder = std::move(*encoder);
  return std::unique_ptr<ZstdSink>(new ZstdSink(std::move(impl)));
}

// The encoder settings must be made before finish(), which frees the encoder.
Status ZstdSink::set_workers(std::uint32_t workers) { return impl_->encoder->set_workers(workers); }
Status ZstdSink::set_checksum(bool on) { return impl_->encoder->set_checksum(on); }
Status ZstdSink::set_long_window() { return impl_->encoder->set_long_window(); }
void ZstdSink::set_cancel(std::function<bool()> cancelled) { impl_->encoder->set_cancel(std::move(cancelled)); }
void ZstdSink::set_consumed(std::function<void(std::uint64_t)> consumed) {
  impl_->encoder->set_consumed(std::move(consumed));
}

Status ZstdSink::write(ByteSpan data) {
  Impl& z = *impl_;
  if (z.finished) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  return z.encoder->compress(data, *z.below);
}

Status ZstdSink::finish() {
  Impl& z = *impl_;
  if (z.finished) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  // Set before the frame is ended, so a failed finish cannot be retried onto a partly written
  // frame.
  z.finished = true;
  ORVEX_TRY(z.encoder->end_frame(*z.below));
  z.encoder.reset();  // joins zstd's workers before the layers below finish
  return z.below->finish();
}

// ---- CompressSink ------------------------------------------------------------

CompressSink::CompressSink(CompressionMethod method, std::unique_ptr<ByteSink> layer)
    : method_(method), layer_(std::move(layer)) {
  ORVEX_CHECK(layer_ != nullptr);
}

Status CompressSink::write(ByteSpan data) {
  if (finished_) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  Status st = layer_->write(data);
  // Only a write that succeeded whole is counted: if 100 bytes fail midway, written_ stays as it
  // was, even if the layer took some of them.
  if (st) {
    written_ += data.size();
    if (stored_ && method_ == CompressionMethod::Store) stored_(data.size());
  }
  return st;
}

Status CompressSink::finish() {
  if (finished_) return io_error(IoErrorKind::WriteZero, "writer will not accept any more data");
  finished_ = true;
  return layer_->finish();
}

}  // namespace orvex

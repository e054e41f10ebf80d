// The writer chain of an archive being written, bottom up:
//   temporary file "<archive>.tmp" (TempArchiveGuard removes it unless it was
//   moved into place) -> BufferedFileWriter (256 KiB; the plain header goes in
//   first) -> CryptSink (the file writer itself, or an EncryptWriter over it)
//   -> CompressSink (store, one Zstandard frame, or the block engine).
// Each layer owns the one below; finishing the top finishes the chain
// downwards and puts the file's data on disk (for every archive, encrypted or
// not). Dropping the top abandons the chain: buffers are written into the
// temporary file, the file is closed, keys are wiped, no final chunk or frame
// end is written. Used by one thread; Zstandard's workers are internal to it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "archive/container.h"
#include "crypto/secret.h"
#include "platform/files.h"
#include "util/stream.h"

namespace orvex {

// Appends suffix (".tmp", ".orv") to path in place, byte for byte.
void append_path_suffix(std::string& path, std::string_view suffix);

// The armed path of a temporary archive: dropping an armed guard deletes the
// file (a failure to delete is ignored). Movable, not copyable.
class TempArchiveGuard {
 public:
  TempArchiveGuard() = default;
  explicit TempArchiveGuard(std::string path) : path_(std::move(path)), armed_(true) {}
  TempArchiveGuard(TempArchiveGuard&& other) noexcept;
  TempArchiveGuard& operator=(TempArchiveGuard&& other) noexcept;
  TempArchiveGuard(const TempArchiveGuard&) = delete;
  TempArchiveGuard& operator=(const TempArchiveGuard&) = delete;
  ~TempArchiveGuard();

  const std::string& path() const { return path_; }
  bool armed() const { return armed_; }
  // After the successful move into place: the file no longer exists under its name.
  void disarm() { armed_ = false; }

 private:
  void remove_if_armed();
  std::string path_;
  bool armed_ = false;
};

inline constexpr std::size_t FILE_WRITER_BUFFER = 262144;

// The buffered file writer of every file the system writes (the archive,
// extracted files, standard output of `p`): small writes are copied into the
// buffer, a write that does not fit first writes the buffer out, and one at
// least as large as the buffer goes to the file directly. finish() writes
// the buffer out, syncs the file to disk when asked to (the archive) and
// closes it. Dropping it unfinished writes the buffer out (failure ignored)
// and closes the file; discard() closes it without writing the buffer.
enum class SyncOnFinish : bool { No = false, Yes = true };
class BufferedFileWriter final : public ByteSink {
 public:
  explicit BufferedFileWriter(platform::File file, std::size_t buffer = FILE_WRITER_BUFFER,
                              SyncOnFinish sync = SyncOnFinish::Yes);
  ~BufferedFileWriter() override;
  Status write(ByteSpan data) override;
  Status finish() override;
  void discard();

 private:
  Status flush_buffer();
  platform::File file_;
  std::size_t size_;
  SyncOnFinish sync_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t fill_ = 0;
};

// CryptSink: the file writer itself (plain) or an EncryptWriter over it.
// With a key, header_bytes must be the 59 bytes of header and KdfParams; the
// caller wipes its own key copy afterwards.
std::unique_ptr<ByteSink> new_crypt_sink(std::unique_ptr<ByteSink> file_writer, const Key* key,
                                         const KdfParams* kdf, std::span<const std::uint8_t> header_bytes);

// Builds the block engine's writer (method 2) over the CryptSink. The engine
// module provides it; the archive library does not link the engine, which
// itself builds on the archive library's errors and progress.
using EngineWriterFactory = std::unique_ptr<ByteSink> (*)(std::unique_ptr<ByteSink> crypt_sink);


// The Zstandard layer: one frame per finish; writes feed the compressor, whose
// 32 KiB output buffer goes to the CryptSink as it fills. Errors: Other with
// zstd's error name; WriteZero "writer will not accept any more data" when the
// layer below takes nothing; finish(): UnexpectedEof "incomplete frame" when
// zstd reports more to do but produces nothing.
class ZstdSink final : public ByteSink {
 public:
  // Creates the context at level with an empty dictionary (Other on failure;
  // callers: "Cannot start compressor").
  static Result<std::unique_ptr<ZstdSink>> create(std::unique_ptr<ByteSink> crypt_sink, int level);
  ~ZstdSink() override;
  // Worker threads (callers apply their own failure rule).
  Status set_workers(std::uint32_t workers);
  // Content checksum of the frame.
  Status set_checksum(bool on);
  // Window log 27 with long-distance matching.
  Status set_long_window();
  // ZstdStreamEncoder::set_cancel.
  void set_cancel(std::function<bool()> cancelled);
  // ZstdStreamEncoder::set_consumed.
  void set_consumed(std::function<void(std::uint64_t)> consumed);
  Status write(ByteSpan data) override;
  Status finish() override;

  struct Impl;

 private:
  explicit ZstdSink(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The top of the chain: every record, data byte, CRC, filtered body and the end
// record goes through write() (sink_write: write-all). The variant is chosen by
// the method byte:
//   Store  - layer() is the CryptSink; bytes pass unchanged.
//   Zstd   - layer() is a ZstdSink over the CryptSink.
//   Engine - layer() is the block engine's writer over the CryptSink.
// finish() (finish_compress_sink) ends the frame or the block stream and finishes
// everything below; the chain is single use.
//
// Block-engine seam: the engine module's EngineWriter is a ByteSink whose
// write() fails with Other "no block started" before its first start_block and
// whose finish() finishes the open block, writes the end tag 0x00 to the
// CryptSink and finishes that. It is wrapped with
// CompressSink(CompressionMethod::Engine, std::move(engine_writer)) (the
// archive writer does this through an EngineWriterFactory); the add and delete
// commands reach it through layer() to call start_block.
class CompressSink final : public ByteSink {
 public:
  CompressSink(CompressionMethod method, std::unique_ptr<ByteSink> layer);
  CompressionMethod method() const { return method_; }
  ByteSink& layer() { return *layer_; }
  Status write(ByteSpan data) override;
  Status finish() override;
  // The entry-stream bytes written so far.
  std::uint64_t written() const { return written_; }
  // Store only: the compressor of the other methods reports what it has
  // compressed (ZstdSink::set_consumed, EngineWriter::set_consumed); stored
  // bytes count as done once they are written.
  void set_stored(std::function<void(std::uint64_t)> consumed) { stored_ = std::move(consumed); }

 private:
  CompressionMethod method_;
  std::unique_ptr<ByteSink> layer_;
  bool finished_ = false;
  std::uint64_t written_ = 0;
  std::function<void(std::uint64_t)> stored_;
};

// Free-function forms of the two operations.
inline Status sink_write(CompressSink& sink, ByteSpan data) { return sink.write(data); }
inline Status finish_compress_sink(CompressSink& sink) { return sink.finish(); }

}  // namespace orvex

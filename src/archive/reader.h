// Reading an archive: open_archive validates the header, gets the
// password and derives the key for encrypted archives, and stacks the
// decoding layers over the file, bottom up:
//   ProgressFileReader (256 KiB buffer; every file read adds to
//   PROGRESS.bytes_done) -> DecryptSource when encrypted -> the decoder by
//   method (store: none; Zstandard stream; block engine).
// The ArchiveReader is the decoded entry stream as one forward-only
// ByteSource; records are read with read_entry_record, data with the helpers
// below, the rest is drained with verify_archive_end. Used by one thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "archive/container.h"
#include "archive/entry_record.h"
#include "archive/errors.h"
#include "archive/password.h"
#include "archive/progress.h"
#include "archive/read_ahead.h"
#include "crypto/secret.h"
#include "platform/files.h"
#include "util/stream.h"

namespace orvex {

inline constexpr std::size_t FILE_READER_BUFFER = 262144;
inline constexpr std::size_t CRC_WORK_BUFFER = 262144;  // the work buffer of crc_entry_data

// The archive file under a 256 KiB buffer. A read that finds the buffer empty
// and is at least as large as the buffer goes straight to the file; otherwise
// the buffer is refilled with one read. Every file read adds its count to the
// job's bytes_done and first looks at its cancel flag (a set flag fails the
// read with cancelled_io_error, so a cancel reaches every reading loop within
// one buffer). BrokenPipe counts as end of file (the platform layer repeats
// interrupted reads itself).
class ProgressFileReader final : public ByteSource {
 public:
  ProgressFileReader(platform::File file, ProgressState& progress);
  Result<std::size_t> read(MutableByteSpan buf) override;

 private:
  Result<std::size_t> file_read(MutableByteSpan buf);
  platform::File file_;
  ProgressState* progress_;
  std::unique_ptr<std::uint8_t[]> buf_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
};

// progress_file_read: the read of the buffered archive file.
inline Result<std::size_t> progress_file_read(ProgressFileReader& reader, MutableByteSpan buf) {
  return reader.read(buf);
}

// An opened archive positioned on its entry stream. read() is the decoded
// stream (0 at its end). Errors of read() are the layers' IoErrors
// (authentication, chunk framing, "incomplete frame", zstd's error names);
// callers add their context with to_command_error.
//
// Block-engine seam: for method 2 the decoder is the engine module's block
// reader (a ByteSource over the DecryptSource), built by the
// BlockReaderFactory given to open_archive; decoder() gives it back to
// the delete command for the current block's spec and the block count.
// Builds the block engine's reader (method 2) over the decrypted stream. The
// engine module provides it; the archive library does not link the engine.
using BlockReaderFactory = std::unique_ptr<ByteSource> (*)(std::unique_ptr<ByteSource> source);

class ArchiveReader final : public ByteSource {
 public:
  ArchiveReader(ArchiveReader&&) noexcept;
  ArchiveReader& operator=(ArchiveReader&&) noexcept;
  ~ArchiveReader() override;

  bool encrypted() const { return encrypted_; }
  CompressionMethod method() const { return method_; }
  // The reading password of an encrypted archive (null otherwise): the delete
  // command writes its new archive with it. Wiped when the reader is closed.
  const Password* password() const { return password_.get(); }
  ByteSource& decoder() { return *decoder_; }
  ProgressState& progress() { return *progress_; }
  Result<std::size_t> read(MutableByteSpan buf) override;
  // Bytes of the entry stream read so far.
  std::uint64_t position() const { return position_; }
  // Decodes ahead on a thread of the reader's own from here on (see
  // read_ahead.h); keep lives until that thread has been joined. At most once.
  void start_read_ahead(ReadAheadOptions options, std::shared_ptr<void> keep = {});

 private:
  friend CommandResult<ArchiveReader> open_archive(const struct ArchiveOpenParams& params);
  ArchiveReader() = default;

  ProgressState* progress_ = &PROGRESS;
  std::unique_ptr<Password> password_;
  std::unique_ptr<ByteSource> decoder_;
  std::shared_ptr<void> ahead_keep_;
  // After decoder_ and ahead_keep_: its thread uses both and is joined first.
  std::unique_ptr<ReadAhead> ahead_;
  std::uint64_t position_ = 0;
  bool encrypted_ = false;
  CompressionMethod method_ = CompressionMethod::Store;
};

struct ArchiveOpenParams {
  std::string path;
  // Asked for the password of an encrypted archive; null: WrongPassword
  // PASSWORD_REQUIRED_MESSAGE.
  PasswordProvider password;
  BlockReaderFactory block_reader = nullptr;
  ProgressState* progress = &PROGRESS;  // the job's; it must outlive the reader
};

// Opens params.path. Sets the job's bytes_done to 0 and bytes_total to the
// file's size first. Prints nothing. Failures:
//   Fatal "Cannot open '{}': file not found." / "Cannot open '{}': {}"
//   the header checks (check_archive_header), with before them
//   Damaged "'{}' is not a valid .orv archive (file too short)."
//   Damaged "Archive header is truncated." / the KdfParams check
//   the password provider's failures
//   Fatal "invalid key-derivation parameters: {}"
//   "Cannot start decompressor: {}"
//   Fatal "Archive uses the block engine (method 2), which this build cannot read yet."
//     (method 2 without a block_reader factory; refused before any password)
// A wrong password is found by the first read, not here.
CommandResult<ArchiveReader> open_archive(const ArchiveOpenParams& params);

// Exactly buf.size() bytes of the decoded stream; UnexpectedEof "failed to fill
// whole buffer" when it ends first.
Status archive_read_exact(ArchiveReader& reader, MutableByteSpan buf);

// The CRC-32 of the next size bytes, read in pieces of at most work.size()
// bytes (give it CRC_WORK_BUFFER bytes). Damaged "Unexpected end of archive
// (file truncated?)." when the stream ends early; other failures through
// to_command_error with "Reading archive".
CommandResult<std::uint32_t> crc_entry_data(ArchiveReader& reader, std::uint64_t size, MutableByteSpan work);

// Whether a filtered entry's chunked data (ChunkReader's framing) has been
// passed over to its end.
struct MediaStreamState {
  bool ended = false;
};

// Reads and discards a filtered entry's chunked data from its start through
// ChunkReader; returns the data bytes skipped. UnexpectedEof "media stream is
// truncated" when the data ends inside a chunk. Callers add the context.
Result<std::uint64_t> skip_media_stream(ArchiveReader& reader, MediaStreamState& state);

// Passes over one file entry's data and CRC (type 1: the CRC is checked,
// Damaged "CRC mismatch in '{name}': archive is damaged.", the name shown by
// display_name; type 3: the chunked
// data and the stored CRC are skipped). Folders have neither: do not call it
// for them. nullopt on success.
std::optional<CommandError> skip_entry_data(ArchiveReader& reader, const EntryRecord& entry, MutableByteSpan work);

// After the end record: reads the stream to its end (extra bytes are accepted),
// so the last checksum, block check and chunk authentication are reached.
// Failures through to_command_error with "Verifying end of archive".
std::optional<CommandError> verify_archive_end(ArchiveReader& reader);

// Drops the reader: decoder, decryption layer (wiping its key), file, and
// then the password's whole buffer is wiped.
void close_archive(ArchiveReader&& reader);

}  // namespace orvex

/*
 * Opens an archive as a stack of byte sources and reads, skips or checks entry data in stream
 * order. open_archive takes the header straight from the file reader, then moves that reader into
 * the decryption layer, if the archive is encrypted, and the result into the decoder for the
 * method. ArchiveReader::read pulls from the top of the stack and counts in position_ what it
 * hands out; after start_read_ahead the bytes come from the reading thread's queue instead. The
 * helpers at the end all advance this one stream, so an entry's data and its stored CRC must both
 * be passed before the next record can be read.
 */
#include "archive/reader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "archive/read_ahead_detail.h"
#include "archive/zstd_stream.h"
#include "crypto/chunk_stream.h"
#include "crypto/kdf.h"
#include "platform/console.h"
#include "util/bytes.h"
#include "util/crc32.h"
#include "util/display_name.h"
#include "util/fault.h"
#include "util/work_buffer.h"

namespace orvex {

// ---- ProgressFileReader ------------------------------------------------------

namespace {

constexpr std::size_t FILE_BUFFER = work_buffer_size(FILE_READER_BUFFER);

}  // namespace

ProgressFileReader::ProgressFileReader(platform::File file, ProgressState& progress)
    : file_(std::move(file)), progress_(&progress), buf_(std::make_unique_for_overwrite<std::uint8_t[]>(FILE_BUFFER)) {}

// Counts bytes when they leave the file, not when they are handed on, so bytes_done runs ahead of
// what the layers above have received. A failed read adds nothing.
Result<std::size_t> ProgressFileReader::file_read(MutableByteSpan buf) {
  if (progress_->cancelled()) return cancelled_io_error();
  auto got = file_.read(buf);
  if (!got) {
    if (got.error().kind == IoErrorKind::BrokenPipe) return std::size_t(0);
    return got;
  }
  progress_->bytes_done.fetch_add(*got, std::memory_order_relaxed);
  return got;
}

Result<std::size_t> ProgressFileReader::read(MutableByteSpan buf) {
  if (buf.empty()) return std::size_t(0);
  if (pos_ == fill_) {
    // Going past the buffer saves a copy and keeps the byte order, because the buffer is known to
    // be empty here.
    if (buf.size() >= FILE_BUFFER) return file_read(buf);
    auto got = file_read(MutableByteSpan(buf_.get(), FILE_BUFFER));
    // pos_ and fill_ are still equal after an error, so the next call goes to the file again
    // instead of handing out old buffer contents.
    if (!got) return got;
    pos_ = 0;
    fill_ = *got;
    if (fill_ == 0) return std::size_t(0);
  }
  // A read may be short: with 100 bytes left and 4096 asked for, it returns 100 and leaves the
  // file alone. Callers that need an exact count go through read_full or read_exact.
  const std::size_t n = std::min(buf.size(), fill_ - pos_);
  std::memcpy(buf.data(), buf_.get() + pos_, n);
  pos_ += n;
  return n;
}

// ---- ArchiveReader -------------------------------------------------------------

ArchiveReader::ArchiveReader(ArchiveReader&&) noexcept = default;
ArchiveReader& ArchiveReader::operator=(ArchiveReader&&) noexcept = default;
ArchiveReader::~ArchiveReader() = default;

Result<std::size_t> ArchiveReader::read(MutableByteSpan buf) {
  if (!ahead_) {
    auto got = decoder_->read(buf);
    if (got) position_ += *got;
    return got;
  }
  // The file is read by the reading thread, far ahead: the cancel is
  // looked at here too, so it is seen as soon as the caller reads.
  if (progress_->cancelled()) return cancelled_io_error();
  auto got = ahead_->consume(buf);
  if (got) {
    position_ += *got;
    // position_ is updated first, so the callback gets the offset after this read. It is also
    // called for a read of 0 bytes, with the position unchanged.
    if (ahead_->options().on_consumed) ahead_->options().on_consumed(position_);
  }
  return got;
}

// ahead_keep_ is set before the thread exists, because the scout may run at once and use what it
// keeps alive. The thread counts from position_, so its offsets agree with position(). From here
// on the decoder is read by that thread, and other code must not read from it directly.
void ArchiveReader::start_read_ahead(ReadAheadOptions options, std::shared_ptr<void> keep) {
  ORVEX_CHECK(!ahead_);
  ahead_keep_ = std::move(keep);
  ahead_ = std::make_unique<ReadAhead>(*decoder_, position_, std::move(options));
}

const char* const PASSWORD_REQUIRED_MESSAGE =
    "This archive is encrypted and a password is required.\n"
    "Use -p<password> on the command line, or set the ORVEX_PASSWORD environment variable.";

// Copies of the returned provider share one string, and each call builds a new Password from it.
PasswordProvider known_password(std::string text) {
  auto shared = std::make_shared<std::string>(std::move(text));
  return [shared]() -> std::variant<Password, CommandError> { return Password::from_text(*shared); };
}

CommandResult<ArchiveReader> open_archive(const ArchiveOpenParams& params) {
  const std::string& path = params.path;
  const BlockReaderFactory block_reader = params.block_reader;
  ProgressState& progress = *params.progress;
  auto file = platform::open_read(path);
  if (!file) {
    if (file.error().kind == IoErrorKind::NotFound)
      return CommandError{ErrorClass::Fatal, "Cannot open '" + path + "': file not found."};
    return CommandError{ErrorClass::Fatal, "Cannot open '" + path + "': " + file.error().text()};
  }
  // The file reader fails every read once the job is cancelled; say so
  // rather than call the header short.
  if (progress.cancelled()) return cancelled_error();
  progress.bytes_done.store(0, std::memory_order_relaxed);
  auto size = file->size();
  // A size that cannot be found is not an error; the total is then 0.
  progress.bytes_total.store(size ? *size : 0, std::memory_order_relaxed);

  auto file_reader = std::make_unique<ProgressFileReader>(std::move(*file), progress);
  // Filled in two steps, since the key-derivation parameters follow the fixed header only in
  // encrypted archives. The decryption layer is given the whole array, so the bytes must stay
  // exactly as they were read.
  std::array<std::uint8_t, HEADER_AD_LEN> header{};
  auto got = read_full(*file_reader, MutableByteSpan(header.data(), ARCHIVE_HEADER_LEN));
  if (!got || *got < ARCHIVE_HEADER_LEN)
    return CommandError{ErrorClass::Damaged, "'" + path + "' is not a valid .orv archive (file too short)."};
  auto checked = check_archive_header(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN>(header.data(), ARCHIVE_HEADER_LEN), path);
  if (auto* e = std::get_if<CommandError>(&checked)) return std::move(*e);
  const ArchiveHeader head = std::get<ArchiveHeader>(checked);

  // Without the block engine's reader such archives are refused before any
  // password is asked for.
  if (head.method == CompressionMethod::Engine && block_reader == nullptr)
    return CommandError{ErrorClass::Fatal, "Archive uses the block engine (method 2), which this build cannot read yet."};

  ArchiveReader r;
  r.progress_ = &progress;
  r.encrypted_ = head.encrypted;
  r.method_ = head.method;
  std::unique_ptr<ByteSource> source;
  if (head.encrypted) {
    // Must be read before file_reader is moved into the decryption layer, which then starts at the
    // first byte after the parameters. They are checked before the password is asked for, so a bad
    // header never leads to a prompt.
    auto kgot = read_full(*file_reader, MutableByteSpan(header.data() + ARCHIVE_HEADER_LEN, KDF_PARAMS_LEN));
    if (!kgot || *kgot < KDF_PARAMS_LEN) return CommandError{ErrorClass::Damaged, "Archive header is truncated."};
    auto kdf_checked = check_archive_kdf_params(
        std::span<const std::uint8_t, KDF_PARAMS_LEN>(header.data() + ARCHIVE_HEADER_LEN, KDF_PARAMS_LEN));
    if (auto* e = std::get_if<CommandError>(&kdf_checked)) return std::move(*e);
    const KdfParams kdf = std::get<KdfParams>(kdf_checked);

    if (!params.password) return CommandError{ErrorClass::WrongPassword, PASSWORD_REQUIRED_MESSAGE};
    auto pw = params.password();
    if (auto* e = std::get_if<CommandError>(&pw)) return std::move(*e);
    // Kept in the reader beyond the key derivation, because password() hands it out later.
    r.password_ = std::make_unique<Password>(std::move(std::get<Password>(pw)));
    Key key;  // wiped when this scope ends
    if (Status st = derive_key(r.password_->bytes(), kdf.salt, kdf.memory_kib, kdf.time_cost, kdf.lanes, key); !st)
      return CommandError{ErrorClass::Fatal, st.error().text()};
    source = std::make_unique<DecryptSource>(std::move(file_reader), key,
                                             std::span<const std::uint8_t, NONCE_PREFIX_LEN>(kdf.nonce_prefix),
                                             std::span<const std::uint8_t, HEADER_AD_LEN>(header));
  } else {
    source = std::move(file_reader);
  }

  switch (head.method) {
    case CompressionMethod::Store:
      // Without compression the file or decryption layer itself serves as the decoder.
      r.decoder_ = std::move(source);
      break;
    case CompressionMethod::Zstd: {
      auto z = ZstdStreamDecoder::create(std::move(source));
      if (!z) return to_command_error(std::move(z).error(), "Cannot start decompressor");
      r.decoder_ = std::move(*z);
      break;
    }
    case CompressionMethod::Engine:
      r.decoder_ = block_reader(std::move(source));
      // The factory pointer was checked before the password step; this checks what it built, since
      // read uses decoder_ without a test.
      ORVEX_CHECK(r.decoder_ != nullptr);
      break;
  }
  return r;
}

Status archive_read_exact(ArchiveReader& reader, MutableByteSpan buf) { return read_exact(reader, buf); }

// Asks for no more than is left, so the stream ends up exactly at the stored CRC. For 600000 bytes
// and a work buffer of 262144 the requests are 262144, 262144 and 75712 if each is filled; short
// reads only add rounds. A size of 0 reads nothing and returns 0.
CommandResult<std::uint32_t> crc_entry_data(ArchiveReader& reader, std::uint64_t size, MutableByteSpan work) {
  ORVEX_CHECK(!work.empty());
  std::uint32_t crc = 0;
  std::uint64_t left = size;
  while (left > 0) {
    // The minimum is taken in 64 bits before narrowing, so a large entry size is not cut off where
    // size_t is smaller.
    const std::size_t want = std::size_t(std::min<std::uint64_t>(left, work.size()));
    auto got = reader.read(work.first(want));
    if (!got) return to_command_error(std::move(got).error(), "Reading archive");
    if (*got == 0) return CommandError{ErrorClass::Damaged, "Unexpected end of archive (file truncated?)."};
    crc = crc32_update(crc, work.first(*got));
    left -= *got;
  }
  return crc;
}

Result<std::uint64_t> skip_media_stream(ArchiveReader& reader, MediaStreamState& state) {
  // A second call must not read: the stream already stands at the stored CRC, which would be taken
  // for chunk framing. ended is set only on success, so a failed skip is not mistaken for a
  // finished one.
  if (state.ended) return std::uint64_t(0);
  ChunkReader chunks(reader);
  auto skipped = chunks.skip_rest();
  if (skipped) state.ended = true;
  return skipped;
}

// Both kinds of entry end with a four-byte little-endian CRC. It is compared for unfiltered data;
// for filtered data it is only stepped over, as no CRC is computed here.
std::optional<CommandError> skip_entry_data(ArchiveReader& reader, const EntryRecord& entry, MutableByteSpan work) {
  std::uint8_t stored[4];
  if (!entry.filter) {
    auto crc = crc_entry_data(reader, entry.size, work);
    if (auto* e = std::get_if<CommandError>(&crc)) return std::move(*e);
    if (Status st = archive_read_exact(reader, stored); !st)
      return to_command_error(std::move(st).error(), "Reading archive");
    if (load_le32(stored) != std::get<std::uint32_t>(crc))
      return CommandError{ErrorClass::Damaged, "CRC mismatch in '" + display_name(entry.name) + "': archive is damaged."};
    return std::nullopt;
  }
  MediaStreamState state;
  if (auto skipped = skip_media_stream(reader, state); !skipped)
    return to_command_error(std::move(skipped).error(), "Reading archive");
  if (Status st = archive_read_exact(reader, stored); !st)
    return to_command_error(std::move(st).error(), "Reading archive");
  return std::nullopt;
}

// The bytes are thrown away; what matters is that reading up to 0 makes the layers below report
// their errors. With read-ahead running, those errors come through the queue, after the bytes
// before them.
std::optional<CommandError> verify_archive_end(ArchiveReader& reader) {
  std::uint8_t scratch[8192];
  for (;;) {
    auto got = reader.read(scratch);
    if (!got) return to_command_error(std::move(got).error(), "Verifying end of archive");
    if (*got == 0) return std::nullopt;
  }
}

// Moving into a local makes the destruction happen here rather than whenever the caller's object
// goes. Members are destroyed in reverse order, so a read-ahead thread is joined before the
// decoder it uses is gone.
void close_archive(ArchiveReader&& reader) {
  // The decoder (and with it the decryption layer's key and the file) goes
  // first, then the password, whose whole buffer is wiped.
  ArchiveReader dropped = std::move(reader);
}

}  // namespace orvex

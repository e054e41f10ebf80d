#include "archive/archive_writer.h"

#include <cstring>

#include "crypto/kdf.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/system.h"
#include "util/fault.h"

namespace orvex {

ZstdSettings zstd_settings_for_add(int level, std::uint64_t threads) {
  ZstdSettings s;
  s.level = level;
  s.threads = threads;
  s.workers_must_work = true;
  s.checksum = true;
  s.long_window = level >= 15;
  return s;
}

ZstdSettings zstd_settings_for_delete(std::uint64_t threads) {
  ZstdSettings s;
  s.level = 15;
  s.threads = threads;
  s.workers_must_work = false;
  s.checksum = true;
  s.long_window = true;
  return s;
}

namespace {

Result<std::unique_ptr<ZstdSink>> build_zstd(std::unique_ptr<ByteSink> crypt, const ZstdSettings& s,
                                             std::optional<CommandError>& error) {
  auto sink = ZstdSink::create(std::move(crypt), s.level);
  if (!sink) {
    error = to_command_error(sink.error(), "Cannot start compressor");
    return std::move(sink).error();
  }
  std::uint64_t threads = s.threads;
  if (threads == 0) threads = platform::processor_count();
  if (threads == 0) threads = 1;
  if (threads > 0xFFFF) threads = 0xFFFF;  // set_workers caps it at zstd's own ceiling
  // Always zstd's worker mode, even for one thread: its output does not depend
  // on the worker count, so the same input gives the same archive at -mt1 and -mt8.
  if (Status st = (*sink)->set_workers(std::uint32_t(threads)); !st && s.workers_must_work) {
    error = to_command_error(st.error(), "Cannot enable multithreading");
    return std::move(st).error();
  }
  (void)(*sink)->set_checksum(s.checksum);
  if (s.long_window) (void)(*sink)->set_long_window();
  return sink;
}

}  // namespace

CommandResult<ArchiveWriter> begin_archive_write(const ArchiveWriteParams& params) {
  if (params.method == CompressionMethod::Engine && params.engine_writer == nullptr)
    return CommandError{ErrorClass::Fatal,
                        "Cannot start compressor: the block engine (method 2) is not available in this build yet."};

  ArchiveWriter w;
  // An archive named through a symbolic link is written beside the file the
  // link finally names and replaces that file: the link stays a link and the
  // archive it names changes.
  w.archive_path_ = params.archive_path;
  if (auto st = platform::lstat_path(params.archive_path); st && st->type == platform::FileType::Symlink)
    if (auto real = platform::canonical_path(params.archive_path)) w.archive_path_ = *real;
  std::string temp = w.archive_path_;
  append_path_suffix(temp, ".tmp");

  const bool encrypted = params.password != nullptr;
  KdfParams kdf;
  if (encrypted) {
    if (params.kdf_override) {
      kdf = *params.kdf_override;
    } else {
      auto fresh = new_kdf_params();
      if (!fresh) return CommandError{ErrorClass::Fatal, "Cannot get random bytes: " + fresh.error().text()};
      kdf = *fresh;
    }
  }

  // Never through a symbolic link planted at the temporary name, and never a
  // temporary file that another writer still holds: two writers sharing it
  // would leave a damaged archive while both report success.
  auto locked = platform::open_locked_for_rewrite(temp);
  if (!locked) return report_create_error(temp, locked.error());
  if (!locked->has_value())
    return CommandError{ErrorClass::Fatal, "Archive '" + params.archive_path +
                                               "' is being written by another process (its temporary file '" + temp +
                                               "' is locked); nothing was changed."};
  platform::File file = std::move(**locked);
  w.guard_ = TempArchiveGuard(temp);
  // The lock is held by a second handle until the writer is dropped, past the
  // close of the file and the move into place (or the removal).
  auto holder = file.duplicate();
  if (!holder) return report_create_error(temp, holder.error());
  w.lock_ = std::move(*holder);
  // A replaced archive keeps the permissions of the one it replaces: a
  // private (0600) archive stays private, from the first byte written.
  if (auto old = platform::lstat_path(w.archive_path_); old && old->type == platform::FileType::Regular) {
    if (Status st = file.set_mode(old->mode & 0777); !st) return report_create_error(temp, st.error());
  }

  auto file_writer = std::make_unique<BufferedFileWriter>(std::move(file));
  std::array<std::uint8_t, HEADER_AD_LEN> header{};
  const auto head = encode_archive_header(encrypted, params.method);
  std::memcpy(header.data(), head.data(), ARCHIVE_HEADER_LEN);
  std::size_t header_len = ARCHIVE_HEADER_LEN;
  if (encrypted) {
    const auto kb = encode_kdf_params(kdf);
    std::memcpy(header.data() + ARCHIVE_HEADER_LEN, kb.data(), KDF_PARAMS_LEN);
    header_len = HEADER_AD_LEN;
  }
  if (Status st = file_writer->write(ByteSpan(header.data(), header_len)); !st)
    return to_command_error(std::move(st).error(), "Write error");

  std::unique_ptr<ByteSink> crypt;
  if (encrypted) {
    if (params.before_key_derivation) params.before_key_derivation();
    Key key;  // wiped when this scope ends, on every path
    if (Status st = derive_key(params.password->bytes(), kdf.salt, kdf.memory_kib, kdf.time_cost, kdf.lanes, key); !st)
      return CommandError{ErrorClass::Fatal, st.error().text()};
    crypt = new_crypt_sink(std::move(file_writer), &key, &kdf, header);
  } else {
    crypt = new_crypt_sink(std::move(file_writer), nullptr, nullptr, {});
  }

  if (params.method == CompressionMethod::Store) {
    w.sink_ = std::make_unique<CompressSink>(CompressionMethod::Store, std::move(crypt));
    if (params.consumed) w.sink_->set_stored(params.consumed);
  } else if (params.method == CompressionMethod::Engine) {
    w.sink_ = std::make_unique<CompressSink>(CompressionMethod::Engine, params.engine_writer(std::move(crypt)));
  } else {
    std::optional<CommandError> error;
    auto zs = build_zstd(std::move(crypt), params.zstd, error);
    if (zs && params.cancelled) (*zs)->set_cancel(params.cancelled);
    if (zs && params.consumed) (*zs)->set_consumed(params.consumed);
    if (!zs) return std::move(*error);
    w.sink_ = std::make_unique<CompressSink>(CompressionMethod::Zstd, std::move(*zs));
  }
  return w;
}

std::optional<CommandError> finish_archive_write(ArchiveWriter&& writer, bool replacing) {
  // Taken over here, so the chain and then the guard are dropped on every return.
  ArchiveWriter w = std::move(writer);
  ORVEX_CHECK(w.sink_ != nullptr);
  Status st = w.sink_->finish();
  w.sink_.reset();
  if (!st) return to_command_error(std::move(st).error(), "Cannot finish archive");
  if (Status mv = platform::rename_replace(w.guard_.path(), w.archive_path_); !mv) {
    if (replacing)
      return CommandError{ErrorClass::Fatal, "Cannot replace '" + w.archive_path_ + "': " + mv.error().text()};
    return report_create_error(w.archive_path_, mv.error());
  }
  w.guard_.disarm();
  return std::nullopt;
}

}  // namespace orvex

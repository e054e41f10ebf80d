// Writing a whole archive: the steps around the entry stream that the add and
// delete commands share. begin_archive_write creates "<archive>.tmp" (never
// through a symbolic link) under an exclusive lock held for the writer's whole
// life, gives it the permissions of the archive it will replace, arms its guard, writes the header (and KdfParams),
// derives the key for encrypted archives, and stacks the CryptSink and the
// CompressSink. The caller writes the entry stream through writer.sink()
// (write_entry_record, data, write_entry_crc, write_end_record; failures are
// reported with to_command_error(error, "Write error")), then calls
// finish_archive_write, which finishes the chain (flushing the file to disk),
// moves the temporary file over the archive and disarms the guard. Dropping an
// ArchiveWriter at any point before that (failure, cancel) drops the chain and
// then deletes the temporary file; an existing archive is never touched.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "archive/container.h"
#include "archive/errors.h"
#include "archive/writer_chain.h"
#include "crypto/secret.h"

namespace orvex {

// Zstandard choices of the caller (method 1).
struct ZstdSettings {
  int level = 3;
  // Worker threads; 0 means the machine's available parallelism. Any count of
  // 1 or more compresses through zstd's worker mode, whose output does not
  // depend on the count, so archive bytes are the same at every thread count.
  std::uint64_t threads = 1;
  // A failure to set the workers: reported as "Cannot enable multithreading"
  // (add) or ignored (delete).
  bool workers_must_work = true;
  bool checksum = true;
  bool long_window = false;  // window log 27 and long-distance matching
};

// The add command: the -m level and thread option; long window from level 15.
ZstdSettings zstd_settings_for_add(int level, std::uint64_t threads);
// The delete command: level 15, the job's threads (0: the processor count),
// long window, failures ignored.
ZstdSettings zstd_settings_for_delete(std::uint64_t threads);

struct ArchiveWriteParams {
  std::string archive_path;  // the target; the temporary file is this plus ".tmp"
  CompressionMethod method = CompressionMethod::Zstd;
  ZstdSettings zstd;         // used for method 1
  // Null: an unencrypted archive. Otherwise the key is derived from it with
  // Argon2id 64 MiB, 3 passes, 4 lanes and a fresh salt and nonce prefix.
  // The delete command passes ArchiveReader::password() of the archive it
  // rewrites, so the new archive opens with the same password.
  const Password* password = nullptr;
  // Called just before the key is derived (the console's add prints its
  // notice there); null: nothing.
  std::function<void()> before_key_derivation;
  // Method 2: builds the block engine's writer over the CryptSink. Without
  // it, method 2 is refused. The caller starts blocks through
  // sink().layer() (the EngineWriter) before the first record.
  EngineWriterFactory engine_writer = nullptr;
  // Tested while the compressor works, also while it finishes (Zstandard
  // stream; the block engine's writer takes its own, EngineWriter::set_cancel):
  // once true, writes and the finish fail as cancelled.
  std::function<bool()> cancelled;
  // Called with counts of entry-stream bytes as the compressor really
  // compresses them (stored bytes as they are written); the block engine's
  // writer takes its own, EngineWriter::set_consumed. May be called from
  // the compressor's threads. Null: nothing.
  std::function<void(std::uint64_t)> consumed;
  // Test hook: cheaper Argon2id parameters than the writers' fixed ones.
  std::optional<KdfParams> kdf_override;
};

class ArchiveWriter {
 public:
  ArchiveWriter(ArchiveWriter&&) noexcept = default;
  ArchiveWriter& operator=(ArchiveWriter&&) noexcept = default;
  ~ArchiveWriter() = default;

  // The top of the chain; every byte of the entry stream goes through it.
  CompressSink& sink() { return *sink_; }
  const std::string& temp_path() const { return guard_.path(); }
  const std::string& archive_path() const { return archive_path_; }

 private:
  friend CommandResult<ArchiveWriter> begin_archive_write(const ArchiveWriteParams& params);
  friend std::optional<CommandError> finish_archive_write(ArchiveWriter&& writer, bool replacing);
  ArchiveWriter() = default;

  // The exclusive lock on the temporary file (a second handle on it), dropped
  // last of all: no other writer can take the temporary name over before this
  // one has moved its file into place or removed it.
  platform::File lock_;
  // Declared before the chain so that it is dropped after it: the chain closes
  // the file before the guard deletes it.
  TempArchiveGuard guard_;
  std::string archive_path_;
  std::unique_ptr<CompressSink> sink_;
};

// Steps 1 to 4 of writing an archive. Failures:
//   Fatal "Cannot create '{temp path}': {}"        (the temporary file)
//   Fatal "Archive '{}' is being written by another process (its temporary
//          file '{}' is locked); nothing was changed."  (another writer holds it)
//   "Write error: ..."                              (the header)
//   Fatal "invalid key-derivation parameters: {}"   (Argon2id refused)
//   Fatal "Cannot get random bytes: {}"             (the system random source)
//   "Cannot start compressor: {}" / "Cannot enable multithreading: {}" (zstd)
//   Fatal "Cannot start compressor: the block engine (method 2) is not available in this build yet."
//     (method 2 without params.engine_writer)
// On failure nothing is left on disk.
CommandResult<ArchiveWriter> begin_archive_write(const ArchiveWriteParams& params);

// Finishes the chain ("Cannot finish archive: ..."), then moves the temporary
// file over the archive. A failed move leaves the old archive in place and is
// Fatal "Cannot create '{archive}': {}" (add, replacing = false) or
// "Cannot replace '{archive}': {}" (delete, replacing = true). On every
// failure the temporary file is deleted. nullopt on success.
std::optional<CommandError> finish_archive_write(ArchiveWriter&& writer, bool replacing = false);

}  // namespace orvex

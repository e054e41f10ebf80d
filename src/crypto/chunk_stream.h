// The encrypted solid stream: everything after an archive's 59 plain header
// bytes is a sequence of chunks, each a 4-byte big-endian length L
// (16 <= L <= 65552) and L bytes of XChaCha20-Poly1305 output (ciphertext of up
// to 65536 plaintext bytes and the tag). Every chunk uses the 59 header bytes
// as associated data and the nonce of chunk_nonce(); the last chunk carries the
// last-chunk flag, so truncation, reordering, dropping and appending are all
// detected as an authentication failure. Frozen format.
//
// EncryptWriter (a ByteSink layer) and DecryptSource (a ByteSource layer) own
// the layer below them and wipe their key and chunk buffers when the last
// chunk is done or when they are dropped. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "crypto/aead.h"
#include "crypto/secret.h"
#include "util/stream.h"

namespace orvex {

inline constexpr std::size_t CHUNK_SIZE = 65536;
inline constexpr std::size_t MIN_CHUNK_LEN = AEAD_TAG_LEN;               // 16: an empty chunk
inline constexpr std::size_t MAX_CHUNK_LEN = CHUNK_SIZE + AEAD_TAG_LEN;  // 65552
inline constexpr std::size_t HEADER_AD_LEN = 59;  // archive header and KdfParams

// Writing side. write() takes every byte; a chunk is sealed only once more than
// CHUNK_SIZE bytes wait, so the last chunk (sealed by finish()) is empty only
// when nothing was written at all. Failures: Other "encryption failed" (counter
// exhausted or the cipher refused), or the error of the layer below.
// finish() seals the last chunk, then finishes the layer below. Dropping the
// writer unfinished writes no last chunk (the stream can never be read to its end).
class EncryptWriter final : public ByteSink {
 public:
  // Copies key, prefix and header bytes; the caller wipes its own key copy.
  EncryptWriter(std::unique_ptr<ByteSink> below, const Key& key,
                std::span<const std::uint8_t, NONCE_PREFIX_LEN> nonce_prefix,
                std::span<const std::uint8_t, HEADER_AD_LEN> header_bytes);
  ~EncryptWriter() override;
  Status write(ByteSpan data) override;
  Status finish() override;

 private:
  Status seal_and_write(std::span<const std::uint8_t> plain, bool last);

  std::unique_ptr<ByteSink> below_;
  std::array<std::uint8_t, HEADER_AD_LEN> ad_;
  std::array<std::uint8_t, NONCE_PREFIX_LEN> prefix_;
  SecretBuffer chunk_;                 // plaintext not yet sealed, wiped
  std::vector<std::uint8_t> sealed_;   // ciphertext scratch (not secret)
  Key key_;
  std::uint32_t counter_ = 0;
  bool done_ = false;  // last chunk sealed, or a failure left the writer unusable
};

// Reading side. read() hands out bytes only after their whole chunk has been
// authenticated. Errors: UnexpectedEof "encrypted stream is empty or
// truncated" (no chunk at all), "truncated chunk header" (the file ends inside
// a length), "failed to fill whole buffer" (inside a chunk); InvalidData
// "invalid encrypted chunk size"; the AuthFailed error (auth_failed_error())
// for a wrong key or any altered, reordered, missing or extra chunk. After a
// failure the source is unusable; after the last chunk reads return 0.
class DecryptSource final : public ByteSource {
 public:
  // Copies key, prefix and header bytes; the caller wipes its own key copy.
  DecryptSource(std::unique_ptr<ByteSource> below, const Key& key,
                std::span<const std::uint8_t, NONCE_PREFIX_LEN> nonce_prefix,
                std::span<const std::uint8_t, HEADER_AD_LEN> header_bytes);
  ~DecryptSource() override;
  Result<std::size_t> read(MutableByteSpan buf) override;

 private:
  Status open_next_chunk();

  std::unique_ptr<ByteSource> below_;
  std::array<std::uint8_t, HEADER_AD_LEN> ad_;
  std::array<std::uint8_t, NONCE_PREFIX_LEN> prefix_;
  std::vector<std::uint8_t> sealed_;  // ciphertext of the chunk being opened
  std::vector<std::uint8_t> plain_;   // the current chunk's plaintext (wiped on replace and drop)
  std::size_t pos_ = 0;
  std::optional<std::uint32_t> lookahead_len_;
  Key key_;
  std::uint32_t counter_ = 0;
  bool finished_ = false;
  bool failed_ = false;
};

// Exactly buf.size() bytes from the decryption layer (read_exact's contract:
// UnexpectedEof "failed to fill whole buffer" at an early end).
inline Status crypt_read_exact(DecryptSource& source, MutableByteSpan buf) { return read_exact(source, buf); }

}  // namespace orvex

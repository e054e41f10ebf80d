/*
 * Cuts a byte stream into separately sealed chunks on the way down, and authenticates and
 * reassembles them on the way up. The writer holds plaintext back until it knows whether more
 * follows, because the last-chunk flag is part of the nonce; the reader learns the same by
 * fetching the next length before it opens the current chunk. Both sides count chunks from 0 in
 * step, and neither goes on after an error. The writer needs finish() to end the stream.
 */
#include "crypto/chunk_stream.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "util/bytes.h"

namespace orvex {

namespace {

// Only a last chunk may use this counter value. Another chunk after it would wrap the counter to 0
// and repeat a nonce under the same key.
constexpr std::uint32_t LAST_COUNTER = std::numeric_limits<std::uint32_t>::max();

IoError encryption_failed() { return io_error(IoErrorKind::Other, "encryption failed"); }

}  // namespace

// ---- writing ---------------------------------------------------------------

EncryptWriter::EncryptWriter(std::unique_ptr<ByteSink> below, const Key& key,
                             std::span<const std::uint8_t, NONCE_PREFIX_LEN> nonce_prefix,
                             std::span<const std::uint8_t, HEADER_AD_LEN> header_bytes)
    : below_(std::move(below)), chunk_(CHUNK_SIZE + 1) {
  std::memcpy(ad_.data(), header_bytes.data(), HEADER_AD_LEN);
  std::memcpy(prefix_.data(), nonce_prefix.data(), NONCE_PREFIX_LEN);
  std::memcpy(key_.data(), key.data(), KEY_LEN);
  sealed_.reserve(MAX_CHUNK_LEN);
}

EncryptWriter::~EncryptWriter() = default;  // key_ and chunk_ wipe themselves

Status EncryptWriter::seal_and_write(std::span<const std::uint8_t> plain, bool last) {
  if (!aead_seal(key_, chunk_nonce(prefix_, counter_, last), ad_, plain, sealed_)) return encryption_failed();
  std::uint8_t len[4];
  store_be32(len, std::uint32_t(sealed_.size()));
  ORVEX_TRY(below_->write(len));
  return below_->write(sealed_);
}

Status EncryptWriter::write(ByteSpan data) {
  if (done_) return encryption_failed();
  while (!data.empty()) {
    // Fill up to one byte more than a chunk: a chunk is sealed only when more
    // than CHUNK_SIZE bytes wait, so the last chunk is never empty unless the
    // whole stream is.
    const std::size_t take = std::min(data.size(), chunk_.capacity() - chunk_.size());
    // At most CHUNK_SIZE bytes are left over from an earlier round, so there is room for at least
    // one byte and the loop advances. Writing 65537 bytes to an empty buffer seals 65536 and keeps
    // 1.
    chunk_.append(data.first(take));
    data = data.subspan(take);
    if (chunk_.size() > CHUNK_SIZE) {
      if (counter_ == LAST_COUNTER) {
        done_ = true;
        return encryption_failed();
      }
      Status st = seal_and_write(std::span<const std::uint8_t>(chunk_.data(), CHUNK_SIZE), false);
      if (!st) {
        done_ = true;
        return st;
      }
      ++counter_;
      chunk_.drop_front(CHUNK_SIZE);
    }
  }
  return {};
}

Status EncryptWriter::finish() {
  if (done_) return encryption_failed();
  // Set before sealing, so a failed finish cannot be retried under the same nonce.
  done_ = true;
  Status st = seal_and_write(chunk_.bytes(), true);
  key_.wipe();
  chunk_.clear();
  if (!st) return st;
  return below_->finish();
}

// ---- reading ---------------------------------------------------------------

DecryptSource::DecryptSource(std::unique_ptr<ByteSource> below, const Key& key,
                             std::span<const std::uint8_t, NONCE_PREFIX_LEN> nonce_prefix,
                             std::span<const std::uint8_t, HEADER_AD_LEN> header_bytes)
    : below_(std::move(below)) {
  std::memcpy(ad_.data(), header_bytes.data(), HEADER_AD_LEN);
  std::memcpy(prefix_.data(), nonce_prefix.data(), NONCE_PREFIX_LEN);
  std::memcpy(key_.data(), key.data(), KEY_LEN);
  sealed_.reserve(MAX_CHUNK_LEN);
  // Reserved once, so that resizing never leaves an unwiped copy behind.
  plain_.reserve(CHUNK_SIZE);
}

// Covers the capacity, not the size, because a cleared or shorter vector says nothing about bytes
// left past its end.
DecryptSource::~DecryptSource() { secure_wipe(plain_.data(), plain_.capacity()); }

Status DecryptSource::open_next_chunk() {
  std::uint32_t len;
  if (lookahead_len_) {
    len = *lookahead_len_;
    lookahead_len_.reset();
  } else {
    std::uint8_t lb[4];
    // A length may straddle the reads of the layer below: read until we have
    // all four bytes or the file ends.
    auto got = read_full(*below_, lb);
    if (!got) return std::move(got).error();
    if (*got == 0) return io_error(IoErrorKind::UnexpectedEof, "encrypted stream is empty or truncated");
    if (*got < 4) return io_error(IoErrorKind::UnexpectedEof, "truncated chunk header");
    len = load_be32(lb);
  }
  // Checked before the resize, so a damaged length cannot ask for a huge buffer.
  if (len < MIN_CHUNK_LEN || len > MAX_CHUNK_LEN) return io_error(IoErrorKind::InvalidData, "invalid encrypted chunk size");
  sealed_.resize(len);
  ORVEX_TRY(read_exact(*below_, sealed_));

  // A clean end of input here marks the current chunk as last. A file cut at a chunk boundary
  // therefore has a middle chunk opened with the flag set, and its tag check fails.
  std::uint8_t next[4];
  auto ahead = read_full(*below_, next);
  if (!ahead) return std::move(ahead).error();
  bool last;
  if (*ahead == 4) {
    lookahead_len_ = load_be32(next);
    last = false;
  } else if (*ahead == 0) {
    last = true;
  } else {
    return io_error(IoErrorKind::UnexpectedEof, "truncated chunk header");
  }

  secure_wipe(plain_.data(), plain_.size());
  pos_ = 0;
  if (!last && counter_ == LAST_COUNTER) return auth_failed_error();
  const bool opened = aead_open(key_, chunk_nonce(prefix_, counter_, last), ad_, sealed_, plain_);
  if (last) {
    key_.wipe();
    finished_ = true;
  }
  if (!opened) return auth_failed_error();
  if (!last) ++counter_;
  return {};
}

Result<std::size_t> DecryptSource::read(MutableByteSpan buf) {
  if (buf.empty()) return std::size_t(0);
  if (failed_) return io_error(IoErrorKind::InvalidData, "encrypted stream is unusable after an earlier error");
  // An authenticated chunk may hold no bytes, so the loop goes on until there is data, the end or
  // an error; returning 0 early would look like the end.
  for (;;) {
    if (pos_ < plain_.size()) {
      const std::size_t n = std::min(buf.size(), plain_.size() - pos_);
      std::memcpy(buf.data(), plain_.data() + pos_, n);
      pos_ += n;
      return n;
    }
    if (finished_) return std::size_t(0);
    Status st = open_next_chunk();
    if (!st) {
      failed_ = true;
      key_.wipe();
      return std::move(st).error();
    }
  }
}

}  // namespace orvex

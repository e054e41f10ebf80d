// XChaCha20-Poly1305 (IETF construction, 24-byte nonce, 16-byte tag appended)
// through libsodium, and the chunk nonce of the archive's STREAM layout. These
// are the only entry points to the cipher; the chunk stream is built on them.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "crypto/secret.h"

namespace orvex {

inline constexpr std::size_t AEAD_NONCE_LEN = 24;
inline constexpr std::size_t AEAD_TAG_LEN = 16;
inline constexpr std::size_t NONCE_PREFIX_LEN = 19;

using AeadNonce = std::array<std::uint8_t, AEAD_NONCE_LEN>;

// Chunk nonce (frozen format): prefix (19 bytes), counter (32-bit big-endian),
// last-chunk flag (1 for the last chunk, 0 otherwise).
AeadNonce chunk_nonce(std::span<const std::uint8_t, NONCE_PREFIX_LEN> prefix, std::uint32_t counter, bool last);

// Seals plain into out (resized to plain.size() + 16: ciphertext then tag).
// Returns false only when the cipher refuses (libsodium not initialised).
[[nodiscard]] bool aead_seal(const Key& key, const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                             std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out);

// Opens sealed (ciphertext and tag, at least 16 bytes) into out (resized to
// sealed.size() - 16). The tag is checked before anything is written to out;
// false means the key, nonce, associated data or bytes do not match.
[[nodiscard]] bool aead_open(const Key& key, const AeadNonce& nonce, std::span<const std::uint8_t> ad,
                             std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out);

}  // namespace orvex

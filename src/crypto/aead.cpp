/*
 * Seals and opens single messages with libsodium's XChaCha20-Poly1305 and builds the nonce a chunk
 * is sealed under. Both directions first make sure libsodium is initialised, then size the
 * caller's vector and let the cipher write straight into it. Nothing but that one-time
 * initialisation is kept between calls, so keeping nonces unique under a key is up to the caller.
 */
#include "crypto/aead.h"

#include <sodium.h>

#include <cstring>

#include "util/bytes.h"

namespace orvex {

namespace {

bool sodium_ready() {
  // sodium_init is thread-safe and idempotent; it picks the fastest implementations.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

AeadNonce chunk_nonce(std::span<const std::uint8_t, NONCE_PREFIX_LEN> prefix, std::uint32_t counter, bool last) {
  AeadNonce n{};
  std::memcpy(n.data(), prefix.data(), NONCE_PREFIX_LEN);
  // Counter 258 in the last chunk gives bytes 19 to 22 as 00 00 01 02 and byte 23 as 1.
  store_be32(n.data() + NONCE_PREFIX_LEN, counter);
  n[23] = last ? 1 : 0;
  return n;
}

bool aead_seal(const Key& key, const AeadNonce& nonce, std::span<const std::uint8_t> ad,
               std::span<const std::uint8_t> plain, std::vector<std::uint8_t>& out) {
  static_assert(AEAD_NONCE_LEN == crypto_aead_xchacha20poly1305_ietf_NPUBBYTES);
  static_assert(AEAD_TAG_LEN == crypto_aead_xchacha20poly1305_ietf_ABYTES);
  static_assert(KEY_LEN == crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
  if (!sodium_ready()) return false;
  out.resize(plain.size() + AEAD_TAG_LEN);
  unsigned long long out_len = 0;
  const int rc = crypto_aead_xchacha20poly1305_ietf_encrypt(out.data(), &out_len, plain.data(), plain.size(),
                                                            ad.data(), ad.size(), nullptr, nonce.data(), key.data());
  return rc == 0 && out_len == out.size();
}

bool aead_open(const Key& key, const AeadNonce& nonce, std::span<const std::uint8_t> ad,
               std::span<const std::uint8_t> sealed, std::vector<std::uint8_t>& out) {
  // Fewer bytes than a tag would make the subtraction below wrap around to a huge size.
  if (!sodium_ready() || sealed.size() < AEAD_TAG_LEN) return false;
  out.resize(sealed.size() - AEAD_TAG_LEN);
  unsigned long long out_len = 0;
  // libsodium verifies the tag before it decrypts anything into out.
  const int rc = crypto_aead_xchacha20poly1305_ietf_decrypt(out.data(), &out_len, nullptr, sealed.data(),
                                                            sealed.size(), ad.data(), ad.size(), nonce.data(),
                                                            key.data());
  if (rc != 0 || out_len != out.size()) {
    // An empty out keeps the caller from taking the resized buffer for plaintext.
    out.clear();
    return false;
  }
  return true;
}

}  // namespace orvex

/*
 * Turns the fixed-size blocks at the front of an archive into structs and back, at byte offsets
 * that the encoding and decoding functions must share. On the writing side, begin_archive_write
 * draws parameters with new_kdf_params and stores them behind the encoded header. On the reading
 * side, the two check functions turn raw bytes into structs or into a CommandError. No state is
 * kept between calls.
 */
#include "archive/container.h"

#include <cstring>

#include "platform/system.h"
#include "util/bytes.h"

namespace orvex {

std::array<std::uint8_t, ARCHIVE_HEADER_LEN> encode_archive_header(bool encrypted, CompressionMethod method) {
  std::array<std::uint8_t, ARCHIVE_HEADER_LEN> h{};
  std::memcpy(h.data(), ARCHIVE_SIGNATURE.data(), ARCHIVE_SIGNATURE.size());
  h[8] = FORMAT_VERSION;
  h[9] = encrypted ? 1 : 0;
  h[10] = std::uint8_t(method);
  h[11] = 0;
  return h;
}

std::array<std::uint8_t, KDF_PARAMS_LEN> encode_kdf_params(const KdfParams& p) {
  std::array<std::uint8_t, KDF_PARAMS_LEN> b{};
  store_le32(b.data(), p.memory_kib);
  store_le32(b.data() + 4, p.time_cost);
  store_le32(b.data() + 8, p.lanes);
  // The three u32 fields fill bytes 0 to 11, so the 16-byte salt takes 12 to 27 and the 19-byte
  // nonce prefix 28 to 46, which ends the 47 bytes exactly.
  std::memcpy(b.data() + 12, p.salt.data(), SALT_LEN);
  std::memcpy(b.data() + 28, p.nonce_prefix.data(), NONCE_PREFIX_LEN);
  return b;
}

// Accepts any values; the range check is left to check_archive_kdf_params.
KdfParams decode_kdf_params(std::span<const std::uint8_t, KDF_PARAMS_LEN> b) {
  KdfParams p;
  p.memory_kib = load_le32(b.data());
  p.time_cost = load_le32(b.data() + 4);
  p.lanes = load_le32(b.data() + 8);
  std::memcpy(p.salt.data(), b.data() + 12, SALT_LEN);
  std::memcpy(p.nonce_prefix.data(), b.data() + 28, NONCE_PREFIX_LEN);
  return p;
}

Result<KdfParams> new_kdf_params(std::uint32_t memory_kib, std::uint32_t time_cost, std::uint32_t lanes) {
  KdfParams p;
#ifdef ORVEX_FUZZ_CHEAP
  // Fuzzing rewrites sealed archives on every input: the cheapest derivation.
  memory_kib = 8, time_cost = 1, lanes = 1;
#endif
  p.memory_kib = memory_kib;
  p.time_cost = time_cost;
  p.lanes = lanes;
  ORVEX_TRY(platform::random_bytes(p.salt));
  ORVEX_TRY(platform::random_bytes(p.nonce_prefix));
  return p;
}

std::optional<bool> glance_encrypted(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN> b) {
  if (std::memcmp(b.data(), ARCHIVE_SIGNATURE.data(), ARCHIVE_SIGNATURE.size()) != 0) return std::nullopt;
  // Tests the lowest bit only: a byte of 3 counts as encrypted here, while check_archive_header
  // refuses it.
  return (b[9] & 1) != 0;
}

CommandResult<ArchiveHeader> check_archive_header(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN> b,
                                                  const std::string& path) {
  if (std::memcmp(b.data(), ARCHIVE_SIGNATURE.data(), ARCHIVE_SIGNATURE.size()) != 0)
    return CommandError{ErrorClass::Damaged, "'" + path + "' is not a .orv archive (bad signature)."};
  const std::uint8_t version = b[8], encrypted = b[9], method = b[10], reserved = b[11];
  // Versions 1 and 2 are still accepted, although writers store only FORMAT_VERSION.
  if (version < 1 || version > FORMAT_VERSION)
    return CommandError{ErrorClass::Fatal, "Unsupported archive version " + std::to_string(version) +
                                               ". This orvex understands version " +
                                               std::to_string(FORMAT_VERSION) + "; please update orvex."};
  if (encrypted > 1 || reserved != 0)
    return CommandError{ErrorClass::Fatal, "Archive uses unknown features; please update orvex."};
  // Must come before the cast below, which then sees only 0, 1 or 2. Method 2 in a version 2
  // header is refused too.
  if (method > 2 || (method == 2 && version < 3))
    return CommandError{ErrorClass::Fatal, "Archive uses an unknown compression method; please update orvex."};
  ArchiveHeader h;
  h.version = version;
  h.encrypted = encrypted == 1;
  h.method = CompressionMethod(method);
  return h;
}

CommandResult<KdfParams> check_archive_kdf_params(std::span<const std::uint8_t, KDF_PARAMS_LEN> bytes) {
  KdfParams p = decode_kdf_params(bytes);
  // Only the three cost numbers are checked; a salt or nonce prefix of any value passes.
  Status st = check_kdf_params(p.memory_kib, p.time_cost, p.lanes);
  if (!st) return CommandError{ErrorClass::Damaged, st.error().text()};
  return p;
}

}  // namespace orvex

// The archive container (frozen format): the 12-byte ArchiveHeader, the 47-byte
// KdfParams of encrypted archives, and their checks. All fields little-endian.
//   header:  signature 89 4F 52 56 0D 0A 1A 0A, version, encrypted, method, reserved 0
//   kdf:     memory_kib u32, time_cost u32, lanes u32, salt[16], nonce_prefix[19]
// The 59 bytes of an encrypted archive's header and KdfParams, exactly as
// stored, are the associated data of every encrypted chunk.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/errors.h"
#include "crypto/aead.h"
#include "crypto/chunk_stream.h"
#include "crypto/kdf.h"
#include "util/io_error.h"

namespace orvex {

inline constexpr std::array<std::uint8_t, 8> ARCHIVE_SIGNATURE = {0x89, 0x4F, 0x52, 0x56, 0x0D, 0x0A, 0x1A, 0x0A};
inline constexpr std::uint8_t FORMAT_VERSION = 3;
inline constexpr std::size_t ARCHIVE_HEADER_LEN = 12;
inline constexpr std::size_t KDF_PARAMS_LEN = 47;
static_assert(ARCHIVE_HEADER_LEN + KDF_PARAMS_LEN == HEADER_AD_LEN);

// The method byte.
enum class CompressionMethod : std::uint8_t { Store = 0, Zstd = 1, Engine = 2 };

struct ArchiveHeader {
  std::uint8_t version = FORMAT_VERSION;
  bool encrypted = false;
  CompressionMethod method = CompressionMethod::Store;
};

struct KdfParams {
  std::uint32_t memory_kib = KDF_MEMORY_KIB;
  std::uint32_t time_cost = KDF_TIME_COST;
  std::uint32_t lanes = KDF_LANES;
  std::array<std::uint8_t, SALT_LEN> salt{};
  std::array<std::uint8_t, NONCE_PREFIX_LEN> nonce_prefix{};
};

// The 12 header bytes as writers write them (version 3, reserved 0).
std::array<std::uint8_t, ARCHIVE_HEADER_LEN> encode_archive_header(bool encrypted, CompressionMethod method);
std::array<std::uint8_t, KDF_PARAMS_LEN> encode_kdf_params(const KdfParams& params);
KdfParams decode_kdf_params(std::span<const std::uint8_t, KDF_PARAMS_LEN> bytes);

// Writers' parameters with a fresh salt and nonce prefix from the system's
// random source (a new pair for every archive written).
Result<KdfParams> new_kdf_params(std::uint32_t memory_kib = KDF_MEMORY_KIB, std::uint32_t time_cost = KDF_TIME_COST,
                                 std::uint32_t lanes = KDF_LANES);

// The checks of an opened header, in this order (path as the command got it):
//   Damaged "'{path}' is not a .orv archive (bad signature)."
//   Fatal   "Unsupported archive version {v}. This orvex understands version 3; please update orvex."
//   Fatal   "Archive uses unknown features; please update orvex."  (encrypted > 1 or reserved != 0)
//   Fatal   "Archive uses an unknown compression method; please update orvex."  (method > 2, or 2 before version 3)
// (Too few bytes, "'{path}' is not a valid .orv archive (file too short).", is
// the reader's, which knows how many bytes it got.)
CommandResult<ArchiveHeader> check_archive_header(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN> bytes,
                                                  const std::string& path);

// The quick look of a program that only asks whether a file is an archive and
// whether to ask for a password before it opens it: none without the
// signature, else the encrypted flag. Nothing else is checked here; the open
// checks the rest.
std::optional<bool> glance_encrypted(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN> bytes);

// KdfParams out of range: Damaged "archive header has invalid key-derivation parameters".
CommandResult<KdfParams> check_archive_kdf_params(std::span<const std::uint8_t, KDF_PARAMS_LEN> bytes);

}  // namespace orvex

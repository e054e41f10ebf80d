// Key derivation: Argon2id (version 0x13) through libargon2, which honours the
// lane count stored in archives (libsodium's Argon2id is fixed to one lane).
// Runs on the calling thread and blocks it; libargon2 may use one helper thread
// per lane internally and joins them before returning.
#pragma once

#include <cstdint>
#include <span>

#include "crypto/secret.h"
#include "util/io_error.h"

namespace orvex {

// What writers use (frozen: every archive written stores these in its header).
inline constexpr std::uint32_t KDF_MEMORY_KIB = 65536;  // 64 MiB
inline constexpr std::uint32_t KDF_TIME_COST = 3;
inline constexpr std::uint32_t KDF_LANES = 4;
inline constexpr std::size_t SALT_LEN = 16;

// Reader bounds: 1 <= lanes <= 64, 8 * lanes <= memory_kib <= 1048576,
// 1 <= time_cost <= 64. Failure: InvalidData "archive header has invalid
// key-derivation parameters" (shown as class Damaged).
Status check_kdf_params(std::uint32_t memory_kib, std::uint32_t time_cost, std::uint32_t lanes);

// Argon2id of the password into out, with no secret and no associated data.
// A parameter set or input that Argon2id refuses gives InvalidInput
// "invalid key-derivation parameters: {libargon2's description}"; callers show
// that text with class Fatal.
Status derive_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t, SALT_LEN> salt,
                  std::uint32_t memory_kib, std::uint32_t time_cost, std::uint32_t lanes, Key& out);

}  // namespace orvex

#include "crypto/kdf.h"

#include <argon2.h>

#include <string>

namespace orvex {

Status check_kdf_params(std::uint32_t memory_kib, std::uint32_t time_cost, std::uint32_t lanes) {
  // Bounds a damaged or hostile header cannot exceed: 1 GiB and 64 passes.
#ifdef ORVEX_FUZZ_CHEAP
  // Fuzzing: the seeds use 8 KiB and one pass; a mutated header asking for
  // more is refused as out of bounds, instead of a derivation per input.
  constexpr std::uint32_t max_memory_kib = 64, max_time_cost = 2;
#else
  constexpr std::uint32_t max_memory_kib = 1048576, max_time_cost = 64;
#endif
  const bool ok = lanes >= 1 && lanes <= 64 && std::uint64_t(memory_kib) >= 8ull * lanes &&
                  memory_kib <= max_memory_kib && time_cost >= 1 && time_cost <= max_time_cost;
  if (!ok) return io_error(IoErrorKind::InvalidData, "archive header has invalid key-derivation parameters");
  return {};
}

Status derive_key(std::span<const std::uint8_t> password, std::span<const std::uint8_t, SALT_LEN> salt,
                  std::uint32_t memory_kib, std::uint32_t time_cost, std::uint32_t lanes, Key& out) {
  const int rc = argon2id_hash_raw(time_cost, memory_kib, lanes, password.data(), password.size(), salt.data(),
                                   salt.size(), out.data(), out.size());
  if (rc != ARGON2_OK) {
    out.wipe();
    return io_error(IoErrorKind::InvalidInput,
                    std::string("invalid key-derivation parameters: ") + argon2_error_message(rc));
  }
  return {};
}

}  // namespace orvex

// Fuzz target: the archive header and KdfParams. The input is a whole archive
// file. The checks must accept or refuse without fault; an accepted header
// must encode back to the same bytes; an unencrypted archive, or an encrypted
// one with cheap key-derivation parameters, is then read by `t` and `l`.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/fuzz_support.h"

using namespace orvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < ARCHIVE_HEADER_LEN) return 0;
  auto header = check_archive_header(std::span<const std::uint8_t, ARCHIVE_HEADER_LEN>(data, ARCHIVE_HEADER_LEN),
                                     "fuzz.orv");
  auto* h = std::get_if<ArchiveHeader>(&header);
  if (!h) return 0;
  // Writers always write the current version; every other byte must round-trip.
  auto again = encode_archive_header(h->encrypted, h->method);
  again[8] = data[8];
  if (std::memcmp(again.data(), data, ARCHIVE_HEADER_LEN) != 0) fuzz::finding("an accepted header does not round-trip");
  if (h->encrypted) {
    if (size < HEADER_AD_LEN) return 0;
    auto kdf = check_archive_kdf_params(
        std::span<const std::uint8_t, KDF_PARAMS_LEN>(data + ARCHIVE_HEADER_LEN, KDF_PARAMS_LEN));
    auto* p = std::get_if<KdfParams>(&kdf);
    if (!p) return 0;
    if (check_kdf_params(p->memory_kib, p->time_cost, p->lanes).has_value() == false)
      fuzz::finding("check_archive_kdf_params accepted what check_kdf_params refuses");
    const auto bytes = encode_kdf_params(*p);
    if (std::memcmp(bytes.data(), data + ARCHIVE_HEADER_LEN, KDF_PARAMS_LEN) != 0)
      fuzz::finding("accepted KdfParams do not round-trip");
    // Argon2id at the writers' 64 MiB would make every input take a tenth of a second.
    if (p->memory_kib > 64 || p->time_cost > 2) return 0;
  }
  fuzz::run_reading_commands(ByteSpan(data, size));
  return 0;
}

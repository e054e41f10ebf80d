// Fuzz target: the encrypted chunk stream (DecryptSource). The input is an
// encrypted archive sealed under the fuzz key: its first 59 bytes are the
// associated data, the rest the chunks. The source must hand out bytes only of
// authenticated chunks and fail with one of its own errors; a stream that
// authenticates to its end is then read as the archive it is.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "fuzz/fuzz_support.h"

using namespace orvex;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < HEADER_AD_LEN) return 0;
  const std::span<const std::uint8_t, HEADER_AD_LEN> ad(data, HEADER_AD_LEN);
  const std::span<const std::uint8_t, NONCE_PREFIX_LEN> prefix(data + HEADER_AD_LEN - NONCE_PREFIX_LEN,
                                                               NONCE_PREFIX_LEN);
  auto below = std::make_unique<SpanSource>(ByteSpan(data + HEADER_AD_LEN, size - HEADER_AD_LEN));
  DecryptSource source(std::move(below), fuzz::fuzz_key(), prefix, ad);
  std::vector<std::uint8_t> plain;
  std::uint8_t buf[4096 + 7];
  for (;;) {
    auto r = source.read(MutableByteSpan(buf, sizeof buf));
    if (!r) {
      const IoError& e = r.error();
      const bool known = e.auth_failed || e.message == "encrypted stream is empty or truncated" ||
                         e.message == "truncated chunk header" || e.message == "failed to fill whole buffer" ||
                         e.message == "invalid encrypted chunk size";
      if (!known) fuzz::finding("unexpected decryption error: " + e.text());
      // A failed source stays failed.
      auto again = source.read(MutableByteSpan(buf, sizeof buf));
      if (again) fuzz::finding("a failed DecryptSource read again");
      return 0;
    }
    if (*r == 0) break;
    plain.insert(plain.end(), buf, buf + *r);
    if (plain.size() > size) fuzz::finding("more plaintext than ciphertext");
  }
  // Authenticated to its end: then the whole file must read like any archive.
  fuzz::run_reading_commands(ByteSpan(data, size));
  return 0;
}

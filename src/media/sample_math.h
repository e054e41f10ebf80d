// Sample arithmetic that wraps at 64 bits. Codec arithmetic on samples,
// predictions and residuals is two's-complement and wraps by definition of the
// format; signed overflow is undefined in C++, so it is done on unsigned values.
#pragma once

#include <cstdint>

namespace orvex {

inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return std::int64_t(std::uint64_t(a) + std::uint64_t(b));
}
inline std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return std::int64_t(std::uint64_t(a) - std::uint64_t(b));
}
inline std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return std::int64_t(std::uint64_t(a) * std::uint64_t(b));
}
inline std::int64_t wrap_neg(std::int64_t a) { return std::int64_t(0 - std::uint64_t(a)); }
// The low `bits` bits of v as a signed value (sign taken from bit bits-1), 1 <= bits <= 64.
inline std::int64_t sign_extend(std::uint64_t v, unsigned bits) {
  if (bits >= 64) return std::int64_t(v);
  std::uint64_t m = std::uint64_t(1) << (bits - 1);
  v &= (m << 1) - 1;
  return std::int64_t((v ^ m) - m);
}

}  // namespace orvex

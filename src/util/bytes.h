// Little- and big-endian field access for the archive format. The format's
// multi-byte fields are little-endian; only the encrypted chunk length is big-endian.
#pragma once

#include <cstdint>
#include <vector>

namespace orvex {

// The value is built by shifts, so host byte order and the alignment of p do not matter; p must
// have two readable bytes. Bytes 34 12 give 0x1234.
inline std::uint16_t load_le16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t load_le32(const std::uint8_t* p) {
  // Each byte is widened to unsigned first: it would otherwise promote to int, where 0x80 shifted
  // by 24 reaches the sign bit.
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline std::uint64_t load_le64(const std::uint8_t* p) {
  // The high half is widened before its shift, as shifting a 32-bit value by 32 is undefined.
  return std::uint64_t(load_le32(p)) | (std::uint64_t(load_le32(p + 4)) << 32);
}
inline std::uint32_t load_be32(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | std::uint32_t(p[3]);
}
inline void store_le16(std::uint8_t* p, std::uint16_t v) { p[0] = std::uint8_t(v); p[1] = std::uint8_t(v >> 8); }
inline void store_le32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void store_le64(std::uint8_t* p, std::uint64_t v) {
  for (int i = 0; i < 8; ++i) p[i] = std::uint8_t(v >> (8 * i));
}
inline void store_be32(std::uint8_t* p, std::uint32_t v) {
  // The shift runs 24, 16, 8, 0, so the top byte lands at p[0].
  for (int i = 0; i < 4; ++i) p[i] = std::uint8_t(v >> (24 - 8 * i));
}

// Growing v may reallocate it, which invalidates pointers into its earlier bytes.
inline void append_le16(std::vector<std::uint8_t>& v, std::uint16_t x) { v.push_back(std::uint8_t(x)); v.push_back(std::uint8_t(x >> 8)); }
inline void append_le32(std::vector<std::uint8_t>& v, std::uint32_t x) {
  for (int i = 0; i < 4; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}
inline void append_le64(std::vector<std::uint8_t>& v, std::uint64_t x) {
  for (int i = 0; i < 8; ++i) v.push_back(std::uint8_t(x >> (8 * i)));
}

}  // namespace orvex

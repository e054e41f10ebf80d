// The hash functions with which encoders link earlier positions: each reads
// NB bytes from a position. They are part of the archive format in effect (a
// record names one, and both sides must hash alike): frozen.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>

namespace orvex::deftrace {

inline std::uint32_t load_u32le(const std::uint8_t* p) {
  return std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
}

// zlib's hash with mask 0x7FFF and shift 5, in its constant form.
struct ZlibFixedHash {
  static constexpr std::uint32_t NB = 3;
  std::uint32_t operator()(const std::uint8_t* p) const {
    return ((std::uint32_t{p[0]} & 0x1F) << 10) ^ (std::uint32_t{p[1]} << 5) ^ p[2];
  }
};

// zlib's hash with any mask and shift (only the low four bits of the shift count).
struct ZlibGeneralHash {
  static constexpr std::uint32_t NB = 3;
  std::uint32_t shift = 5;
  std::uint32_t mask = 0x7FFF;
  std::uint32_t operator()(const std::uint8_t* p) const {
    const std::uint32_t s = shift & 15;
    return ((((std::uint32_t{p[0]} << s) ^ p[1]) << s) ^ p[2]) & mask;
  }
};

struct Hash12Hash {
  static constexpr std::uint32_t NB = 3;
  std::uint32_t operator()(const std::uint8_t* p) const {
    return (((std::uint32_t{p[1]} & 0x0F) << 8) | p[0]) ^ (std::uint32_t{p[2]} >> 1);
  }
};

struct Mult4x16Hash {
  static constexpr std::uint32_t NB = 4;
  std::uint32_t operator()(const std::uint8_t* p) const { return (load_u32le(p) * 0x1E35A7BDu) >> 16; }
};

// The three-byte set of DualMult.
struct Mult3x15Hash {
  static constexpr std::uint32_t NB = 3;
  std::uint32_t operator()(const std::uint8_t* p) const {
    const std::uint32_t v = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16);
    return (v * 0x1E35A7BDu) >> 17;
  }
};

struct Golden4x16Hash {
  static constexpr std::uint32_t NB = 4;
  std::uint32_t operator()(const std::uint8_t* p) const { return (load_u32le(p) * 0x9E3779B1u) >> 16; }
};

// 768 read-only 15-bit values: three blocks of 256 indexed by b0, b1 and b2.
extern const std::array<std::uint16_t, 768> TABLE_XOR3;

struct TableXor3Hash {
  static constexpr std::uint32_t NB = 3;
  std::uint32_t operator()(const std::uint8_t* p) const {
    return std::uint32_t{TABLE_XOR3[p[0]]} ^ TABLE_XOR3[256 + p[1]] ^ TABLE_XOR3[512 + p[2]];
  }
};

// CRC-32C (Castagnoli, reflected 0x82F63B78) started from 0, no final inversion.
extern const std::array<std::uint32_t, 256> CRC32C_TABLE;

struct Crc32c4Hash {
  static constexpr std::uint32_t NB = 4;
  std::uint32_t operator()(const std::uint8_t* p) const {
    std::uint32_t c = 0;
    for (int i = 0; i < 4; ++i) c = CRC32C_TABLE[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    return c & 0xFFFF;
  }
};

}  // namespace orvex::deftrace

// CRC-32 (IEEE), the per-file check of the entry stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace orvex {

// Continues a CRC: crc32_update(0, ...) starts one.
std::uint32_t crc32_update(std::uint32_t crc, std::span<const std::uint8_t> data);

}  // namespace orvex

// Deflate's fixed tables (RFC 1951): length and distance codes, the order of
// the code-length-code lengths, and the fixed Huffman code lengths.
#pragma once

#include <array>
#include <cstdint>

namespace orvex::deftrace {

// Length codes 257..285: base length minus 3 and extra-bit count.
inline constexpr std::array<std::uint8_t, 29> LENGTH_BASE_MINUS3 = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 12, 14, 16, 20, 24, 28, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 255};
inline constexpr std::array<std::uint8_t, 29> LENGTH_EXTRA = {
    0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
inline constexpr std::array<std::uint16_t, 30> DIST_BASE = {
    1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769, 1025, 1537, 2049, 3073,
    4097, 6145, 8193, 12289, 16385, 24577};
inline constexpr std::array<std::uint8_t, 30> DIST_EXTRA = {
    0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
inline constexpr std::array<std::uint8_t, 19> CODE_LENGTH_ORDER = {16, 17, 18, 0, 8,  7, 9,  6, 10, 5,
                                                                   11, 4,  12, 3, 13, 2, 14, 1, 15};

// Deflate length code (0..28) of a length stored minus 3 (0..255); 255 (length 258) is code 28.
std::uint32_t length_code_of(std::uint8_t len_minus3);
// Deflate distance code (0..29) of a distance 1..32768.
std::uint32_t distance_code_of(std::uint32_t dist);

// The 288 literal/length and 32 distance lengths of the fixed code.
std::array<std::uint8_t, 288> fixed_literal_lengths();

}  // namespace orvex::deftrace

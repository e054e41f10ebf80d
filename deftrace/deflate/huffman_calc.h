// zlib-like length-limited Huffman code lengths from symbol counts. The tree
// predictor predicts every dynamic header with it on both sides, so the exact
// tie-breaking is part of the archive format in effect: frozen.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orvex::deftrace {

// Code lengths (size: last symbol with a nonzero count + 1; with fewer than two
// such symbols entry 0 and the last symbol get length 1) limited to max_length.
std::vector<std::uint8_t> calc_huffman_bit_lengths(std::span<const std::uint16_t> counts, std::uint32_t max_length);

}  // namespace orvex::deftrace

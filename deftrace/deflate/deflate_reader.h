// The strict Deflate reader: parses a raw Deflate stream (RFC 1951) block by
// block into DeflateBlock records and appends the plain text. Stricter than an
// inflater: only complete Huffman codes, length 258 only as symbol 285, zero
// padding bits. Every failure is a DeftraceError; it never reads outside the
// input or writes outside the plain text.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "deftrace/deflate/bit_reader.h"
#include "deftrace/deflate/deflate_types.h"

namespace orvex::deftrace {

// A canonical Huffman decoding table: a 9-bit direct table for short codes and a
// canonical walk (counts per length, symbols in code order) for longer ones.
struct HuffmanDecoder {
  static constexpr std::uint32_t QUICK_BITS = 9;
  struct Quick {
    std::uint16_t symbol = 0;
    std::uint8_t length = 0;  // 0: the code is longer than QUICK_BITS
  };
  std::array<Quick, 1u << QUICK_BITS> quick{};
  std::array<std::uint16_t, 16> count{};
  std::vector<std::uint16_t> symbols;
};

// "Invalid Huffman code lengths" (InvalidDeflate) unless the lengths form a
// complete code with lengths 1..15.
DtResult<HuffmanDecoder> build_huffman_decoder(std::span<const std::uint8_t> lengths);
// Whether the lengths form a complete code (the rule build_huffman_decoder applies).
bool is_complete_huffman_code(std::span<const std::uint8_t> lengths);

const HuffmanDecoder& fixed_literal_decoder();
const HuffmanDecoder& fixed_distance_decoder();

DtResult<std::uint32_t> decode_huffman_symbol(const HuffmanDecoder& decoder, DeflateBitReader& reader,
                                              ByteCursor& cursor);

// Decodes tokens up to the end-of-block code, appending to tokens and plain.
// limit: most plain bytes beyond plain.prefix_length.
DtStatus read_block_tokens(const HuffmanDecoder& lit, const HuffmanDecoder& dist, std::vector<DeflateToken>& tokens,
                           PlainText& plain, DeflateBitReader& reader, ByteCursor& cursor, std::uint64_t limit);

// Expands a transmitted code-length sequence: a repeat (16) copies the value of
// the last code-0 entry before it (0 when none), also across zero runs.
std::vector<std::uint8_t> expand_rle_code_lengths(std::span<const CodeLengthEntry> entries);

// Reads one block (header, contents and, after a final block, its padding) and
// gives unread bytes back afterwards.
DtResult<DeflateBlock> read_deflate_block(DeflateBitReader& reader, ByteCursor& cursor, PlainText& plain,
                                          std::uint64_t limit);

}  // namespace orvex::deftrace

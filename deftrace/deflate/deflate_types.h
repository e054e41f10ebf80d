// The parsed form of a raw Deflate stream: its plain text and one record per
// block holding everything needed to write the same bits again (kind, final
// flag, stored bytes, tokens, and the dynamic header exactly as transmitted).
// Plain values owned by whoever holds them; no threads, no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace orvex::deftrace {

// The plain text of one stream, possibly after earlier text (the prefix).
struct PlainText {
  std::vector<std::uint8_t> data;
  std::int32_t prefix_length = 0;  // leading bytes that belong to earlier text
  std::int32_t pos_offset = 0;     // shifts buffer positions into hash-chain positions
};

std::string plain_text_debug(const PlainText& text);

// A back-reference: len holds the match length minus 3 (0..255 for 3..258).
struct DeflateTokenReference {
  std::uint16_t dist = 0;
  std::uint8_t len = 0;

  std::uint32_t length() const { return std::uint32_t{len} + 3; }
  bool operator==(const DeflateTokenReference&) const = default;
};

std::string reference_debug(const DeflateTokenReference& ref);

// A literal (dist == 0, the byte in literal) or a reference.
struct DeflateToken {
  std::uint16_t dist = 0;
  std::uint8_t len = 0;
  std::uint8_t literal = 0;

  static DeflateToken make_literal(std::uint8_t byte) { return DeflateToken{0, 0, byte}; }
  static DeflateToken make_reference(DeflateTokenReference ref) { return DeflateToken{ref.dist, ref.len, 0}; }
  bool is_reference() const { return dist != 0; }
  DeflateTokenReference reference() const { return DeflateTokenReference{dist, len}; }
  // Plain bytes the token covers.
  std::uint32_t plain_length() const { return dist != 0 ? std::uint32_t{len} + 3 : 1; }
  bool operator==(const DeflateToken&) const = default;
};

// One entry of the transmitted code-length sequence: code 0 with a length as
// value, or code 16/17/18 with its repeat count as value.
struct CodeLengthEntry {
  std::uint8_t code = 0;
  std::uint8_t value = 0;
  bool operator==(const CodeLengthEntry&) const = default;
};

struct DynamicTreeHeader {
  std::vector<CodeLengthEntry> code_lengths;
  std::uint32_t hlit = 0;   // number of literal/length code lengths (257..288)
  std::uint32_t hdist = 0;  // number of distance code lengths (1..32)
  std::uint32_t hclen = 0;  // number of transmitted code-length-code lengths (4..19)
  std::array<std::uint8_t, 19> code_length_code_lengths{};  // indexed by symbol 0..18
  bool operator==(const DynamicTreeHeader&) const = default;
};

enum class DeflateBlockKind : std::uint8_t { Stored, FixedHuffman, DynamicHuffman };

struct DeflateBlock {
  bool final_block = false;
  DeflateBlockKind kind = DeflateBlockKind::Stored;
  std::vector<std::uint8_t> stored;  // Stored: the LEN bytes
  std::vector<DeflateToken> tokens;  // Huffman kinds
  DynamicTreeHeader header;          // DynamicHuffman only

  // Plain bytes this block produces.
  std::uint64_t plain_length() const;
  bool operator==(const DeflateBlock&) const = default;
};

using DeflateBlockList = std::vector<DeflateBlock>;

// Releases a block list (kept for callers that hold lists by value and want the
// memory back at a point of their choosing).
void drop_deflate_blocks(DeflateBlockList& blocks);

}  // namespace orvex::deftrace

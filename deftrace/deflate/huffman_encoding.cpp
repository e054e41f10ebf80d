/*
 * Writes block records back as Deflate bits, the counterpart of the reader. write_deflate_block
 * emits the block header and, for Huffman kinds, hands the tokens to write_huffman_tokens with the
 * fixed encoder or one built from the recorded header. Output collects in the writer's bit buffer
 * and moves to its byte vector, so the buffer must be emptied to a byte border before bytes are
 * appended directly. A failure can leave part of a block in the writer.
 */
#include "deftrace/deflate/huffman_encoding.h"

#include "deftrace/deflate/deflate_constants.h"
#include "deftrace/deflate/deflate_reader.h"

namespace orvex::deftrace {

namespace {

DeftraceError unwritable(std::string_view what) {
  return make_error_with_context(ExitCode::EncodeBlock, what);
}

}  // namespace

void bit_writer_flush_bytes(DeflateBitWriter& writer) {
  // The oldest bits are the lowest, so bytes leave from the low end; up to 7 bits stay behind for
  // the next write.
  while (writer.bit_count >= 8) {
    writer.output.push_back(static_cast<std::uint8_t>(writer.bit_buffer));
    writer.bit_buffer >>= 8;
    writer.bit_count -= 8;
  }
}

void bit_writer_pad_to_byte(DeflateBitWriter& writer) {
  // Rounds just the count up, so the padding consists of the buffer bits above it, which have to
  // be zero. A count of 3 becomes 8, while 0 and 8 stay as they are.
  writer.bit_count = (writer.bit_count + 7) & ~7u;
  bit_writer_flush_bytes(writer);
}

std::vector<std::uint16_t> build_huffman_codes(std::span<const std::uint8_t> lengths) {
  std::array<std::uint32_t, 32> count{};
  for (std::uint8_t l : lengths) {
    if (l < 32) ++count[l];
  }
  count[0] = 0;
  std::array<std::uint32_t, 33> next{};
  std::uint32_t code = 0;
  for (std::uint32_t bits = 1; bits < 32; ++bits) {
    // The first code of a length follows from the codes one bit shorter. Lengths {2, 1, 2} start
    // at 0 for one bit and at (0 + 1) << 1 = 2 for two bits.
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint16_t> codes(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const std::uint32_t len = lengths[s];
    if (len == 0 || len >= 32) continue;
    std::uint32_t c = next[len]++;
    std::uint32_t rev = 0;
    for (std::uint32_t i = 0; i < len; ++i) {
      rev = (rev << 1) | (c & 1);
      c >>= 1;
    }
    // Stored mirrored because the writer sends low bits first while a code must go out top bit
    // first. The codes 10, 0 and 11 of lengths {2, 1, 2} become 1, 0 and 3.
    codes[s] = static_cast<std::uint16_t>(rev);
  }
  return codes;
}

const HuffmanEncoder& fixed_huffman_encoder() {
  static const HuffmanEncoder enc = [] {
    HuffmanEncoder e;
    e.lit_lengths = fixed_literal_lengths();
    const auto lc = build_huffman_codes(e.lit_lengths);
    for (std::size_t i = 0; i < lc.size(); ++i) e.lit_codes[i] = lc[i];
    e.dist_lengths.fill(5);
    const auto dc = build_huffman_codes(e.dist_lengths);
    for (std::size_t i = 0; i < dc.size(); ++i) e.dist_codes[i] = dc[i];
    return e;
  }();
  return enc;
}

DtStatus write_huffman_tokens(DeflateBitWriter& writer, std::span<const DeflateToken> tokens,
                              const HuffmanEncoder& encoder) {
  for (const DeflateToken& t : tokens) {
    if (!t.is_reference()) {
      const std::uint32_t n = encoder.lit_lengths[t.literal];
      // Length 0 marks a symbol the block's code leaves out; writing it would add no bits and
      // silently lose the token.
      if (n == 0) return unwritable("literal without a code");
      writer.put(encoder.lit_codes[t.literal], n);
      continue;
    }
    // The 16-bit field can hold more than Deflate's window, and distance_code_of has table slots
    // up to 32768 only.
    if (t.dist > 32768) return unwritable("distance out of range");
    const std::uint32_t lcode = length_code_of(t.len);
    const std::uint32_t lsym = 257 + lcode;
    const std::uint32_t ln = encoder.lit_lengths[lsym];
    const std::uint32_t dcode = distance_code_of(t.dist);
    const std::uint32_t dn = encoder.dist_lengths[dcode];
    // Both codes are checked before the first put, so a reference is not left half written.
    if (ln == 0 || dn == 0) return unwritable("reference without a code");
    writer.put(encoder.lit_codes[lsym], ln);
    // Extra bits carry the offset from the code's base. Length 16 at distance 300 is stored as len
    // 13: symbol 267 with extra bit 1, then distance code 16 with 300 - 257 = 43 in 7 bits.
    if (LENGTH_EXTRA[lcode] != 0) writer.put(t.len - LENGTH_BASE_MINUS3[lcode], LENGTH_EXTRA[lcode]);
    writer.put(encoder.dist_codes[dcode], dn);
    if (DIST_EXTRA[dcode] != 0) writer.put(t.dist - DIST_BASE[dcode], DIST_EXTRA[dcode]);
  }
  // The end-of-block symbol is never stored as a token, so it is added here, even for an empty
  // token list.
  const std::uint32_t n = encoder.lit_lengths[256];
  if (n == 0) return unwritable("end of block without a code");
  writer.put(encoder.lit_codes[256], n);
  return {};
}

DtStatus check_dynamic_header(const DynamicTreeHeader& h) {
  if (h.hlit < 257 || h.hlit > 288 || h.hdist < 1 || h.hdist > 32 || h.hclen < 4 || h.hclen > 19) {
    return unwritable("header counts out of range");
  }
  for (std::uint32_t i = 0; i < 19; ++i) {
    // Each of these lengths is sent in a 3-bit field.
    if (h.code_length_code_lengths[i] > 7) return unwritable("code-length code length out of range");
  }
  for (std::uint32_t i = h.hclen; i < 19; ++i) {
    // A length past hclen is not sent and would read back as 0, so a nonzero one here would be
    // lost.
    if (h.code_length_code_lengths[CODE_LENGTH_ORDER[i]] != 0) return unwritable("untransmitted code-length code");
  }
  std::uint64_t covered = 0;
  for (const CodeLengthEntry& e : h.code_lengths) {
    switch (e.code) {
      case 0:
        if (e.value > 15) return unwritable("code length out of range");
        covered += 1;
        break;
      case 16:
        // Repeat limits follow from the extra bits: 2 bits give 3 to 6, 3 bits give 3 to 10, and 7
        // bits give 11 to 138.
        if (e.value < 3 || e.value > 6) return unwritable("repeat count out of range");
        covered += e.value;
        break;
      case 17:
        if (e.value < 3 || e.value > 10) return unwritable("repeat count out of range");
        covered += e.value;
        break;
      case 18:
        if (e.value < 11 || e.value > 138) return unwritable("repeat count out of range");
        covered += e.value;
        break;
      default: return unwritable("unknown code-length code");
    }
  }
  if (covered != std::uint64_t{h.hlit} + h.hdist) return unwritable("code lengths do not cover the header counts");
  return {};
}

DtStatus write_deflate_block(DeflateBitWriter& writer, const DeflateBlock& block) {
  switch (block.kind) {
    case DeflateBlockKind::Stored: {
      // The length field has 16 bits.
      if (block.stored.size() > 0xFFFF) return unwritable("stored block too long");
      writer.put(block.final_block ? 1 : 0, 1);
      writer.put(0, 2);
      // The length and data bytes go straight to the output, so pending header bits must be
      // flushed first to keep their order. The block then ends on a byte border and can return
      // without the padding at the end.
      bit_writer_pad_to_byte(writer);
      const std::uint32_t len = static_cast<std::uint32_t>(block.stored.size());
      const std::uint32_t nlen = len ^ 0xFFFF;
      writer.output.push_back(static_cast<std::uint8_t>(len));
      writer.output.push_back(static_cast<std::uint8_t>(len >> 8));
      writer.output.push_back(static_cast<std::uint8_t>(nlen));
      writer.output.push_back(static_cast<std::uint8_t>(nlen >> 8));
      writer.output.insert(writer.output.end(), block.stored.begin(), block.stored.end());
      return {};
    }
    case DeflateBlockKind::FixedHuffman: {
      writer.put(block.final_block ? 1 : 0, 1);
      writer.put(1, 2);
      ORVEX_DT_TRY(write_huffman_tokens(writer, block.tokens, fixed_huffman_encoder()));
      break;
    }
    case DeflateBlockKind::DynamicHuffman: {
      const DynamicTreeHeader& h = block.header;
      // Must come first: the counts index the encoder arrays and are reduced by their bases below,
      // and expand_rle_code_lengths faults on unknown codes.
      ORVEX_DT_TRY(check_dynamic_header(h));
      const std::vector<std::uint8_t> lengths = expand_rle_code_lengths(h.code_lengths);
      const std::span<const std::uint8_t> all(lengths);
      HuffmanEncoder enc;
      for (std::uint32_t i = 0; i < h.hlit; ++i) enc.lit_lengths[i] = all[i];
      for (std::uint32_t i = 0; i < h.hdist; ++i) enc.dist_lengths[i] = all[h.hlit + i];
      const auto cl_codes = build_huffman_codes(h.code_length_code_lengths);
      for (const CodeLengthEntry& e : h.code_lengths) {
        const std::uint32_t sym = e.code == 0 ? e.value : e.code;
        // Checked for the whole sequence before any bit of this block is written.
        if (h.code_length_code_lengths[sym] == 0) return unwritable("code-length symbol without a code");
      }
      const auto lc = build_huffman_codes(std::span<const std::uint8_t>(enc.lit_lengths).first(h.hlit));
      for (std::uint32_t i = 0; i < h.hlit; ++i) enc.lit_codes[i] = lc[i];
      const auto dc = build_huffman_codes(std::span<const std::uint8_t>(enc.dist_lengths).first(h.hdist));
      for (std::uint32_t i = 0; i < h.hdist; ++i) enc.dist_codes[i] = dc[i];

      writer.put(block.final_block ? 1 : 0, 1);
      writer.put(2, 2);
      writer.put(h.hlit - 257, 5);
      writer.put(h.hdist - 1, 5);
      writer.put(h.hclen - 4, 4);
      for (std::uint32_t i = 0; i < h.hclen; ++i) writer.put(h.code_length_code_lengths[CODE_LENGTH_ORDER[i]], 3);
      for (const CodeLengthEntry& e : h.code_lengths) {
        const std::uint32_t sym = e.code == 0 ? e.value : e.code;
        writer.put(cl_codes[sym], h.code_length_code_lengths[sym]);
        // Subtracts the base the reader added: a repeat of 6 is sent as 3.
        if (e.code == 16) writer.put(e.value - 3u, 2);
        else if (e.code == 17) writer.put(e.value - 3u, 3);
        else if (e.code == 18) writer.put(e.value - 11u, 7);
      }
      ORVEX_DT_TRY(write_huffman_tokens(writer, block.tokens, enc));
      break;
    }
  }
  // The zero bits added here are what the reader demands after a final block. Other blocks stay
  // unpadded, as the next one starts at the very next bit.
  if (block.final_block) bit_writer_pad_to_byte(writer);
  return {};
}

}  // namespace orvex::deftrace

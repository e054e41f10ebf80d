/*
 * Turns the bits of a raw Deflate stream into block records and plain text, one block per call of
 * read_deflate_block. For a Huffman block it takes the fixed pair of decoders or builds a pair
 * from the transmitted lengths, and read_block_tokens uses them to fill the token list and the
 * plain text side by side. The bit reader and the byte cursor together form one input position:
 * bits are topped up from the cursor, and bytes read ahead go back to it before stored data and at
 * the end of a block. Text appended before an error stays in the buffer.
 */
#include "deftrace/deflate/deflate_reader.h"

#include <cstring>

#include "deftrace/deflate/deflate_constants.h"
#include "util/fault.h"

namespace orvex::deftrace {

namespace {

// Huffman codes travel top bit first, while the bit buffer is consumed from its low end, so a code
// must be mirrored before it can index buffered bits. Code 011 of length 3 becomes 110.
std::uint32_t reverse_bits(std::uint32_t code, std::uint32_t length) {
  std::uint32_t r = 0;
  for (std::uint32_t i = 0; i < length; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

DeftraceError invalid_lengths() { return make_error_with_context(ExitCode::InvalidDeflate, "Invalid Huffman code lengths"); }

}  // namespace

bool is_complete_huffman_code(std::span<const std::uint8_t> lengths) {
  if (lengths.empty()) return false;
  std::array<std::uint32_t, 16> count{};
  for (std::uint8_t l : lengths) {
    if (l > 15) return false;
    ++count[l];
  }
  // left is the number of codes of the current length still free; it doubles with each added bit.
  // Lengths {1, 2, 2} give 1, then 0, and are complete. A lone length of 1 leaves a remainder that
  // keeps doubling, so it is refused, as is a table of zeros. A negative value means more codes
  // than the length can hold.
  std::int64_t left = 1;
  for (std::uint32_t len = 1; len <= 15; ++len) {
    left = left * 2 - count[len];
    if (left < 0) return false;
  }
  return left == 0;
}

DtResult<HuffmanDecoder> build_huffman_decoder(std::span<const std::uint8_t> lengths) {
  if (!is_complete_huffman_code(lengths)) return invalid_lengths();
  HuffmanDecoder dec;
  for (std::uint8_t l : lengths) ++dec.count[l];
  dec.count[0] = 0;
  std::array<std::uint16_t, 16> offs{};
  // offs[len] is where the symbols of that length start in dec.symbols. The loop stops at 14
  // because it writes slot len + 1.
  for (std::uint32_t len = 1; len < 15; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + dec.count[len]);
  dec.symbols.assign(lengths.size(), 0);
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    // Sorts symbols by code length and, within a length, by symbol number: lengths {2, 1, 2} give
    // the order 1, 0, 2. Unused symbols are left out, so the tail of the array stays zero.
    if (lengths[s] != 0) dec.symbols[offs[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  // Canonical codes: the first code of each length follows the last of the length before.
  std::array<std::uint32_t, 16> next{};
  std::uint32_t code = 0;
  for (std::uint32_t len = 1; len <= 15; ++len) {
    next[len] = code;
    code = (code + dec.count[len]) << 1;
  }
  for (std::size_t s = 0; s < lengths.size(); ++s) {
    const std::uint32_t len = lengths[s];
    if (len == 0) continue;
    const std::uint32_t c = next[len]++;
    if (len > HuffmanDecoder::QUICK_BITS) continue;
    const std::uint32_t rev = reverse_bits(c, len);
    // The bits above a short code belong to whatever follows it, so the entry is repeated for each
    // of their values. A 7-bit code steps by 128 and fills 4 of the 512 slots.
    for (std::uint32_t i = rev; i < (1u << HuffmanDecoder::QUICK_BITS); i += 1u << len) {
      dec.quick[i] = HuffmanDecoder::Quick{static_cast<std::uint16_t>(s), static_cast<std::uint8_t>(len)};
    }
  }
  return dec;
}

const HuffmanDecoder& fixed_literal_decoder() {
  static const HuffmanDecoder dec = [] {
    const auto lengths = fixed_literal_lengths();
    auto r = build_huffman_decoder(lengths);
    // Holds because the fixed lengths fill the code space exactly: 24 codes of 7 bits, 152 of 8
    // and 112 of 9.
    ORVEX_CHECK(r.has_value());
    return std::move(r).value();
  }();
  return dec;
}

const HuffmanDecoder& fixed_distance_decoder() {
  static const HuffmanDecoder dec = [] {
    std::array<std::uint8_t, 32> lengths{};
    // All 32 codes are needed for a complete 5-bit code, though distances use just 0 to 29;
    // read_block_tokens rejects the other two after decoding.
    lengths.fill(5);
    auto r = build_huffman_decoder(lengths);
    ORVEX_CHECK(r.has_value());
    return std::move(r).value();
  }();
  return dec;
}

DtResult<std::uint32_t> decode_huffman_symbol(const HuffmanDecoder& decoder, DeflateBitReader& reader,
                                              ByteCursor& cursor) {
  if (reader.bit_count < 16) bit_reader_refill(reader, cursor);
  // With fewer than 9 bits buffered after the refill, the table index would include bits that were
  // not read, so the walk below takes over.
  if (reader.bit_count >= HuffmanDecoder::QUICK_BITS) {
    const auto& q = decoder.quick[reader.bit_buffer & ((1u << HuffmanDecoder::QUICK_BITS) - 1)];
    // A zero length consumes nothing, so the walk starts again from the first bit of the same
    // code.
    if (q.length != 0) {
      reader.bit_buffer >>= q.length;
      reader.bit_count -= q.length;
      return std::uint32_t{q.symbol};
    }
  }
  // Bit by bit from the root: canonical codes of each length follow each other.
  std::int32_t code = 0;
  // first is the lowest code of the current length, and index is the position of its symbol in
  // decoder.symbols.
  std::int32_t first = 0;
  std::int32_t index = 0;
  for (std::uint32_t len = 1; len <= 15; ++len) {
    auto bit = bit_reader_bit(reader, cursor);
    if (!bit) return bit.take_error();
    code |= static_cast<std::int32_t>(*bit);
    const std::int32_t count = decoder.count[len];
    // A code below first + count ends here, and its distance from first is its rank within the
    // length. For lengths {2, 1, 2} and bits 1, 1: at length 1 the code 1 is past the single code
    // 0; at length 2 the code is 3, first is 2 and index is 1, giving symbols[2], which is symbol
    // 2.
    if (code - count < first) return std::uint32_t{decoder.symbols[index + (code - first)]};
    index += count;
    first += count;
    first <<= 1;
    code <<= 1;
  }
  // Complete codes always end within 15 bits.
  internal_fault("Huffman decoding ran past 15 bits");
}

DtStatus read_block_tokens(const HuffmanDecoder& lit, const HuffmanDecoder& dist, std::vector<DeflateToken>& tokens,
                           PlainText& plain, DeflateBitReader& reader, ByteCursor& cursor, std::uint64_t limit) {
  std::vector<std::uint8_t>& out = plain.data;
  const std::size_t prefix = static_cast<std::size_t>(plain.prefix_length);
  for (;;) {
    // Tested before each symbol, including the end-of-block code, so a successful return is within
    // the limit, while a failing one may have gone over by up to one 258-byte match. The
    // subtraction is unsigned and needs prefix_length to be no larger than the buffer.
    if (out.size() - prefix > limit) return make_error_with_context(ExitCode::PlainTextLimit, "Plain text limit exceeded");
    auto sym_r = decode_huffman_symbol(lit, reader, cursor);
    if (!sym_r) return sym_r.take_error();
    const std::uint32_t sym = *sym_r;
    if (sym < 256) {
      out.push_back(static_cast<std::uint8_t>(sym));
      tokens.push_back(DeflateToken::make_literal(static_cast<std::uint8_t>(sym)));
      continue;
    }
    if (sym == 256) return {};
    // The fixed code assigns bit patterns to 286 and 287, but they have no entry in the length
    // tables.
    if (sym >= 286) return make_error_with_context(ExitCode::InvalidDeflate, "Invalid length code");
    const std::uint32_t lcode = sym - 257;
    std::uint32_t len_minus3 = LENGTH_BASE_MINUS3[lcode];
    if (LENGTH_EXTRA[lcode] != 0) {
      auto extra = bit_reader_take(reader, cursor, LENGTH_EXTRA[lcode]);
      if (!extra) return extra.take_error();
      len_minus3 += *extra;
    }
    // Symbol 284 with extra bits 31 gives 224 + 31 = 255, the same length as symbol 285. A token
    // does not record which symbol was used and the writer picks 285, so the other spelling could
    // not be reproduced.
    if (len_minus3 == 255 && lcode != 28) return make_error_with_context(ExitCode::InvalidDeflate, "Non-standard 258 length code");
    auto dsym_r = decode_huffman_symbol(dist, reader, cursor);
    if (!dsym_r) return dsym_r.take_error();
    const std::uint32_t dsym = *dsym_r;
    if (dsym >= 30) return make_error_with_context(ExitCode::InvalidDeflate, "Invalid distance code");
    std::uint32_t d = DIST_BASE[dsym];
    if (DIST_EXTRA[dsym] != 0) {
      auto extra = bit_reader_take(reader, cursor, DIST_EXTRA[dsym]);
      if (!extra) return extra.take_error();
      d += *extra;
    }
    // Measured against the whole buffer, so a match may reach back into the prefix.
    if (d > out.size()) return make_error_with_context(ExitCode::InvalidDeflate, "Invalid distance in reference");
    const std::size_t length = len_minus3 + 3;
    const std::size_t start = out.size();
    // Resizing can move the buffer, so both pointers are taken after it.
    out.resize(start + length);
    std::uint8_t* dst = out.data() + start;
    const std::uint8_t* src = dst - d;
    if (d >= length) {
      std::memcpy(dst, src, length);
    } else {
      // Source and target overlap here, and the copy must run forward one byte at a time to read
      // bytes it has just written: distance 1 with length 5 repeats the last byte five times.
      for (std::size_t i = 0; i < length; ++i) dst[i] = src[i];
    }
    tokens.push_back(DeflateToken::make_reference(
        DeflateTokenReference{static_cast<std::uint16_t>(d), static_cast<std::uint8_t>(len_minus3)}));
  }
}

// For example, entries {0, 8}, {16, 3}, {17, 3} expand to 8, 8, 8, 8, 0, 0, 0. Other codes stop
// with a fault, so entries must be validated before the call.
std::vector<std::uint8_t> expand_rle_code_lengths(std::span<const CodeLengthEntry> entries) {
  std::vector<std::uint8_t> out;
  std::uint8_t last = 0;
  for (const CodeLengthEntry& e : entries) {
    switch (e.code) {
      case 0:
        out.push_back(e.value);
        last = e.value;
        break;
      case 16: out.insert(out.end(), e.value, last); break;
      case 17:
      case 18: out.insert(out.end(), e.value, 0); break;
      default: internal_fault("code-length entry with an unknown code");
    }
  }
  return out;
}

namespace {

DtStatus read_dynamic_header(DynamicTreeHeader& header, DeflateBitReader& reader, ByteCursor& cursor) {
  auto hlit = bit_reader_take(reader, cursor, 5);
  if (!hlit) return hlit.take_error();
  auto hdist = bit_reader_take(reader, cursor, 5);
  if (!hdist) return hdist.take_error();
  auto hclen = bit_reader_take(reader, cursor, 4);
  if (!hclen) return hclen.take_error();
  header.hlit = *hlit + 257;
  header.hdist = *hdist + 1;
  header.hclen = *hclen + 4;
  // Lengths beyond hclen are not transmitted and have to read as 0. With hclen at 4, just symbols
  // 16, 17, 18 and 0 receive a length.
  header.code_length_code_lengths.fill(0);
  for (std::uint32_t i = 0; i < header.hclen; ++i) {
    auto l = bit_reader_take(reader, cursor, 3);
    if (!l) return l.take_error();
    header.code_length_code_lengths[CODE_LENGTH_ORDER[i]] = static_cast<std::uint8_t>(*l);
  }
  auto cl_dec = build_huffman_decoder(header.code_length_code_lengths);
  if (!cl_dec) return cl_dec.take_error();
  const std::uint32_t total = header.hlit + header.hdist;
  std::uint32_t have = 0;
  header.code_lengths.clear();
  // Literal and distance lengths form one sequence, so a repeat may run across the border between
  // them. Entries are kept unexpanded because the writer must send the same repeats again.
  while (have < total) {
    auto sym = decode_huffman_symbol(*cl_dec, reader, cursor);
    if (!sym) return sym.take_error();
    CodeLengthEntry e;
    if (*sym < 16) {
      e = CodeLengthEntry{0, static_cast<std::uint8_t>(*sym)};
      have += 1;
    } else {
      static constexpr std::uint32_t EXTRA[3] = {2, 3, 7};
      static constexpr std::uint32_t BASE[3] = {3, 3, 11};
      const std::uint32_t k = *sym - 16;
      auto bits = bit_reader_take(reader, cursor, EXTRA[k]);
      if (!bits) return bits.take_error();
      const std::uint32_t count = BASE[k] + *bits;
      e = CodeLengthEntry{static_cast<std::uint8_t>(*sym), static_cast<std::uint8_t>(count)};
      have += count;
    }
    header.code_lengths.push_back(e);
  }
  // The last repeat can overshoot: 257 + 1 lengths with 255 already read and a repeat of 6 ends at
  // 261.
  if (have != total) return make_error_with_context(ExitCode::InvalidDeflate, "Code table should be same size as hdist + hlit");
  return {};
}

}  // namespace

DtResult<DeflateBlock> read_deflate_block(DeflateBitReader& reader, ByteCursor& cursor, PlainText& plain,
                                          std::uint64_t limit) {
  DeflateBlock block;
  auto head = bit_reader_take(reader, cursor, 3);
  if (!head) return head.take_error();
  // The lowest bit is the final flag and the two above it are the type: 5 is a final block of type
  // 2.
  block.final_block = (*head & 1) != 0;
  const std::uint32_t btype = *head >> 1;
  if (btype == 0) {
    block.kind = DeflateBlockKind::Stored;
    // Padding has no field in the block record and the writer pads with zeros, so other values
    // could not be restored.
    if (bit_reader_drop_to_byte(reader) != 0) {
      return make_error_with_context(ExitCode::NonZeroPadding, "nonzero padding found before uncompressed block");
    }
    // Moves the cursor back to the length field, which is read straight from the byte input from
    // here on.
    bit_reader_give_back(reader, cursor);
    ORVEX_CHECK(reader.bit_count == 0);
    if (cursor.remaining() < 2) return deftrace_error_from_io(short_read_io_error());
    const std::uint32_t len = cursor.data[cursor.pos] | (std::uint32_t{cursor.data[cursor.pos + 1]} << 8);
    cursor.pos += 2;
    if (cursor.remaining() < 2) return deftrace_error_from_io(short_read_io_error());
    const std::uint32_t nlen = cursor.data[cursor.pos] | (std::uint32_t{cursor.data[cursor.pos + 1]} << 8);
    cursor.pos += 2;
    // The second field is the complement of the first: length 5 comes with 0xFFFA.
    if ((len ^ nlen) != 0xFFFF) return make_error_with_context(ExitCode::InvalidDeflate, "Block length mismatch");
    if (cursor.remaining() < len) return deftrace_error_from_io(short_read_io_error());
    // Stored bytes come from the input one for one, but a long run of stored
    // blocks must not grow the plain text past the limit (and past what 32-bit
    // positions can address) either.
    if (plain.data.size() - static_cast<std::size_t>(plain.prefix_length) + len > limit + 258) {
      return make_error_with_context(ExitCode::PlainTextLimit, "Plain text limit exceeded");
    }
    const auto bytes = cursor.data.subspan(cursor.pos, len);
    block.stored.assign(bytes.begin(), bytes.end());
    plain.data.insert(plain.data.end(), bytes.begin(), bytes.end());
    cursor.pos += len;
  } else if (btype == 1) {
    block.kind = DeflateBlockKind::FixedHuffman;
    ORVEX_DT_TRY_CTX(read_block_tokens(fixed_literal_decoder(), fixed_distance_decoder(), block.tokens, plain, reader,
                                       cursor, limit));
  } else if (btype == 2) {
    block.kind = DeflateBlockKind::DynamicHuffman;
    ORVEX_DT_TRY(read_dynamic_header(block.header, reader, cursor));
    const std::vector<std::uint8_t> lengths = expand_rle_code_lengths(block.header.code_lengths);
    ORVEX_CHECK(lengths.size() == block.header.hlit + block.header.hdist);
    const std::span<const std::uint8_t> all(lengths);
    auto lit = build_huffman_decoder(all.first(block.header.hlit));
    if (!lit) return lit.take_error();
    // The distance lengths must be complete as well, even if the block turns out to hold literals
    // alone.
    auto dist = build_huffman_decoder(all.subspan(block.header.hlit));
    if (!dist) return dist.take_error();
    ORVEX_DT_TRY_CTX(read_block_tokens(*lit, *dist, block.tokens, plain, reader, cursor, limit));
  } else {
    return make_error_with_context(ExitCode::InvalidDeflate, "Invalid block type");
  }
  if (block.final_block) {
    if (bit_reader_drop_to_byte(reader) != 0) {
      return make_error_with_context(ExitCode::NonZeroPadding, "nonzero padding found at end of stream");
    }
  }
  // A block that is not final may end inside a byte, so the next call needs this same reader along
  // with the cursor.
  bit_reader_give_back(reader, cursor);
  return block;
}

}  // namespace orvex::deftrace

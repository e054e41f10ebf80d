/*
 * Turns logged corrections into a range-coded byte string and reads them back one at a time. The
 * log gathers entries first, because the flags telling which kinds have nonzero values must
 * precede them. Encoder and decoder then walk the same contexts and adapt the same probabilities,
 * so the decoder must be asked for kinds in the order in which they were logged. Changing a
 * context index, a starting probability or the order of bits on one side alone breaks decoding.
 */
#include "deftrace/cabac_codec.h"

#include <bit>

namespace orvex::deftrace {

namespace {

// Each table holds 17 kinds of 32 contexts, 544 in all, so the bases are 544 apart; the 17 entry
// flags after 2176 bring the total to 2193.
constexpr std::size_t RUN_UNARY = 0;
constexpr std::size_t RUN_MANTISSA = 544;
constexpr std::size_t VALUE_UNARY = 1088;
constexpr std::size_t VALUE_MANTISSA = 1632;
constexpr std::size_t ENTRY_FLAG = 2176;
constexpr std::uint32_t TOP = 1u << 24;

// Positions from 31 on share the last context, which keeps an index inside its kind's 32 slots.
std::size_t ctx(std::size_t base, std::size_t kind, std::size_t i) { return base + 32 * kind + (i < 31 ? i : 31); }

}  // namespace

// For example, 3 becomes 7 and -3 becomes 6; signed_difference turns them back. The value 1 is not
// produced.
std::uint32_t signed_correction(std::int64_t d) {
  if (d > 0) return static_cast<std::uint32_t>(2 * d + 1);
  if (d < 0) return static_cast<std::uint32_t>(-2 * d);
  return 0;
}

std::int64_t signed_difference(std::uint32_t v) {
  const std::int64_t half = v >> 1;
  return (v & 1) ? half : -half;
}

// Moves the top byte of low out, holding back bytes that a later carry could still change. With
// cache 0x12, pending 3 and a carry, it writes 0x13, 0x00, 0x00.
void RangeEncoder::shift_low() {
  if (low < 0xFF000000ull || low >= (1ull << 32)) {
    const std::uint8_t carry = static_cast<std::uint8_t>(low >> 32);
    output->push_back(static_cast<std::uint8_t>(cache + carry));
    for (; pending > 1; --pending) output->push_back(static_cast<std::uint8_t>(0xFF + carry));
    cache = static_cast<std::uint8_t>(low >> 24);
    pending = 1;
  } else {
    ++pending;
  }
  low = (low & 0x00FFFFFFull) << 8;
}

// p is the share of zero bits out of 2048. The shift by 5 keeps it between 31 and 2017 from a
// start of 1024, so neither part of the range becomes empty.
void RangeEncoder::encode_bit(std::uint16_t& p, std::uint32_t bit) {
  const std::uint32_t bound = (range >> 11) * p;
  if (bit == 0) {
    range = bound;
    p = static_cast<std::uint16_t>(p + ((2048 - p) >> 5));
  } else {
    low += bound;
    range -= bound;
    p = static_cast<std::uint16_t>(p - (p >> 5));
  }
  while (range < TOP) {
    range <<= 8;
    shift_low();
  }
}

// Zeros join the latest run of their kind even when other kinds were logged in between, since the
// decoder counts runs per kind. Values 0, 0, 5, 0 of one kind become a run of 2, the value 5 and a
// run of 1.
void CorrectionLog::log_correction(CorrectionKind kind, std::uint32_t value) {
  const std::size_t k = static_cast<std::size_t>(kind);
  if (value != 0) {
    last_[k] = static_cast<std::int64_t>(entries_.size());
    entries_.push_back(CorrectionEntry{1, static_cast<std::uint8_t>(k), value});
    present_[k] = 1;
    return;
  }
  if (last_[k] != NONE && entries_[static_cast<std::size_t>(last_[k])].is_value == 0) {
    ++entries_[static_cast<std::size_t>(last_[k])].number;
    return;
  }
  last_[k] = static_cast<std::int64_t>(entries_.size());
  entries_.push_back(CorrectionEntry{0, static_cast<std::uint8_t>(k), 1});
}

namespace {

// Codes number - 1 as its bit length in unary, then the bits below the leading one, highest first.
// For 6, n is 5 and t is 3: three ones, a zero, then 0 and 1. The number must be at least 1.
void encode_number(RangeEncoder& enc, std::array<std::uint16_t, CORRECTION_PROBABILITIES>& probs, std::size_t unary,
                   std::size_t mantissa, std::size_t kind, std::uint32_t number) {
  const std::uint32_t n = number - 1;
  const std::uint32_t t = static_cast<std::uint32_t>(std::bit_width(n));
  for (std::uint32_t i = 0; i < t; ++i) enc.encode_bit(probs[ctx(unary, kind, i)], 1);
  enc.encode_bit(probs[ctx(unary, kind, t)], 0);
  if (n >= 2) {
    for (std::uint32_t b = t - 1; b-- > 0;) enc.encode_bit(probs[ctx(mantissa, kind, b)], (n >> b) & 1);
  }
}

}  // namespace

void CorrectionLog::encode_corrections(std::vector<std::uint8_t>& output) {
  RangeEncoder enc;
  enc.output = &output;
  std::array<std::uint16_t, CORRECTION_PROBABILITIES> probs;
  probs.fill(1024);
  std::uint16_t present_prob = 1024;
  for (std::size_t k = 0; k < CORRECTION_KIND_COUNT; ++k) enc.encode_bit(present_prob, present_[k]);
  for (const CorrectionEntry& e : entries_) {
    if (e.is_value) {
      enc.encode_bit(probs[ENTRY_FLAG + e.kind], 0);
      encode_number(enc, probs, VALUE_UNARY, VALUE_MANTISSA, e.kind, e.number);
    } else if (present_[e.kind]) {
      enc.encode_bit(probs[ENTRY_FLAG + e.kind], 1);
      encode_number(enc, probs, RUN_UNARY, RUN_MANTISSA, e.kind, e.number);
    }
  }
  // Five shifts push out the cached byte and the four bytes still in low.
  for (int i = 0; i < 5; ++i) enc.shift_low();
}

CorrectionDecoder::CorrectionDecoder(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {
  // The first byte is the encoder's initial zero cache and carries no data.
  if (!bytes_.empty()) pos_ = 1;
  for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next_byte();
  std::uint16_t present_prob = 1024;
  for (std::size_t k = 0; k < CORRECTION_KIND_COUNT; ++k) present_[k] = static_cast<std::uint8_t>(decode_bit(present_prob));
  probabilities_.fill(1024);
}

// Past the end it supplies zeros without moving the position, so truncated input raises no error
// here.
std::uint8_t CorrectionDecoder::next_byte() {
  if (pos_ >= bytes_.size()) return 0;
  return bytes_[pos_++];
}

std::uint32_t CorrectionDecoder::decode_bit(std::uint16_t& p) {
  const std::uint32_t bound = (range_ >> 11) * p;
  std::uint32_t bit;
  if (code_ < bound) {
    range_ = bound;
    p = static_cast<std::uint16_t>(p + ((2048 - p) >> 5));
    bit = 0;
  } else {
    code_ -= bound;
    range_ -= bound;
    p = static_cast<std::uint16_t>(p - (p >> 5));
    bit = 1;
  }
  while (range_ < TOP) {
    code_ = (code_ << 8) | next_byte();
    range_ <<= 8;
  }
  return bit;
}

std::uint32_t CorrectionDecoder::decode_correction_value(std::size_t unary, std::size_t mantissa) {
  // The kind is folded into the bases by the caller.
  std::uint32_t j = 0;
  while (j < 64 && decode_bit(probabilities_[unary + (j < 31 ? j : 31)]) == 1) ++j;
  if (j == 0) return 0;
  if (j == 1) return 1;
  std::uint64_t n = 0;
  for (std::uint32_t b = j - 1; b-- > 0;) {
    n |= std::uint64_t{decode_bit(probabilities_[mantissa + (b < 31 ? b : 31)])} << b;
  }
  const std::uint64_t top = std::uint64_t{1} << (j - 1);
  return static_cast<std::uint32_t>(top + n);
}

// A run returns its first zero at once, so pending_zeros_ takes the coded length minus one, which
// is just what the number coding stores.
std::uint32_t CorrectionDecoder::decode_correction(std::size_t kind) {
  if (decode_bit(probabilities_[ENTRY_FLAG + kind]) == 0) {
    return decode_correction_value(VALUE_UNARY + 32 * kind, VALUE_MANTISSA + 32 * kind) + 1;
  }
  pending_zeros_[kind] = decode_correction_value(RUN_UNARY + 32 * kind, RUN_MANTISSA + 32 * kind);
  return 0;
}

std::uint32_t CorrectionDecoder::read_correction(CorrectionKind kind) {
  const std::size_t k = static_cast<std::size_t>(kind);
  // The encoder leaves out runs of kinds without a nonzero value, so nothing may be read for them.
  if (!present_[k]) return 0;
  if (pending_zeros_[k] > 0) {
    --pending_zeros_[k];
    return 0;
  }
  return decode_correction(k);
}

CorrectionDecoder start_correction_decoder(std::span<const std::uint8_t> bytes) {
  return CorrectionDecoder(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
}

}  // namespace orvex::deftrace

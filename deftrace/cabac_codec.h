// The correction coder: corrections (small unsigned numbers of 17 kinds) that
// the analysis logs where a prediction missed, range-coded bit by bit into the
// reconstruction record, and handed back in the same order on recreation.
// Zeros of a kind are kept as runs; a kind without a nonzero value costs one
// bit per stream. The coding is part of the archive format (frozen).
// One log or decoder per stream and thread; no shared state.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace orvex::deftrace {

enum class CorrectionKind : std::uint8_t {
  TokenCount = 0,
  BlockType = 1,
  LengthDiff = 2,
  DistanceHops = 3,
  CorrectedLengthHops = 4,
  CodeLengthCodes = 5,
  TreeRleCode = 6,
  TreeRleCount = 7,
  TreeCodeLength = 8,
  Unused9 = 9,
  LiteralCodeCount = 10,
  DistanceCodeCount = 11,
  StoredLength = 12,
  FinalFlag = 13,
  StreamEnd = 14,
  LiteralToReference = 15,
  ReferenceToLiteral = 16,
};
inline constexpr std::size_t CORRECTION_KIND_COUNT = 17;

// The signed form of a difference: 2d + 1 for d > 0, 2|d| for d < 0, 0 for 0.
std::uint32_t signed_correction(std::int64_t difference);
// Back from the signed form: odd v gives +(v >> 1), even v gives -(v >> 1).
std::int64_t signed_difference(std::uint32_t value);

inline constexpr std::size_t CORRECTION_PROBABILITIES = 2193;

struct CorrectionEntry {
  std::uint8_t is_value = 0;  // 1: a nonzero value, 0: a run of zeros
  std::uint8_t kind = 0;
  std::uint32_t number = 0;  // the value, or the run length
};

// LZMA-style binary range encoder (11-bit probabilities, adaptation shift 5).
struct RangeEncoder {
  std::uint64_t low = 0;
  std::uint32_t range = 0xFFFFFFFF;
  std::uint8_t cache = 0;
  std::uint64_t pending = 1;
  std::vector<std::uint8_t>* output = nullptr;

  void encode_bit(std::uint16_t& probability, std::uint32_t bit);
  void shift_low();
};

class CorrectionLog {
 public:
  void log_correction(CorrectionKind kind, std::uint32_t value);
  // Codes the whole log into output and flushes; called once per stream.
  void encode_corrections(std::vector<std::uint8_t>& output);

  const std::vector<CorrectionEntry>& entries() const { return entries_; }

 private:
  static constexpr std::int64_t NONE = -1;
  std::vector<CorrectionEntry> entries_;
  std::array<std::int64_t, CORRECTION_KIND_COUNT> last_{NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE,
                                                        NONE, NONE, NONE, NONE, NONE, NONE, NONE, NONE};
  std::array<std::uint8_t, CORRECTION_KIND_COUNT> present_{};
};

class CorrectionDecoder {
 public:
  explicit CorrectionDecoder(std::vector<std::uint8_t> bytes);

  std::uint32_t read_correction(CorrectionKind kind);
  // Bytes consumed so far (the position in the corrections, at most their size).
  std::size_t read_position() const { return pos_; }
  std::size_t size() const { return bytes_.size(); }

 private:
  std::uint32_t decode_bit(std::uint16_t& probability);
  std::uint8_t next_byte();
  std::uint32_t decode_correction(std::size_t kind);
  std::uint32_t decode_correction_value(std::size_t unary_base, std::size_t mantissa_base);

  std::vector<std::uint8_t> bytes_;
  std::size_t pos_ = 0;
  std::uint32_t code_ = 0;
  std::uint32_t range_ = 0xFFFFFFFF;
  std::array<std::uint8_t, CORRECTION_KIND_COUNT> present_{};
  std::array<std::uint32_t, CORRECTION_KIND_COUNT> pending_zeros_{};
  std::array<std::uint16_t, CORRECTION_PROBABILITIES> probabilities_;
};

CorrectionDecoder start_correction_decoder(std::span<const std::uint8_t> bytes);

}  // namespace orvex::deftrace

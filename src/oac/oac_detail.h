// The steps of the OAC decoder and encoder, exposed for the codec's own tests.
// Not part of the module's interface: callers use oac.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "bits/bits.h"
#include "oac/oac.h"

namespace orvex::oac_detail {

// Two's-complement arithmetic that wraps at 64 bits (signed overflow is
// undefined in C++, so it goes through unsigned values).
inline std::int64_t wrap_add(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) + static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_sub(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) - static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_mul(std::int64_t a, std::int64_t b) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) * static_cast<std::uint64_t>(b));
}
inline std::int64_t wrap_shl(std::int64_t a, unsigned k) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(a) << k);
}
// Arithmetic right shift (defined for negative values since C++20).
inline std::int64_t asr(std::int64_t a, unsigned k) { return a >> k; }

// Residual code values: 0, 1, 2, 3, 4 stand for 0, -1, 1, -2, 2.
inline std::uint64_t zigzag(std::int64_t r) {
  return (static_cast<std::uint64_t>(r) << 1) ^ static_cast<std::uint64_t>(r >> 63);
}
inline std::int64_t unzigzag(std::uint64_t u) {
  return static_cast<std::int64_t>((u >> 1) ^ (~(u & 1) + 1));
}

// Fixed polynomial prediction of order 0..4 from the samples before p.
inline std::int64_t fixed_prediction(const std::int64_t* p, unsigned order) {
  switch (order) {
    case 0: return 0;
    case 1: return p[-1];
    case 2: return wrap_sub(wrap_mul(2, p[-1]), p[-2]);
    case 3: return wrap_add(wrap_mul(3, wrap_sub(p[-1], p[-2])), p[-3]);
    default:
      return wrap_sub(wrap_sub(wrap_mul(4, wrap_add(p[-1], p[-3])), wrap_mul(6, p[-2])), p[-4]);
  }
}

// LPC prediction: (sum of coefficient j x sample i-1-j) >> shift; coefficient 0
// applies to the newest sample.
inline std::int64_t lpc_prediction(const std::int64_t* p, std::span<const std::int64_t> coefs,
                                   unsigned shift) {
  std::uint64_t sum = 0;
  for (std::size_t j = 0; j < coefs.size(); ++j)
    sum += static_cast<std::uint64_t>(coefs[j]) * static_cast<std::uint64_t>(p[-1 - static_cast<std::ptrdiff_t>(j)]);
  return asr(static_cast<std::int64_t>(sum), shift);
}

// The longest unary quotient a block may hold.
inline constexpr std::uint64_t MAX_UNARY_ZEROS = std::uint64_t{1} << 40;
inline constexpr unsigned MAX_PARTITION_ORDER = 8;
inline constexpr unsigned MAX_FIXED_ORDER = 4;
inline constexpr unsigned MAX_LPC_ORDER = 32;

enum class DecodeError : std::uint8_t {
  None, Truncated, WastedBits, FixedOrder, LpcHeader, PartitionOrder, Corrupt
};
const char* decode_error_text(DecodeError e);

// Decodes one subframe of n samples of width w into out[0..n).
DecodeError oac_decode_subframe(BitReader& reader, std::size_t n, unsigned width,
                                std::int64_t* out);
// Decodes a residual section of count values into out[0..count).
DecodeError rice_decode_residual(BitReader& reader, std::size_t count, std::int64_t* out,
                                 std::uint64_t max_zeros = MAX_UNARY_ZEROS);
// In place: samples[0..order) are the warm-up, samples[order..) hold residuals
// on entry and the restored samples on return.
void fixed_restore(std::span<std::int64_t> samples, unsigned order);
void lpc_restore(std::span<std::int64_t> samples, std::span<const std::int64_t> coefs,
                 unsigned shift);
// Two-channel reconstruction, in place.
void undo_left_side(std::span<const std::int64_t> left, std::span<std::int64_t> side_to_right);
void undo_side_right(std::span<std::int64_t> side_to_left, std::span<const std::int64_t> right);
void undo_mid_side(std::span<std::int64_t> mid_to_left, std::span<std::int64_t> side_to_right);

// Encoder side.
struct RicePlan {
  std::vector<std::uint32_t> params;  // one per partition, 2^order of them
  std::uint64_t bits = 0;             // estimated size of the whole residual section
  std::uint32_t order = 0;            // partition order 0..8
};
RicePlan rice_plan(std::span<const std::int64_t> residuals);
// The same with buffers reused across the candidates of one subframe.
struct RicePlanScratch {
  std::vector<std::uint64_t> prefix64;
  std::vector<unsigned __int128> prefix128;
};
RicePlan rice_plan(std::span<const std::int64_t> residuals, RicePlanScratch& scratch);
void rice_write_residual(BitWriter& writer, std::span<const std::int64_t> residuals,
                         const RicePlan& plan);

// Second-difference sum used to pick the stereo mode (unsigned, wrapping).
std::uint64_t second_difference_cost(std::span<const std::int64_t> x);
StereoMode choose_stereo_mode(std::span<const std::int64_t> left, std::span<const std::int64_t> right);

void oac_encode_subframe(BitWriter& writer, std::span<const std::int64_t> samples, unsigned width,
                         unsigned effort, bool verbatim);

// Coefficient precision for an effective width.
inline unsigned lpc_precision(unsigned effective_width) {
  return effective_width < 10 ? 12 : effective_width <= 17 ? 14 : 15;
}
// The LPC orders tried by an effort, in the order they are tried.
std::span<const unsigned> lpc_orders(unsigned effort);

}  // namespace orvex::oac_detail

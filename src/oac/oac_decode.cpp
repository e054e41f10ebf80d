// OAC decoder. Every field is checked against the bits that remain before it
// is used, and the only memory it takes is the caller-sized output, so a
// damaged or hostile block ends in one of the decoder's messages.
#include <algorithm>
#include <array>
#include <utility>

#include "oac/oac.h"
#include "oac/oac_detail.h"
#include "util/fault.h"

namespace orvex::oac_detail {

const char* decode_error_text(DecodeError e) {
  switch (e) {
    case DecodeError::None: return "";
    case DecodeError::Truncated: return OAC_ERROR_TRUNCATED;
    case DecodeError::WastedBits: return OAC_ERROR_WASTED_BITS;
    case DecodeError::FixedOrder: return OAC_ERROR_FIXED_ORDER;
    case DecodeError::LpcHeader: return OAC_ERROR_LPC_HEADER;
    case DecodeError::PartitionOrder: return OAC_ERROR_PARTITION_ORDER;
    case DecodeError::Corrupt: return OAC_ERROR_CORRUPT;
  }
  // Reached only when e holds a value outside the listed enumerators; such a value reads as
  // corrupt data.
  return OAC_ERROR_CORRUPT;
}

// Reads a 4-bit partition order, then for each partition a 5-bit Rice parameter followed by its
// codes. The bounds use the same formula as rice_write_residual, and both sides must split alike
// or parameters would be read at the wrong place. With count 10 and order 2 the bounds are 0, 2,
// 5, 7, 10. On an error, out may already be partly filled.
DecodeError rice_decode_residual(BitReader& reader, std::size_t count, std::int64_t* out,
                                 std::uint64_t max_zeros) {
  std::uint64_t order = 0;
  if (!reader.read(4, order)) return DecodeError::Truncated;
  // Four bits can carry up to 15, so the orders 9 to 15 have to be refused here.
  if (order > MAX_PARTITION_ORDER) return DecodeError::PartitionOrder;
  const std::size_t parts = std::size_t{1} << order;
  for (std::size_t i = 0; i < parts; ++i) {
    // Every partition gets an even share of all residuals; an empty one still
    // carries its parameter.
    const std::size_t begin = count * i / parts;
    // The next partition begins at this same value, so the partitions cover out[0..count) without
    // gap or overlap.
    const std::size_t end = count * (i + 1) / parts;
    std::uint64_t k = 0;
    if (!reader.read(5, k)) return DecodeError::Truncated;
    const unsigned kk = static_cast<unsigned>(k);
    for (std::size_t j = begin; j < end; ++j) {
      std::uint64_t u = 0;
      switch (reader.read_rice(kk, max_zeros, u)) {
        case UnaryStatus::Ok: break;
        case UnaryStatus::Truncated: return DecodeError::Truncated;
        case UnaryStatus::TooLong: return DecodeError::Corrupt;
      }
      // For example u = 3 gives 1 xor all ones, which is -2.
      out[j] = unzigzag(u);
    }
  }
  return DecodeError::None;
}

// Runs forward in place: by the time sample i is handled, the samples before it are already
// restored, which is what the prediction needs. Going backward would predict from residuals.
void fixed_restore(std::span<std::int64_t> samples, unsigned order) {
  ORVEX_CHECK(order <= MAX_FIXED_ORDER);
  std::int64_t* s = samples.data();
  const std::size_t n = samples.size();
  switch (order) {
    case 0: break;
    // Order 1 is a running sum: 5, 2, -1 becomes 5, 7, 6.
    case 1:
      for (std::size_t i = 1; i < n; ++i) s[i] = wrap_add(s[i], s[i - 1]);
      break;
    default:
      // With order 2, samples 10 and 12 and a residual of 1, the prediction is 2 * 12 - 10 = 14
      // and the restored sample is 15.
      for (std::size_t i = order; i < n; ++i) s[i] = wrap_add(s[i], fixed_prediction(s + i, order));
      break;
  }
}

namespace {

// The restore loop with the order known at compile time, so the inner sum is
// unrolled; the arithmetic is the same wrapping one as lpc_prediction's.
template <std::size_t ORDER>
void lpc_restore_fixed(std::int64_t* s, std::size_t n, const std::int64_t* coefs, unsigned shift) {
  // The coefficients are held unsigned so that products and sums wrap instead of overflowing a
  // signed type.
  std::uint64_t c[ORDER];
  for (std::size_t j = 0; j < ORDER; ++j) c[j] = static_cast<std::uint64_t>(coefs[j]);
  for (std::size_t i = ORDER; i < n; ++i) {
    std::uint64_t sum = 0;
    for (std::size_t j = 0; j < ORDER; ++j) sum += c[j] * static_cast<std::uint64_t>(s[i - 1 - j]);
    // The sum is turned back to signed before the shift, so a negative prediction rounds toward
    // minus infinity. Coefficients 3 and -1, shift 1 and samples 10, 12 give (36 - 10) >> 1 = 13,
    // to which the residual is added.
    s[i] = wrap_add(s[i], asr(static_cast<std::int64_t>(sum), shift));
  }
}

using RestoreFn = void (*)(std::int64_t*, std::size_t, const std::int64_t*, unsigned);

template <std::size_t... I>
constexpr std::array<RestoreFn, sizeof...(I)> make_restore_table(std::index_sequence<I...>) {
  return {&lpc_restore_fixed<I + 1>...};
}

constexpr auto LPC_RESTORE = make_restore_table(std::make_index_sequence<MAX_LPC_ORDER>{});
static_assert(LPC_RESTORE.size() == MAX_LPC_ORDER);

}  // namespace

// Picks the unrolled loop for the order from LPC_RESTORE. The general loop below gives the same
// results and serves only coefficient sets longer than the table, which oac_decode_subframe cannot
// produce.
void lpc_restore(std::span<std::int64_t> samples, std::span<const std::int64_t> coefs,
                 unsigned shift) {
  // With no coefficients the prediction is zero and the residuals already are the samples; the
  // index size() - 1 below would also wrap around.
  if (coefs.empty()) return;
  if (coefs.size() <= MAX_LPC_ORDER) {
    LPC_RESTORE[coefs.size() - 1](samples.data(), samples.size(), coefs.data(), shift);
    return;
  }
  std::int64_t* s = samples.data();
  for (std::size_t i = coefs.size(); i < samples.size(); ++i)
    s[i] = wrap_add(s[i], lpc_prediction(s + i, coefs, shift));
}

// The second channel holds left - right, so subtracting it from left gives right.
void undo_left_side(std::span<const std::int64_t> left, std::span<std::int64_t> side_to_right) {
  const std::size_t m = std::min(left.size(), side_to_right.size());
  for (std::size_t i = 0; i < m; ++i) side_to_right[i] = wrap_sub(left[i], side_to_right[i]);
}

void undo_side_right(std::span<std::int64_t> side_to_left, std::span<const std::int64_t> right) {
  const std::size_t m = std::min(side_to_left.size(), right.size());
  for (std::size_t i = 0; i < m; ++i) side_to_left[i] = wrap_add(side_to_left[i], right[i]);
}

// The mid is (left + right) >> 1 and has lost the lowest bit of the sum. Sum and difference have
// the same parity, so that bit is taken from side. Left 5 and right 2 are stored as mid 3 and side
// 3: full is 7, and (7 + 3) >> 1 = 5, (7 - 3) >> 1 = 2.
void undo_mid_side(std::span<std::int64_t> mid_to_left, std::span<std::int64_t> side_to_right) {
  const std::size_t m = std::min(mid_to_left.size(), side_to_right.size());
  for (std::size_t i = 0; i < m; ++i) {
    // Kept in a local because both outputs need it and the second one overwrites its slot.
    const std::int64_t side = side_to_right[i];
    const std::int64_t full = static_cast<std::int64_t>(
        (static_cast<std::uint64_t>(mid_to_left[i]) << 1) | (static_cast<std::uint64_t>(side) & 1));
    mid_to_left[i] = asr(wrap_add(full, side), 1);
    side_to_right[i] = asr(wrap_sub(full, side), 1);
  }
}

namespace {

DecodeError read_samples(BitReader& reader, std::size_t count, unsigned width, std::int64_t* out) {
  // One check for the whole run keeps the loop free of branches on failure.
  if (static_cast<unsigned __int128>(count) * width > reader.bits_left()) return DecodeError::Truncated;
  for (std::size_t i = 0; i < count; ++i) {
    // The result can be ignored because the check above has already shown that all count * width
    // bits are there.
    [[maybe_unused]] const bool ok = reader.read_signed(width, out[i]);
  }
  return DecodeError::None;
}

}  // namespace

// Reads the 2-bit kind and then the fields oac_encode_subframe writes for it. Predicted kinds put
// warm-up samples at the front of out and residuals behind them, and the restore step turns the
// residuals into samples in place.
DecodeError oac_decode_subframe(BitReader& reader, std::size_t n, unsigned width,
                                std::int64_t* out) {
  std::uint64_t kind = 0;
  if (!reader.read(2, kind)) return DecodeError::Truncated;
  if (kind == static_cast<std::uint64_t>(SubframeKind::Constant)) {
    std::int64_t value = 0;
    if (!reader.read_signed(width, value)) return DecodeError::Truncated;
    // A constant subframe has no wasted-bits field, so its value is read at full width and needs
    // no shift at the end.
    std::fill(out, out + n, value);
    return DecodeError::None;
  }
  std::uint64_t wasted = 0;
  if (!reader.read(5, wasted)) return DecodeError::Truncated;
  // At least one bit per sample must remain, otherwise w below would be zero or wrap around.
  if (wasted >= width) return DecodeError::WastedBits;
  const unsigned k = static_cast<unsigned>(wasted);
  const unsigned w = width - k;
  const std::span<std::int64_t> samples(out, n);

  if (kind == static_cast<std::uint64_t>(SubframeKind::Verbatim)) {
    if (DecodeError e = read_samples(reader, n, w, out); e != DecodeError::None) return e;
  } else if (kind == static_cast<std::uint64_t>(SubframeKind::Fixed)) {
    std::uint64_t order = 0;
    if (!reader.read(3, order)) return DecodeError::Truncated;
    // An order below n keeps the warm-up samples inside out and leaves at least one residual.
    if (order > MAX_FIXED_ORDER || order >= n) return DecodeError::FixedOrder;
    const std::size_t t = static_cast<std::size_t>(order);
    if (DecodeError e = read_samples(reader, t, w, out); e != DecodeError::None) return e;
    if (DecodeError e = rice_decode_residual(reader, n - t, out + t); e != DecodeError::None) return e;
    fixed_restore(samples, static_cast<unsigned>(t));
  } else {
    std::uint64_t order_m1 = 0, precision_m1 = 0, shift = 0;
    if (!reader.read(5, order_m1) || !reader.read(4, precision_m1) || !reader.read(5, shift))
      return DecodeError::Truncated;
    // Stored less one, so the 5-bit field covers orders 1 to 32 and always fits coefs.
    const std::size_t order = static_cast<std::size_t>(order_m1) + 1;
    // A stored precision of 0 would mean 1-bit coefficients and is refused, leaving 2 to 16 bits.
    if (precision_m1 == 0 || order >= n) return DecodeError::LpcHeader;
    const unsigned precision = static_cast<unsigned>(precision_m1) + 1;
    std::int64_t coefs[MAX_LPC_ORDER];
    if (DecodeError e = read_samples(reader, order, precision, coefs); e != DecodeError::None) return e;
    if (DecodeError e = read_samples(reader, order, w, out); e != DecodeError::None) return e;
    if (DecodeError e = rice_decode_residual(reader, n - order, out + order); e != DecodeError::None)
      return e;
    lpc_restore(samples, std::span<const std::int64_t>(coefs, order), static_cast<unsigned>(shift));
  }
  // The shift must come last: warm-up samples, residuals and predictions all belong to the samples
  // with their wasted bits removed.
  if (k > 0)
    for (std::size_t i = 0; i < n; ++i) out[i] = wrap_shl(out[i], k);
  return DecodeError::None;
}

}  // namespace orvex::oac_detail

namespace orvex {

using namespace oac_detail;

// Two channels start with a 2-bit stereo mode and are recombined after both subframes are read;
// any other channel count is a plain run of independent subframes. On failure, out may hold
// partial data.
Status oac_decode_block_into(ByteSpan block, unsigned channels, unsigned bits,
                             std::size_t frames, OacSamples& out) {
  ORVEX_CHECK(channels <= OAC_MAX_CHANNELS);
  ORVEX_CHECK(bits >= 1 && bits <= OAC_MAX_BITS);
  ORVEX_CHECK(frames <= OAC_BLOCK_FRAMES);
  // Each channel's vector gets its length only when its subframe begins (and
  // keeps its capacity for the next block), so a block that breaks off early
  // never pays for the channels it does not reach.
  out.resize(channels);
  BitReader reader(block);
  auto fail = [](DecodeError e) { return io_error(IoErrorKind::InvalidData, decode_error_text(e)); };

  if (channels != 2) {
    for (unsigned c = 0; c < channels; ++c) {
      // Two bits is the size of the kind field that opens a subframe; testing for it first avoids
      // sizing the vector when nothing follows.
      if (reader.bits_left() < 2) return fail(DecodeError::Truncated);
      out[c].resize(frames);
      if (DecodeError e = oac_decode_subframe(reader, frames, bits, out[c].data()); e != DecodeError::None)
        return fail(e);
    }
    return {};
  }
  std::uint64_t mode_bits = 0;
  if (!reader.read(2, mode_bits)) return fail(DecodeError::Truncated);
  if (reader.bits_left() < 2) return fail(DecodeError::Truncated);
  out[0].resize(frames);
  out[1].resize(frames);
  const auto mode = static_cast<StereoMode>(mode_bits);
  // A difference of two samples needs one bit more than either: at 16 bits, 32767 - (-32768) =
  // 65535 takes 17 signed bits. The mid stays within the normal width.
  const unsigned first_width = mode == StereoMode::SideRight ? bits + 1 : bits;
  const unsigned second_width =
      (mode == StereoMode::LeftSide || mode == StereoMode::MidSide) ? bits + 1 : bits;
  if (DecodeError e = oac_decode_subframe(reader, frames, first_width, out[0].data()); e != DecodeError::None)
    return fail(e);
  if (DecodeError e = oac_decode_subframe(reader, frames, second_width, out[1].data()); e != DecodeError::None)
    return fail(e);
  switch (mode) {
    case StereoMode::Independent: break;
    case StereoMode::LeftSide: undo_left_side(out[0], out[1]); break;
    case StereoMode::SideRight: undo_side_right(out[0], out[1]); break;
    case StereoMode::MidSide: undo_mid_side(out[0], out[1]); break;
  }
  return {};
}

Result<OacSamples> oac_decode_block(ByteSpan block, unsigned channels, unsigned bits,
                                    std::size_t frames) {
  OacSamples out;
  Status st = oac_decode_block_into(block, channels, bits, frames, out);
  if (!st) return std::move(st).error();
  return out;
}

}  // namespace orvex

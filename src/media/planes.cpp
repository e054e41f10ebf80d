// Shuffle and Shuf+Delta byte planes, PCM <-> sample conversion, and the MED
// image predictor. All exact byte transforms: none can fail on data; callers
// check the sizes before they call.
#include <algorithm>

#include "media/media.h"
#include "media/sample_math.h"
#include "util/fault.h"

namespace orvex {

namespace {

// The 32-bit case stands apart because shifting a 32-bit value by 32 is undefined in C++. For 24
// bits the result is 0xFFFFFF.
std::uint32_t sample_mask(unsigned bits) {
  return bits >= 32 ? 0xFFFFFFFFu : (std::uint32_t(1) << bits) - 1;
}

// Raw value of a sample: its bytes as an unsigned number in the file's byte order.
std::uint32_t load_raw(const std::uint8_t* p, unsigned b, bool big_endian) {
  std::uint32_t v = 0;
  if (big_endian) {
    for (unsigned k = 0; k < b; ++k) v = (v << 8) | p[k];
  } else {
    // The test reads k before lowering it, so this unsigned loop visits b-1 down to 0 and then
    // stops. Bytes 34 12 give 0x1234.
    for (unsigned k = b; k-- > 0;) v = (v << 8) | p[k];
  }
  return v;
}

// Inverse of load_raw. Bits of v above the low b bytes are dropped, which interleave_pcm relies on
// when it passes a negative sample cut to 32 bits.
void store_raw(std::uint8_t* p, std::uint32_t v, unsigned b, bool big_endian) {
  for (unsigned k = 0; k < b; ++k) {
    std::uint8_t byte = std::uint8_t(v >> (8 * k));
    p[big_endian ? b - 1 - k : k] = byte;
  }
}

}  // namespace

// Each channel gives b planes of `frames` bytes, low byte first whatever the file's byte order is.
// With delta, state keeps the last raw sample of each channel, so chunks must be passed in file
// order with the same vector.
void shuffle_encode(ByteSpan pcm, const AudioParams& params, std::size_t frames, bool delta,
                    std::vector<std::uint32_t>& state, std::vector<std::uint8_t>& out) {
  const unsigned c_count = params.channels, b = params.bits / 8u;
  const std::size_t frame = std::size_t(c_count) * b;
  ORVEX_CHECK(pcm.size() >= frames * frame);
  // The resize keeps values carried over from the previous chunk; only channels that are new start
  // at 0.
  if (delta) state.resize(c_count, 0);
  const std::uint32_t mask = sample_mask(params.bits);
  out.assign(frames * frame, 0);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* in = pcm.data() + f * frame;
    for (unsigned c = 0; c < c_count; ++c) {
      std::uint32_t raw = load_raw(in + c * b, b, params.big_endian);
      std::uint32_t stored = raw;
      if (delta) {
        // The difference wraps at the sample width: in 16 bits, 0x0001 after 0x0003 is stored as
        // 0xFFFE. The state takes the raw value, not the difference.
        stored = (raw - state[c]) & mask;
        state[c] = raw;
      }
      // Planes are ordered by channel, then by byte. In 16-bit stereo with 4 frames, the low byte
      // of channel 1 in frame 2 goes to (1 * 2 + 0) * 4 + 2 = 10.
      for (unsigned k = 0; k < b; ++k) out[(std::size_t(c) * b + k) * frames + f] = std::uint8_t(stored >> (8 * k));
    }
  }
}

// Undoes shuffle_encode. The plane length is `frames`, so each call needs the same chunk size the
// encoder used, and with delta the same order of chunks and the same starting state.
void shuffle_decode(ByteSpan planes, const AudioParams& params, std::size_t frames, bool delta,
                    std::vector<std::uint32_t>& state, std::vector<std::uint8_t>& out) {
  const unsigned c_count = params.channels, b = params.bits / 8u;
  const std::size_t frame = std::size_t(c_count) * b;
  ORVEX_CHECK(planes.size() >= frames * frame);
  if (delta) state.resize(c_count, 0);
  const std::uint32_t mask = sample_mask(params.bits);
  out.assign(frames * frame, 0);
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint8_t* dst = out.data() + f * frame;
    for (unsigned c = 0; c < c_count; ++c) {
      std::uint32_t v = 0;
      for (unsigned k = 0; k < b; ++k) v |= std::uint32_t(planes[(std::size_t(c) * b + k) * frames + f]) << (8 * k);
      if (delta) {
        // The mask drops the carry out of the sample width: 0xFFFE + 0x0003 is 0x10001, which
        // becomes 0x0001 again. Without it the carry would stay in state.
        v = (v + state[c]) & mask;
        state[c] = v;
      }
      store_raw(dst + c * b, v, b, params.big_endian);
    }
  }
}

// The channel vectors come back empty with room reserved; whoever fills them must set their size,
// as deinterleave_pcm does.
ChannelSamples make_channel_buffers(std::size_t capacity, unsigned channels) {
  ChannelSamples ch(channels);
  for (auto& v : ch) v.reserve(capacity);
  return ch;
}

void deinterleave_pcm(ByteSpan pcm, const AudioParams& params, std::size_t frames, ChannelSamples& channels) {
  const unsigned c_count = params.channels, b = params.bits / 8u;
  const std::size_t frame = std::size_t(c_count) * b;
  ORVEX_CHECK(pcm.size() >= frames * frame);
  channels.resize(c_count);
  // Buffers may be reused between pieces: a shorter last piece shrinks them to exactly `frames`
  // samples.
  for (auto& v : channels) v.resize(frames);
  for (std::size_t f = 0; f < frames; ++f) {
    const std::uint8_t* in = pcm.data() + f * frame;
    for (unsigned c = 0; c < c_count; ++c) {
      std::uint32_t raw = load_raw(in + c * b, b, params.big_endian);
      std::int64_t s;
      // Unsigned 8-bit samples are centred, so 0, 128 and 255 become -128, 0 and 127. Every other
      // combination is read as two's complement, and is_signed is not looked at for wider samples.
      if (b == 1 && !params.is_signed)
        s = std::int64_t(raw) - 128;
      else
        s = sign_extend(raw, params.bits);
      channels[c][f] = s;
    }
  }
}

void interleave_pcm(const ChannelSamples& channels, const AudioParams& params, std::size_t frames,
                    std::vector<std::uint8_t>& out) {
  const unsigned c_count = params.channels, b = params.bits / 8u;
  const std::size_t frame = std::size_t(c_count) * b;
  ORVEX_CHECK(channels.size() >= c_count);
  // Every channel length is checked up front because the loops below index the samples without a
  // check.
  for (unsigned c = 0; c < c_count; ++c) ORVEX_CHECK(channels[c].size() >= frames);
  out.assign(frames * frame, 0);
  for (std::size_t f = 0; f < frames; ++f) {
    std::uint8_t* dst = out.data() + f * frame;
    for (unsigned c = 0; c < c_count; ++c) {
      std::uint32_t v = std::uint32_t(std::uint64_t(channels[c][f]));  // the low bits, defined for every value
      // Flipping the top bit adds 128 modulo 256, undoing the centring of deinterleave_pcm: -128
      // has low byte 0x80 and becomes 0x00, 127 becomes 0xFF.
      if (b == 1 && !params.is_signed) v ^= 0x80;
      store_raw(dst + c * b, v, b, params.big_endian);
    }
  }
}

// ---------------------------------------------------------------------------
// MED (median edge detector of LOCO-I), per byte plane.

namespace {

// a is the left neighbour, b the one above, c the one above left. With a = 10 and b = 20, c = 25
// gives 10, c = 5 gives 20 and c = 12 gives 18. The last case has c strictly between a and b, so
// the sum stays in byte range.
inline std::uint8_t med_predict(std::uint8_t a, std::uint8_t b, std::uint8_t c) {
  std::uint8_t mx = std::max(a, b), mn = std::min(a, b);
  if (c >= mx) return mn;
  if (c <= mn) return mx;
  return std::uint8_t(a + b - c);
}

// Guards both MED directions. The stride test keeps the fill width s - w * bpp from going below
// zero, and the byte count must match exactly. Products are taken in 64 bits so that they cannot
// wrap.
void check_image(const ImageParams& p, std::size_t bytes) {
  unsigned bpp = p.bits_per_pixel / 8u;
  ORVEX_CHECK(p.width >= 1 && p.height >= 1);
  ORVEX_CHECK(bpp == 1 || bpp == 3 || bpp == 4);
  ORVEX_CHECK(std::uint64_t(p.width) * bpp <= p.stride);
  ORVEX_CHECK(bytes == std::uint64_t(p.stride) * p.height);
}

}  // namespace

std::vector<std::uint8_t> med_encode(ByteSpan pixels, const ImageParams& params) {
  check_image(params, pixels.size());
  const std::size_t w = params.width, h = params.height, s = params.stride;
  const unsigned bpp = params.bits_per_pixel / 8u;
  // Bytes of a row past its last pixel count as fill: width 3 at 24 bits with stride 12 leaves 12
  // - 9 = 3 per row.
  const std::size_t plane = w * h, fill = s - w * bpp;
  std::vector<std::uint8_t> out(s * h);
  // Split into planes directly inside the output, fill bytes after the planes.
  std::uint8_t* fill_out = out.data() + plane * bpp;
  for (std::size_t y = 0; y < h; ++y) {
    const std::uint8_t* row = pixels.data() + y * s;
    for (std::size_t x = 0; x < w; ++x)
      for (unsigned k = 0; k < bpp; ++k) out[k * plane + y * w + x] = row[x * bpp + k];
    // Fill bytes are kept unfiltered, since the decoder has to give back the exact file bytes
    // whatever they hold.
    std::copy(row + w * bpp, row + s, fill_out + y * fill);
  }
  // Planes 0 and 2 become differences from plane 1. Plane 1 stays as it is so the decoder can add
  // it back, and a fourth plane is not touched.
  if (bpp >= 3) {
    for (std::size_t i = 0; i < plane; ++i) {
      out[i] = std::uint8_t(out[i] - out[plane + i]);
      out[2 * plane + i] = std::uint8_t(out[2 * plane + i] - out[plane + i]);
    }
  }
  // Predict from the original (decorrelated) values: walk each plane backwards
  // so every neighbour is still unmodified when it is used.
  for (unsigned k = 0; k < bpp; ++k) {
    std::uint8_t* p = out.data() + k * plane;
    for (std::size_t y = h; y-- > 0;) {
      std::uint8_t* row = p + y * w;
      // The first row has nothing above it and predicts from the left; the first column predicts
      // from above. The very first byte of a plane is predicted as 0 and so stored unchanged.
      const std::uint8_t* up = y ? row - w : nullptr;
      for (std::size_t x = w; x-- > 0;) {
        std::uint8_t pred;
        if (y == 0)
          pred = x ? row[x - 1] : 0;
        else if (x == 0)
          pred = up[0];
        else
          pred = med_predict(row[x - 1], up[x], up[x - 1]);
        row[x] = std::uint8_t(row[x] - pred);
      }
    }
  }
  return out;
}

std::vector<std::uint8_t> med_decode(ByteSpan filtered, const ImageParams& params) {
  check_image(params, filtered.size());
  const std::size_t w = params.width, h = params.height, s = params.stride;
  const unsigned bpp = params.bits_per_pixel / 8u;
  const std::size_t plane = w * h, fill = s - w * bpp;
  // Only the planes are copied for work in place; the fill bytes are read from `filtered` at the
  // end.
  std::vector<std::uint8_t> planes(filtered.begin(), filtered.begin() + std::ptrdiff_t(plane * bpp));
  for (unsigned k = 0; k < bpp; ++k) {
    std::uint8_t* p = planes.data() + k * plane;
    // The walk runs forwards, opposite to med_encode, because each prediction needs neighbours
    // that are already restored.
    for (std::size_t y = 0; y < h; ++y) {
      std::uint8_t* row = p + y * w;
      const std::uint8_t* up = y ? row - w : nullptr;
      for (std::size_t x = 0; x < w; ++x) {
        std::uint8_t pred;
        if (y == 0)
          pred = x ? row[x - 1] : 0;
        else if (x == 0)
          pred = up[0];
        else
          pred = med_predict(row[x - 1], up[x], up[x - 1]);
        row[x] = std::uint8_t(row[x] + pred);
      }
    }
  }
  // This must wait until the prediction is undone in all planes, since the encoder subtracted
  // plane 1 before it predicted.
  if (bpp >= 3) {
    for (std::size_t i = 0; i < plane; ++i) {
      planes[i] = std::uint8_t(planes[i] + planes[plane + i]);
      planes[2 * plane + i] = std::uint8_t(planes[2 * plane + i] + planes[plane + i]);
    }
  }
  std::vector<std::uint8_t> out(s * h);
  const std::uint8_t* fill_in = filtered.data() + plane * bpp;
  for (std::size_t y = 0; y < h; ++y) {
    std::uint8_t* row = out.data() + y * s;
    for (std::size_t x = 0; x < w; ++x)
      for (unsigned k = 0; k < bpp; ++k) row[x * bpp + k] = planes[k * plane + y * w + x];
    // Puts each row's fill back behind its pixels; with no fill the range is empty and nothing is
    // copied.
    std::copy(fill_in + y * fill, fill_in + (y + 1) * fill, row + w * bpp);
  }
  return out;
}

}  // namespace orvex

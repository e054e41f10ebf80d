/*
 * Builds repeatable test signals and checks that they survive encoding and decoding, with shell
 * and scratch directory helpers for tests that use outside tools. Samples are held as one vector
 * per channel, and a signal is fully determined by its arguments. The round trip cuts it into
 * blocks, compares each decoded block with its input and reports mismatches to gtest itself, so
 * callers need only look at the test's failure state. The scratch directory name is the one piece
 * of state kept between calls.
 */
#include "oac_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <random>

#include "platform/files.h"
#include "platform/system.h"
#include "util/bytes.h"

namespace orvex::oac_test {

const char* signal_name(Signal s) {
  switch (s) {
    case Signal::Sine: return "sine";
    case Signal::Noise: return "noise";
    case Signal::Silence: return "silence";
    case Signal::Square: return "square";
    case Signal::Extremes: return "extremes";
    case Signal::Wasted: return "wasted";
    case Signal::Correlated: return "correlated";
    case Signal::Walk: return "walk";
    case Signal::Impulses: return "impulses";
  }
  return "?";
}

// Both limits need bits from 1 to 63, as the shift is by bits - 1. For 16 bits they are -32768 and
// 32767, and for 1 bit they are -1 and 0.
std::int64_t min_sample(unsigned bits) { return -(std::int64_t{1} << (bits - 1)); }
std::int64_t max_sample(unsigned bits) { return (std::int64_t{1} << (bits - 1)) - 1; }

// One generator runs through the channels in turn, so random signals differ between channels. The
// seed mix is 32-bit unsigned arithmetic, where wrapping is harmless.
OacSamples make_signal(Signal s, unsigned channels, unsigned bits, std::size_t n, std::uint32_t seed) {
  std::mt19937_64 rng(seed * 7919u + channels * 131u + bits);
  const std::int64_t lo = min_sample(bits), hi = max_sample(bits);
  const double amp = static_cast<double>(hi);
  // Rounding comes before clamping so that the result cannot be rounded back out of range. A
  // double holds the limits exactly at the widths up to 32 bits.
  auto clip = [&](double v) {
    const double c = std::clamp(std::round(v), static_cast<double>(lo), static_cast<double>(hi));
    return static_cast<std::int64_t>(c);
  };
  OacSamples out(channels, std::vector<std::int64_t>(n));
  std::uniform_int_distribution<std::int64_t> full(lo, hi);
  for (unsigned c = 0; c < channels; ++c) {
    auto& x = out[c];
    std::int64_t walk = 0;
    for (std::size_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(i);
      switch (s) {
        case Signal::Sine:
          // The amplitudes add up to 0.8 of full scale, so the peaks are not clipped. The second
          // tone is the same in every channel.
          x[i] = clip(0.6 * amp * std::sin(t * 0.031 * (c + 1) + c) + 0.2 * amp * std::sin(t * 0.17));
          break;
        case Signal::Noise: x[i] = full(rng); break;
        case Signal::Silence: x[i] = 0; break;
        case Signal::Square: x[i] = ((i / (37 + c)) % 2) ? hi : lo; break;
        case Signal::Extremes: {
          // Full-scale jumps: the second differences and the side signal reach
          // the edges of their ranges.
          const std::uint64_t r = rng() % 4;
          x[i] = r == 0 ? lo : r == 1 ? hi : (i % 2 ? lo : hi);
          // Odd channels are inverted, so when both alternate, a 16-bit pair can be -32768 and
          // 32767. Their difference of -65535 needs 17 bits.
          if (c % 2 == 1) x[i] = x[i] == lo ? hi : lo;
          break;
        }
        case Signal::Wasted: {
          const unsigned k = bits > 4 ? 3 : 0;
          const std::int64_t v = clip(0.5 * amp * std::sin(t * 0.05 + c));
          // This clears the low three bits, rounding down: -5 becomes -1, then -8. The left shift
          // is done unsigned to avoid shifting a negative value.
          x[i] = static_cast<std::int64_t>(static_cast<std::uint64_t>(v >> k) << k);
          break;
        }
        case Signal::Correlated: {
          // The base uses no random numbers, so it is identical in each channel. Later channels
          // differ from the first by at most 3.
          const std::int64_t base = clip(0.5 * amp * std::sin(t * 0.02) + 0.1 * amp * std::sin(t * 0.9));
          const std::int64_t jitter = static_cast<std::int64_t>(rng() % 7) - 3;
          x[i] = std::clamp<std::int64_t>(c == 0 ? base : base + jitter, lo, hi);
          break;
        }
        case Signal::Walk: {
          // At 16 bits the step is 511, so each move lies in -511 to 511. The minimum of 1 keeps
          // narrow widths moving, where hi / 64 is 0.
          const std::int64_t step = std::max<std::int64_t>(1, hi / 64);
          walk = std::clamp<std::int64_t>(walk + static_cast<std::int64_t>(rng() % (2 * step + 1)) - step, lo, hi);
          x[i] = walk;
          break;
        }
        case Signal::Impulses: x[i] = (i % 97 == 5) ? hi : (i % 89 == 3 ? lo : 0); break;
      }
    }
  }
  return out;
}

// All channels must be as long as the first, which sets the frame count. Returns the total encoded
// bytes, or 0 for empty input and after a failure.
std::size_t round_trip(const OacSamples& samples, unsigned bits, unsigned effort) {
  const std::size_t frames = samples.empty() ? 0 : samples[0].size();
  std::size_t total = 0;
  // Both buffers are reused between blocks. The vector comparison includes the length, so samples
  // left over from a longer block would be noticed.
  OacSamples piece(samples.size()), decoded;
  for (std::size_t start = 0; start < frames; start += OAC_BLOCK_FRAMES) {
    const std::size_t n = std::min(OAC_BLOCK_FRAMES, frames - start);
    for (std::size_t c = 0; c < samples.size(); ++c)
      piece[c].assign(samples[c].begin() + static_cast<std::ptrdiff_t>(start),
                      samples[c].begin() + static_cast<std::ptrdiff_t>(start + n));
    const std::vector<std::uint8_t> block = oac_encode_block(piece, bits, effort, false);
    const Status st = oac_decode_block_into(block, static_cast<unsigned>(piece.size()), bits, n, decoded);
    if (!st) {
      // ASSERT macros work only in functions returning void, hence ADD_FAILURE and an explicit
      // return.
      ADD_FAILURE() << "decode failed: " << st.error().message << " at frame " << start;
      return 0;
    }
    for (std::size_t c = 0; c < piece.size(); ++c)
      if (decoded[c] != piece[c]) {
        ADD_FAILURE() << "channel " << c << " differs at frame " << start;
        return 0;
      }
    total += block.size();
  }
  return total;
}

bool have_tool(const std::string& name) {
  return run_command("command -v " + name + " >/dev/null 2>&1");
}

bool run_command(const std::string& command) {
  // Fixture tools only: the command lines are fixed strings of the tests.
  return std::system(command.c_str()) == 0;
}

std::string scratch_dir() {
  // The static initialiser runs once per process, so each call gives the same path. Each of the 8
  // random bytes supplies one hex digit from its low four bits, for example 0xA7 gives 7.
  static const std::string dir = [] {
    std::uint8_t rnd[8] = {};
    (void)platform::random_bytes(rnd);
    std::string name = platform::temp_dir() + "/orvex-oac-test-";
    for (std::uint8_t b : rnd) name += "0123456789abcdef"[b & 15];
    (void)platform::make_dirs(name);
    return name;
  }();
  return dir;
}

}  // namespace orvex::oac_test

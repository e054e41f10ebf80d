/*
 * Reads a whole WAV file into memory and turns its interleaved little-endian samples into one
 * vector of signed 64-bit values per channel. The chunk walk returns at the first data chunk, so
 * the fmt chunk must come before it. A failed read, a wrong header or a missing data chunk gives
 * an empty optional.
 */
#include "wav_file.h"

#include <cstdint>
#include <vector>

#include "platform/files.h"
#include "util/bytes.h"

namespace orvex::oac_test {

namespace {

std::optional<std::vector<std::uint8_t>> read_file(const std::string& path) {
  auto f = platform::open_read(path);
  if (!f) return std::nullopt;
  std::vector<std::uint8_t> out;
  std::uint8_t buf[65536];
  for (;;) {
    auto r = f->read(buf);
    if (!r) return std::nullopt;
    if (*r == 0) break;
    out.insert(out.end(), buf, buf + *r);
  }
  return out;
}

}  // namespace

std::optional<Wav> read_wav(const std::string& path) {
  auto data = read_file(path);
  if (!data || data->size() < 12) return std::nullopt;
  const auto& d = *data;
  if (std::string(d.begin(), d.begin() + 4) != "RIFF" || std::string(d.begin() + 8, d.begin() + 12) != "WAVE")
    return std::nullopt;
  Wav wav;
  std::size_t pos = 12;
  while (pos + 8 <= d.size()) {
    const std::string id(d.begin() + static_cast<std::ptrdiff_t>(pos), d.begin() + static_cast<std::ptrdiff_t>(pos + 4));
    std::size_t len = load_le32(d.data() + pos + 4);
    pos += 8;
    if (id == "data" && len > d.size() - pos) len = d.size() - pos;  // streamed files
    if (len > d.size() - pos) return std::nullopt;
    if (id == "fmt " && len >= 16) {
      wav.channels = load_le16(d.data() + pos + 2);
      wav.bits = load_le16(d.data() + pos + 14);
      // Samples sit in whole bytes, so an odd depth is rounded up to its container: 12 becomes (12
      // + 7) / 8 * 8 = 16.
      if (wav.bits % 8 != 0) wav.bits = (wav.bits + 7) / 8 * 8;
    } else if (id == "data") {
      if (wav.channels == 0 || wav.bits == 0 || wav.bits > 32) return std::nullopt;
      const unsigned b = wav.bits / 8;
      const std::size_t frames = len / (b * wav.channels);
      wav.samples.assign(wav.channels, std::vector<std::int64_t>(frames));
      const std::uint8_t* p = d.data() + pos;
      for (std::size_t f = 0; f < frames; ++f)
        for (unsigned c = 0; c < wav.channels; ++c, p += b) {
          std::uint64_t raw = 0;
          for (unsigned k = 0; k < b; ++k) raw |= std::uint64_t{p[k]} << (8 * k);
          std::int64_t v;
          if (b == 1) {
            v = static_cast<std::int64_t>(raw) - 128;
          } else {
            const std::uint64_t sign = std::uint64_t{1} << (wav.bits - 1);
            // Sign extension without a branch: 16-bit 0xFFFF becomes 0x7FFF after the xor, and
            // taking away 0x8000 leaves -1.
            v = static_cast<std::int64_t>((raw ^ sign) - sign);
          }
          wav.samples[c][f] = v;
        }
      return wav;
    }
    // Chunks start at even offsets: one of 5 bytes is followed by a pad byte, so the walk moves on
    // by 6.
    pos += len + (len & 1);
  }
  return std::nullopt;
}

}  // namespace orvex::oac_test

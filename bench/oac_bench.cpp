// OAC size and speed on PCM audio files (WAV or AIFF, found by the same
// detection the add command uses): for each file and effort, the total size of
// the OAC blocks (each with its 4-byte framing length, as stored in an
// archive), the encode speed with the self-check, and the decode speed.
// Usage: oac_bench [-t threads] file.wav...
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "media/media.h"
#include "oac/oac.h"
#include "platform/files.h"

using namespace orvex;

namespace {

struct Audio {
  unsigned channels = 0;
  unsigned bits = 0;
  OacSamples samples;
};

// The PCM run of an audio file as per-channel samples, or nothing when the
// file is not audio the filters would take.
std::optional<Audio> read_audio(const std::string& path) {
  auto file = platform::open_read_regular(path);
  if (!file) return std::nullopt;
  auto size = file->size();
  if (!size) return std::nullopt;
  const MediaInfo info = sniff_media_file(*file, *size);
  if (info.kind != MediaKind::Audio) return std::nullopt;
  std::vector<std::uint8_t> pcm(std::size_t(info.run_bytes()));
  FileRandomReader reader(*file);
  if (!read_at_exact(reader, info.data_offset, pcm)) return std::nullopt;
  Audio audio;
  audio.channels = info.channels;
  audio.bits = info.bits;
  audio.samples = make_channel_buffers(std::size_t(info.frames), info.channels);
  deinterleave_pcm(pcm, audio_params_of(info), std::size_t(info.frames), audio.samples);
  return audio;
}

}  // namespace

int main(int argc, char** argv) {
  unsigned threads = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "-t" && i + 1 < argc) {
      threads = static_cast<unsigned>(std::atoi(argv[++i]));
    } else {
      files.push_back(a);
    }
  }
  std::printf("%-28s %6s %12s %12s %7s %10s %10s\n", "file", "effort", "pcm bytes", "oac bytes",
              "ratio", "enc MB/s", "dec MB/s");
  double total_pcm = 0;
  std::size_t total_bytes[OAC_MAX_EFFORT + 1] = {};
  for (const auto& path : files) {
    auto wav = read_audio(path);
    if (!wav) {
      std::fprintf(stderr, "%s: not PCM audio the filters take\n", path.c_str());
      return 1;
    }
    const std::size_t frames = wav->samples[0].size();
    const double pcm = static_cast<double>(frames) * wav->channels * (wav->bits / 8);
    std::vector<OacSamples> blocks;
    for (std::size_t s = 0; s < frames; s += OAC_BLOCK_FRAMES) {
      const std::size_t n = std::min(OAC_BLOCK_FRAMES, frames - s);
      OacSamples b(wav->channels);
      for (unsigned c = 0; c < wav->channels; ++c)
        b[c].assign(wav->samples[c].begin() + static_cast<std::ptrdiff_t>(s),
                    wav->samples[c].begin() + static_cast<std::ptrdiff_t>(s + n));
      blocks.push_back(std::move(b));
    }
    for (unsigned effort = 0; effort <= OAC_MAX_EFFORT; ++effort) {
      const auto t0 = std::chrono::steady_clock::now();
      auto encoded = oac_encode_blocks_checked(blocks, wav->bits, effort, threads);
      const auto t1 = std::chrono::steady_clock::now();
      if (!encoded) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), encoded.error().message.c_str());
        return 1;
      }
      std::size_t bytes = 0;
      for (const auto& b : *encoded) bytes += b.size() + 4;
      OacSamples out;
      for (std::size_t i = 0; i < blocks.size(); ++i) {
        const Status st = oac_decode_block_into((*encoded)[i], wav->channels, wav->bits, blocks[i][0].size(), out);
        if (!st || out != blocks[i]) {
          std::fprintf(stderr, "%s: block %zu does not decode back\n", path.c_str(), i);
          return 1;
        }
      }
      const auto t2 = std::chrono::steady_clock::now();
      const double enc = std::chrono::duration<double>(t1 - t0).count();
      const double dec = std::chrono::duration<double>(t2 - t1).count();
      total_bytes[effort] += bytes;
      if (effort == 0) total_pcm += pcm;
      std::string name = path.substr(path.find_last_of('/') + 1);
      std::printf("%-28s %6u %12.0f %12zu %7.4f %10.1f %10.1f\n", name.c_str(), effort, pcm, bytes,
                  static_cast<double>(bytes) / pcm, pcm / enc / 1e6, pcm / dec / 1e6);
    }
  }
  for (unsigned effort = 0; effort <= OAC_MAX_EFFORT; ++effort)
    std::printf("total effort %u: %zu bytes (%.4f of PCM)\n", effort, total_bytes[effort],
                static_cast<double>(total_bytes[effort]) / total_pcm);
  return 0;
}

// Media filters against plain compression: for each file, the whole file
// compressed with zstd (levels 3 and 19) and xz (preset 9), against the
// filtered entry body (MED for bitmaps, the best audio method for audio)
// compressed the same way; with the filter's own speed.
// Usage: media_bench [-tN] FILE...   (N threads for OAC blocks, default 1)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include <lzma.h>
#include <zstd.h>

#include "media/media.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

// The output buffer has zstd's worst-case size, so even data that does not shrink fits into it.
std::size_t zstd_size(const Bytes& b, int level) {
  Bytes out(ZSTD_compressBound(b.size()));
  return ZSTD_compress(out.data(), out.size(), b.data(), b.size(), level);
}

// Gives the size of a complete xz stream without an integrity check, or 0 when encoding fails. The
// encoder advances pos from 0 to the end of what it wrote.
std::size_t xz_size(const Bytes& b) {
  Bytes out(lzma_stream_buffer_bound(b.size()));
  std::size_t pos = 0;
  if (lzma_easy_buffer_encode(9, LZMA_CHECK_NONE, nullptr, b.data(), b.size(), out.data(), &pos, out.size()) != LZMA_OK)
    return 0;
  return pos;
}

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t t_file = 0, t_z3 = 0, t_z19 = 0, t_xz = 0, t_fz3 = 0, t_fz19 = 0, t_fxz = 0;
  double t_enc = 0, t_dec = 0;
  std::printf("%-22s %5s %10s | %9s %9s %9s | %9s %9s %9s | %7s %7s\n", "file", "kind", "bytes", "zstd-3", "zstd-19",
              "xz-9", "f+zstd-3", "f+zstd-19", "f+xz-9", "enc MB/s", "dec MB/s");
  unsigned threads = 1;
  int first = 1;
  // The option is recognised only as the first argument, with the number attached: "-t4" parses
  // the text from its third character, "4". The comma puts both assignments under the if, so file
  // names then start at index 2.
  if (argc > 1 && argv[1][0] == '-' && argv[1][1] == 't') threads = unsigned(std::atoi(argv[1] + 2)), first = 2;
  for (int i = first; i < argc; ++i) {
    std::ifstream in(argv[i], std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    orvex::MemoryRandomReader reader(file);
    orvex::MediaInfo info = orvex::sniff_media(reader, file.size());
    if (info.kind == orvex::MediaKind::None) {
      std::printf("%-22s not media\n", argv[i]);
      continue;
    }
    // Bitmaps take this method with no trial. For audio it is replaced below.
    std::uint8_t method = orvex::IMAGE_METHOD_MED;
    if (info.kind == orvex::MediaKind::Audio) {
      auto trial = orvex::choose_media_filter_trial(reader, info, 2, false, threads);
      // Stays in force when the trial fails or offers no candidates.
      method = orvex::AUDIO_METHOD_OAC;
      std::uint64_t best = UINT64_MAX;
      if (trial)
        for (auto& c : trial->candidates)
          if (c.size < best) best = c.size, method = c.method;
    }
    // The body begins with the filter header, which the decoder reads back below, so the filtered
    // sizes include that overhead.
    Bytes body;
    auto t0 = Clock::now();
    {
      orvex::VectorSink sink(body);
      orvex::SpanSource src(file);
      auto w = orvex::write_filtered_body(sink, src, file.size(), info, method, 2, threads);
      if (!w) return std::fprintf(stderr, "%s: %s\n", argv[i], w.error().text().c_str()), 1;
    }
    // Covers the filtering alone: the audio trial ran before t0, and the general compressors run
    // after both timings.
    double enc = seconds_since(t0);
    Bytes back;
    t0 = Clock::now();
    {
      orvex::SpanSource src(body);
      // The header must be read first, as it moves src to the start of the filtered data that
      // decode_filtered_entry continues from. It also supplies the description the decoder needs.
      auto h = orvex::read_filter_header(src);
      orvex::VectorSink out(back);
      auto r = orvex::decode_filtered_entry(src, *h, file.size(), out);
      // Compares against the complete file and not just its samples or pixels, so headers and
      // trailing bytes must come back as well. A mismatch ends the whole run with status 1.
      if (!r || back != file) return std::fprintf(stderr, "%s: round trip failed\n", argv[i]), 1;
    }
    double dec = seconds_since(t0);
    std::size_t z3 = zstd_size(file, 3), z19 = zstd_size(file, 19), xz = xz_size(file);
    std::size_t f3 = zstd_size(body, 3), f19 = zstd_size(body, 19), fxz = xz_size(body);
    const char* name = argv[i];
    // Keeps what follows the last slash, so "a/b.wav" is shown as "b.wav"; a path without a slash
    // stays whole.
    for (const char* p = argv[i]; *p; ++p)
      if (*p == '/') name = p + 1;
    // The filter number passed for the name is the media kind plus one. Both speeds are in
    // original file bytes, so they can be compared although the body has another size.
    std::printf("%-22s %5s %10zu | %9zu %9zu %9zu | %9zu %9zu %9zu | %7.0f %7.0f\n", name,
                orvex::filter_method_name(std::uint8_t(std::uint8_t(info.kind) + 1), method), file.size(), z3, z19, xz,
                f3, f19, fxz, double(file.size()) / enc / 1e6, double(file.size()) / dec / 1e6);
    // Bytes and seconds are summed separately, which weights the total speeds by file size instead
    // of averaging the per-file speeds.
    t_file += file.size(), t_z3 += z3, t_z19 += z19, t_xz += xz, t_fz3 += f3, t_fz19 += f19, t_fxz += fxz;
    t_enc += enc, t_dec += dec;
  }
  // With no media file measured there is nothing to sum up, and the speeds would divide zero by
  // zero.
  if (t_file)
    std::printf("%-22s %5s %10llu | %9llu %9llu %9llu | %9llu %9llu %9llu | %7.0f %7.0f\n", "total", "", (unsigned long long)t_file,
                (unsigned long long)t_z3, (unsigned long long)t_z19, (unsigned long long)t_xz, (unsigned long long)t_fz3,
                (unsigned long long)t_fz19, (unsigned long long)t_fxz, double(t_file) / t_enc / 1e6,
                double(t_file) / t_dec / 1e6);
  return 0;
}

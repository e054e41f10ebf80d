// Deflate reconstruction benchmark: analyses and rebuilds the Deflate streams of
// the given gzip files (or raw Deflate files, by their .deflate name), checks the
// round trip and prints record sizes and speeds.
//   deftrace_bench [--params] FILE.gz...
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "deftrace/deftrace.h"
#include "platform/files.h"

using namespace orvex;
using namespace orvex::deftrace;

namespace {

// A file that cannot be opened gives an empty vector, just as an empty file does, and main prints
// both as unreadable. A read error ends the loop in the same way as the end of the file.
std::vector<std::uint8_t> read_all(const std::string& path) {
  std::vector<std::uint8_t> out;
  auto f = platform::open_read(path);
  if (!f) return out;
  std::vector<std::uint8_t> buf(1 << 16);
  for (;;) {
    // A read may fill only part of the buffer, so just the first *n bytes are appended; the rest
    // is left over from the previous round.
    auto n = f->read(buf);
    if (!n || *n == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
  return out;
}

// Returns the offset of the Deflate data, with 0 standing for "not gzip". The minimum of 18 bytes
// is the fixed 10-byte header plus the 8-byte trailer, which also makes the fixed indexes below
// valid.
std::size_t gzip_header_length(const std::vector<std::uint8_t>& gz) {
  if (gz.size() < 18 || gz[0] != 0x1F || gz[1] != 0x8B) return 0;
  std::size_t pos = 10;
  // The extra field has a two-byte little-endian length before its data: with bytes 04 00, pos
  // goes from 10 to 16.
  if (gz[3] & 4) pos += 2 + (gz[10] | (gz[11] << 8));
  // The stored name ends with a zero byte, and the increment inside the condition steps past that
  // zero too. The comment field below works alike.
  if (gz[3] & 8) while (pos < gz.size() && gz[pos++] != 0) {}
  if (gz[3] & 16) while (pos < gz.size() && gz[pos++] != 0) {}
  if (gz[3] & 2) pos += 2;
  return pos;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

int main(int argc, char** argv) {
  double total_deflate = 0, total_plain = 0, total_record = 0, analyse_s = 0, rebuild_s = 0;
  int failures = 0;
  bool show_params = false;
  for (int i = 1; i < argc; ++i) {
    const std::string path = argv[i];
    if (path == "--params") {
      // Takes effect for the files named after it on the command line.
      show_params = true;
      continue;
    }
    const auto file = read_all(path);
    const std::size_t start = path.ends_with(".deflate") ? 0 : gzip_header_length(file);
    if (file.empty() || (start == 0 && !path.ends_with(".deflate"))) {
      std::printf("%-40s unreadable\n", path.c_str());
      continue;
    }
    // For gzip input the span still holds the trailer after the Deflate data, so the checks and
    // figures below use r->consumed and not the length of input.
    const std::span<const std::uint8_t> input = std::span(file).subspan(start);
    DeftraceAnalyzer analyzer;
    auto t0 = std::chrono::steady_clock::now();
    auto r = analyze_deflate_stream(analyzer, input);
    const double a = seconds_since(t0);
    if (!r) {
      // Prints the first line of the message; without a line break find returns npos and substr
      // keeps it whole.
      std::printf("%-40s refused: %s\n", path.c_str(), r.error().message.substr(0, r.error().message.find('\n')).c_str());
      ++failures;
      continue;
    }
    t0 = std::chrono::steady_clock::now();
    auto back = recreate_deflate_stream(analyzer.plain(), r->reconstruction);
    const double b = seconds_since(t0);
    // The size is compared first, so std::equal cannot run past the consumed part of input.
    const bool same = back && back->size() == r->consumed && std::equal(back->begin(), back->end(), input.begin());
    if (!same) ++failures;
    std::printf("%-40s deflate %9zu plain %9zu record %7zu (%.3f%%) analyse %6.1f MB/s rebuild %6.1f MB/s %s\n",
                path.c_str(), static_cast<std::size_t>(r->consumed), analyzer.plain().size(), r->reconstruction.size(),
                100.0 * r->reconstruction.size() / r->consumed, r->consumed / a / 1e6, r->consumed / b / 1e6,
                same ? "ok" : "MISMATCH");
    if (show_params) std::printf("  %s\n", deftrace_params_debug(r->params).c_str());
    // Unreadable and refused files have already left the loop, so the totals cover analysed
    // streams, mismatched ones included.
    total_deflate += r->consumed;
    total_plain += analyzer.plain().size();
    total_record += r->reconstruction.size();
    analyse_s += a;
    rebuild_s += b;
  }
  std::printf("total: deflate %.0f plain %.0f record %.0f (%.3f%% of deflate); analyse %.1f MB/s, rebuild %.1f MB/s of "
              "Deflate output; %d failures\n",
              total_deflate, total_plain, total_record, 100.0 * total_record / total_deflate,
              total_deflate / analyse_s / 1e6, total_deflate / rebuild_s / 1e6, failures);
  return failures == 0 ? 0 : 1;
}

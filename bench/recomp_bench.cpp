// Deflate recompression on threads: for each container given, the time of its
// whole preparation (analysis, the check by rebuilding, the segment stream) and
// of the rebuild that extraction does, at each thread count asked for, and
// whether the segment streams are the same at every count.
//   recomp_bench [-t 1,2,4,8,15] FILE...
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/files.h"
#include "recomp/recomp.h"
#include "util/stream.h"

using namespace orvex;

namespace {

// Gives an empty vector when the file cannot be opened, sized or read, so a failure looks the same
// as an empty file to the caller.
std::vector<std::uint8_t> read_all(const std::string& path) {
  std::vector<std::uint8_t> out;
  auto f = platform::open_read(path);
  if (!f) return out;
  auto size = f->size();
  if (!size) return out;
  auto bytes = read_whole_file(*f, *size);
  if (bytes) out = std::move(*bytes);
  return out;
}

double seconds_since(std::chrono::steady_clock::time_point t) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

}  // namespace

// Runs every file through each thread count in turn, taking the first count's segments as the
// reference for the others. The timing vectors are indexed by position in counts, so a count given
// twice keeps its own columns.
int main(int argc, char** argv) {
  std::vector<unsigned> counts = {1, 2, 4, 8};
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-t") == 0 && i + 1 < argc) {
      // The list replaces the default counts instead of adding to them.
      counts.clear();
      std::stringstream ss(argv[++i]);
      std::string part;
      while (std::getline(ss, part, ',')) counts.push_back(unsigned(std::stoul(part)));
    } else {
      files.push_back(argv[i]);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "usage: recomp_bench [-t 1,2,4,8] FILE...\n");
    return 2;
  }
  std::printf("%-40s %10s %8s", "file", "bytes", "streams");
  for (unsigned t : counts) std::printf("   add t%-2u  read t%-2u", t, t);
  std::printf("  same\n");
  std::vector<double> add_total(counts.size()), read_total(counts.size());
  for (const std::string& path : files) {
    std::vector<std::uint8_t> bytes = read_all(path);
    const DeflateContainer container = looks_like_deflate_container(bytes, bytes.size());
    if (container == DeflateContainer::None) continue;
    // Without a slash find_last_of gives npos, and npos + 1 wraps to 0, which keeps the whole
    // name.
    std::string name = path.substr(path.find_last_of('/') + 1);
    if (name.size() > 40) name = name.substr(0, 40);
    std::vector<std::uint8_t> first;
    bool same = true;
    std::uint32_t streams = 0;
    std::vector<double> add_s, read_s;
    for (std::size_t c = 0; c < counts.size(); ++c) {
      auto t0 = std::chrono::steady_clock::now();
      PreparedDeflate p = prepare_deflate_entry(bytes, container, counts[c], deftrace_codec(),
                                                default_recomp_budget(bytes.size()));
      // The time is taken before the segments are copied for comparison, so that copy is not
      // measured.
      add_s.push_back(seconds_since(t0));
      // A preparation without a result counts as empty segments and zero streams. If one count
      // gives nonempty segments and another gives no result, the row says NO.
      std::vector<std::uint8_t> segments = p.result ? p.result->segments : std::vector<std::uint8_t>{};
      streams = p.result ? p.result->streams : 0;
      if (c == 0) first = segments;
      else if (segments != first) same = false;
      // Stays zero when there is nothing to rebuild, so the read columns keep one entry per count.
      double rs = 0;
      if (p.result) {
        std::vector<std::uint8_t> restored;
        VectorSink out(restored);
        SpanSource in(p.result->segments);
        auto t1 = std::chrono::steady_clock::now();
        auto st = decode_deflate_segments(in, bytes.size(), out, deftrace_codec(), counts[c]);
        rs = seconds_since(t1);
        // The row also says NO when the rebuild fails or differs from the input, even if the
        // segments agree. The comparison runs after the clock has been read.
        if (!st || restored != bytes) same = false;
      }
      read_s.push_back(rs);
      // Totals cover only files recognised as containers, since the others are skipped before this
      // loop.
      add_total[c] += add_s.back();
      read_total[c] += rs;
    }
    std::printf("%-40s %10zu %8u", name.c_str(), bytes.size(), streams);
    for (std::size_t c = 0; c < counts.size(); ++c) std::printf("  %8.3f  %8.3f", add_s[c], read_s[c]);
    std::printf("  %s\n", same ? "yes" : "NO");
  }
  std::printf("%-40s %10s %8s", "total", "", "");
  for (std::size_t c = 0; c < counts.size(); ++c) std::printf("  %8.3f  %8.3f", add_total[c], read_total[c]);
  std::printf("\n");
  return 0;
}

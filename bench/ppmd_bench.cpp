// PPMd codec benchmark: compresses a corpus (files and folders given on the
// command line, read recursively in name order; by default the licence texts
// and the C++ headers of the system) at one order and model memory, decodes it
// again, checks the result and prints sizes, ratio and throughput.
//
//   ppmd_bench [-o ORDER] [-m MEMORY_MIB] [-l LIMIT_MIB] [PATH...]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/ppmd.h"
#include "platform/platform.h"

namespace orvex {
namespace {

using ByteVec = std::vector<std::uint8_t>;

// Appends up to limit bytes from path to out, which is shared by the whole recursion, so the size
// check also stops sibling folders once the corpus is full. Paths that cannot be examined, listed
// or opened are skipped silently.
void add_path(const std::string& path, ByteVec& out, std::size_t limit) {
  if (out.size() >= limit) return;
  // lstat does not follow symbolic links, so a link is neither file nor folder here and a link
  // cycle cannot trap the recursion.
  auto st = platform::lstat_path(path);
  if (!st) return;
  if (st->type == platform::FileType::Directory) {
    auto entries = platform::list_dir(path);
    if (!entries) return;
    std::vector<std::string> names;
    for (const auto& e : *entries) names.push_back(e.name);
    // Sorting makes the corpus independent of the listing order, so sizes and ratios can be
    // compared between runs.
    std::sort(names.begin(), names.end());
    for (const auto& n : names) add_path(path + "/" + n, out, limit);
    return;
  }
  if (st->type != platform::FileType::Regular) return;
  auto f = platform::open_read(path);
  if (!f) return;
  std::uint8_t buf[1 << 16];
  while (out.size() < limit) {
    auto r = f->read(buf);
    if (!r || *r == 0) break;
    // Only what still fits is taken: with 10 bytes left, a 65536-byte read adds 10.
    out.insert(out.end(), buf, buf + std::min(*r, limit - out.size()));
  }
}

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

int run(int argc, char** argv) {
  unsigned order = 8;
  std::uint32_t memory_mib = 64;
  std::size_t limit_mib = 64;
  std::vector<std::string> paths;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    // An option without a following value falls through and is taken as a path.
    if ((a == "-o" || a == "-m" || a == "-l") && i + 1 < argc) {
      unsigned long v = std::strtoul(argv[++i], nullptr, 10);
      if (a == "-o") order = static_cast<unsigned>(v);
      if (a == "-m") memory_mib = static_cast<std::uint32_t>(v);
      if (a == "-l") limit_mib = v;
    } else {
      paths.push_back(a);
    }
  }
  if (paths.empty()) paths = {"/usr/share/common-licenses", "/usr/include/c++"};
  const std::size_t limit = limit_mib << 20;
  ByteVec corpus;
  for (const auto& p : paths) add_path(p, corpus, limit);
  if (corpus.empty()) {
    std::fprintf(stderr, "no input\n");
    return 1;
  }
  const std::uint32_t memory = memory_mib << 20;

  ByteVec packed;
  VectorSink sink(packed);
  // The clock starts before create, so setting up the codec counts towards the encoding time.
  auto t0 = std::chrono::steady_clock::now();
  auto enc = ppmd::Encoder::create(order, memory, sink);
  if (!enc) {
    std::fprintf(stderr, "%s\n", enc.error().text().c_str());
    return 1;
  }
  if (!(*enc)->write(corpus) || !(*enc)->finish()) {
    std::fprintf(stderr, "encoding failed\n");
    return 1;
  }
  double enc_s = seconds_since(t0);

  // The source is made only after finish, when packed no longer grows and its storage stays put.
  SpanSource src(packed);
  ByteVec back;
  // Reserving first keeps reallocation of the result out of the decoding time.
  back.reserve(corpus.size());
  t0 = std::chrono::steady_clock::now();
  auto dec = ppmd::Decoder::create(order, memory, src);
  if (!dec) {
    std::fprintf(stderr, "%s\n", dec.error().text().c_str());
    return 1;
  }
  ByteVec buf(1 << 18);
  for (;;) {
    auto r = (*dec)->read(buf);
    if (!r) {
      std::fprintf(stderr, "decoding failed: %s\n", r.error().text().c_str());
      return 1;
    }
    // A read of zero bytes marks the end of the decoded data.
    if (*r == 0) break;
    back.insert(back.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
  }
  double dec_s = seconds_since(t0);
  if (back != corpus) {
    std::fprintf(stderr, "round trip mismatch\n");
    return 1;
  }
  // Both speeds refer to the uncompressed size in units of 10^6 bytes, while the limit counts in
  // 2^20: a full 64 MiB corpus is about 67.1 MB.
  const double mb = static_cast<double>(corpus.size()) / 1e6;
  std::printf("PPMd order %u, %u MiB: %zu -> %zu bytes, ratio %.3f\n", order, memory_mib, corpus.size(),
              packed.size(), static_cast<double>(corpus.size()) / static_cast<double>(packed.size()));
  std::printf("encode %.2f s, %.2f MB/s; decode %.2f s, %.2f MB/s\n", enc_s, mb / enc_s, dec_s, mb / dec_s);
  return 0;
}

}  // namespace
}  // namespace orvex

int main(int argc, char** argv) { return orvex::run(argc, argv); }

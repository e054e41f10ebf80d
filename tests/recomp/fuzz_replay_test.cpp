// Replays the recompression fuzz target's entry on real containers and their
// segment streams, each damaged many ways.
#include <gtest/gtest.h>

#include <random>

#include "recomp/recomp.h"
#include "test_codecs.h"
#include "util/bytes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvex::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(RecompFuzzReplay, DamagedContainersAndSegmentStreams) {
  std::vector<Bytes> seeds;
  struct Source {
    const char* name;
    std::uint8_t kind;  // 0 ZIP, 1 PDF, 2 gzip
  };
  for (const Source s : {Source{"python.docx", 0}, Source{"gzip-multi.gz", 2}, Source{"qpdf.pdf", 1}}) {
    const Bytes file = read_file_bytes(std::string(RECOMP_FIXTURES_DIR) + "/" + s.name);
    if (file.empty()) continue;
    // The first byte tells the entry what follows: 0, 2 or 4 for a raw ZIP, PDF or gzip, and 1 for
    // a segment stream.
    Bytes container = {std::uint8_t(2 * s.kind)};
    container.insert(container.end(), file.begin(), file.end());
    seeds.push_back(container);
    // Indexed by Source::kind, so the order must match its numbering.
    const DeflateContainer kinds[] = {DeflateContainer::Zip, DeflateContainer::Pdf, DeflateContainer::Gzip};
    auto r = recompress_deflate_streams(file, kinds[s.kind]);
    ASSERT_TRUE(r) << s.name;
    Bytes segments = {1};
    // The original file size goes ahead of the segments.
    append_le32(segments, std::uint32_t(file.size()));
    segments.insert(segments.end(), r->segments.begin(), r->segments.end());
    seeds.push_back(segments);
  }
  // Each fixture read gives two seeds, so at least two of the three must be present.
  ASSERT_GE(seeds.size(), 4u);
  // A fixed seed repeats the same damage on every run over the same fixtures.
  std::mt19937 rng(7);
  for (const Bytes& seed : seeds) {
    ASSERT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
    for (int round = 0; round < 16; ++round) {
      Bytes d = seed;
      const int flips = 1 + int(rng() % 4);
      for (int i = 0; i < flips; ++i) {
        // Offsets start at 1 to keep the leading kind byte; every seed has at least two bytes, so
        // the modulus is never zero.
        const std::size_t at = 1 + rng() % (d.size() - 1);
        if (round % 3 == 0)
          d[at] = std::uint8_t(rng());
        else
          d[at] ^= std::uint8_t(1u << (rng() % 8));
      }
      // Rounds 0, 5, 10 and 15 also cut the tail, by at least one byte.
      if (round % 5 == 0) d.resize(1 + rng() % (d.size() - 1));
      ASSERT_EQ(LLVMFuzzerTestOneInput(d.data(), d.size()), 0);
    }
  }
}

}  // namespace
}  // namespace orvex::test

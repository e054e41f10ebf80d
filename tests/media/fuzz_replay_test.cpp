// Replays the media fuzz target's entry on generated inputs: valid bodies of
// every filter and bitmaps, WAV and AIFF headers, each damaged many ways.
#include "media_test_util.h"

// The fuzz target's entry point is called like a plain function, so the replay needs no fuzzing
// engine. C linkage has to match its definition.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvex::test {
namespace {

// Input for the decoding path: selector byte 1, the file size as 32 bits low byte first, then the
// filtered body.
Bytes decode_input(const Bytes& file, const Bytes& body) {
  Bytes in;
  in.reserve(5 + body.size());
  in.push_back(1);
  append_le32(in, std::uint32_t(file.size()));
  in.insert(in.end(), body.begin(), body.end());
  return in;
}

TEST(MediaFuzzReplay, DamagedInputs) {
  std::vector<Bytes> seeds;
  Bytes wav = make_wav(WavSpec{}, signal_bytes(12000));
  Bytes bmp = make_bmp({40, 40, 24, 0, 40}, 5000);
  Bytes aiff = make_aiff(2, 24, signal_bytes(12000), "twos");
  Bytes mod = make_module("M.K.", 3000, 1, 7000);
  for (const Bytes* f : {&wav, &bmp, &aiff, &mod}) {
    // Selector byte 0 in front of a whole file, for the inputs that carry the file itself.
    Bytes s(f->size() + 1, 0);
    std::copy(f->begin(), f->end(), s.begin() + 1);
    seeds.push_back(s);
    MediaInfo m = sniff_bytes(*f);
    ASSERT_NE(m.kind, MediaKind::None);
    for (std::uint8_t method : filter_candidates(m)) {
      Bytes body;
      write_body(*f, m, method, body);
      seeds.push_back(decode_input(*f, body));
    }
  }
  std::mt19937 rng(21);
  for (const Bytes& seed : seeds) {
    ASSERT_EQ(LLVMFuzzerTestOneInput(seed.data(), seed.size()), 0);
    for (int round = 0; round < 120; ++round) {
      Bytes d = seed;
      int flips = 1 + int(rng() % 6);
      for (int i = 0; i < flips; ++i) {
        // Position 0 is spared, so the damage never switches a seed to the other selector.
        std::size_t at = 1 + rng() % (d.size() - 1);
        if (round % 3 == 0)
          d[at] = std::uint8_t(rng());
        else
          d[at] ^= std::uint8_t(1u << (rng() % 8));
      }
      // At least the selector byte remains.
      if (round % 7 == 0) d.resize(1 + rng() % (d.size() - 1));
      ASSERT_EQ(LLVMFuzzerTestOneInput(d.data(), d.size()), 0);
    }
  }
}

}  // namespace
}  // namespace orvex::test

// Replays the fuzz target's entry on generated inputs: real streams, damaged
// streams, real records with damaged bytes and damaged plain texts.
#include <gtest/gtest.h>

#include "deftrace/deftrace.h"
#include "test_streams.h"

// The fuzz target's entry point, called here directly as libFuzzer would call it. The declaration
// stands outside the namespaces and has C linkage so that it names the same function.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace orvex::deftrace {
namespace {

// The caller's state advances with each call, so adding or removing a call changes all later
// inputs. The low eight bits are dropped because they repeat soonest.
std::uint32_t next(std::uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

TEST(DeftraceFuzzReplay, StreamsAndRecords) {
  std::uint32_t state = 77;
  for (const char* name : {"zlib-text-l1.deflate", "zlib-binary-l6.deflate", "zlib-mixed-fixed.deflate",
                           "zlib-mixed-rle.deflate", "zlib-text-syncflush.deflate"}) {
    const auto& s = test::test_stream(name);
    // The leading 0 selects stream mode; 1 selects record mode further down.
    std::vector<std::uint8_t> input = {0};
    input.insert(input.end(), s.deflate.begin(), s.deflate.begin() + std::min<std::size_t>(s.deflate.size(), 6000));
    ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    for (int k = 0; k < 20; ++k) {
      auto bad = input;
      // The offset starts at 1 to keep the mode byte, and a mask of 1 to 255 is never zero, so the
      // chosen byte does change.
      bad[1 + next(state) % (bad.size() - 1)] ^= static_cast<std::uint8_t>(1 + next(state) % 255);
      ASSERT_EQ(LLVMFuzzerTestOneInput(bad.data(), bad.size()), 0);
    }
    // Record mode: the real plain text (its first 3000 bytes) with the stream's record.
    const std::vector<std::uint8_t> small(s.deflate.begin(), s.deflate.end());
    DeftraceAnalyzer analyzer;
    auto r = analyze_deflate_stream(analyzer, small);
    ASSERT_TRUE(r.has_value());
    const auto plain = analyzer.plain();
    // The cap keeps n within the two length bytes: 60000 is 0xEA60 and goes out as 0x60, 0xEA.
    const std::size_t n = std::min<std::size_t>(plain.size(), 60000);
    std::vector<std::uint8_t> rec_input = {1, static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8)};
    rec_input.insert(rec_input.end(), plain.begin(), plain.begin() + static_cast<std::ptrdiff_t>(n));
    const std::size_t record_at = rec_input.size();
    rec_input.insert(rec_input.end(), r->reconstruction.begin(), r->reconstruction.end());
    ASSERT_EQ(LLVMFuzzerTestOneInput(rec_input.data(), rec_input.size()), 0);
    for (int k = 0; k < 30; ++k) {
      auto bad = rec_input;
      const std::size_t span = bad.size() - record_at;
      // Damage stays inside the record; every third round also flips a bit of the plain text, past
      // the three header bytes.
      bad[record_at + next(state) % span] = static_cast<std::uint8_t>(next(state));
      if (k % 3 == 0) bad[3 + next(state) % n] ^= 0x20;
      ASSERT_EQ(LLVMFuzzerTestOneInput(bad.data(), bad.size()), 0);
    }
  }
  for (int k = 0; k < 200; ++k) {
    std::vector<std::uint8_t> random(1 + next(state) % 300);
    for (auto& b : random) b = static_cast<std::uint8_t>(next(state));
    ASSERT_EQ(LLVMFuzzerTestOneInput(random.data(), random.size()), 0);
  }
}

}  // namespace
}  // namespace orvex::deftrace

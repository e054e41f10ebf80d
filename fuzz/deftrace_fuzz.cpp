// Fuzz target for the Deflate reconstruction. The first byte picks the mode:
//   even: the rest is a Deflate stream; a successful analysis must rebuild the
//         stream's bytes exactly from its plain text and record;
//   odd:  two bytes give a plain-text length n, then n plain bytes, then a
//         reconstruction record; recreation must fail cleanly or produce bytes.
// A broken invariant (InternalFault) or a mismatch aborts. Built as a libFuzzer
// target with clang (ORVEX_BUILD_FUZZ=ON) and replayed by the test suite.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "deftrace/deftrace.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace orvex::deftrace;
  if (size < 1) return 0;
  const std::span<const std::uint8_t> rest(data + 1, size - 1);
  if ((data[0] & 1) == 0) {
    DeftraceAnalyzer analyzer;
    auto r = analyze_deflate_stream(analyzer, rest);
    if (!r) return 0;
    auto back = recreate_deflate_stream(analyzer.plain(), r->reconstruction);
    if (!back || back->size() != r->consumed || !std::equal(back->begin(), back->end(), rest.begin())) std::abort();
    return 0;
  }
  if (rest.size() < 2) return 0;
  const std::size_t n = std::min<std::size_t>(rest[0] | (std::size_t{rest[1]} << 8), rest.size() - 2);
  const auto plain = rest.subspan(2, n);
  const auto record = rest.subspan(2 + n);
  auto r = recreate_deflate_stream(plain, record);
  (void)r;
  return 0;
}

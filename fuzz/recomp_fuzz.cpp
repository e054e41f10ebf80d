// Fuzz target for Deflate recompression. Byte 0 picks the side: even treats the
// rest as a container (ZIP, PDF or gzip by byte 0 / 2 % 3), recompresses and
// verifies it, and a result that passed verification must decode to the input
// again; odd reads a segment stream: bytes 1..4 are the file's size (u32 LE),
// the segment stream follows, and a successful decode must give exactly that
// many bytes. Everything else must end in an orderly error.
// Built as a libFuzzer target with clang (ORVEX_BUILD_FUZZ=ON) and replayed by
// the test suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "recomp/recomp.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace {

class CollectSink final : public orvex::ByteSink {
 public:
  orvex::Status write(orvex::ByteSpan data) override {
    bytes.insert(bytes.end(), data.begin(), data.end());
    return {};
  }
  orvex::Status finish() override { return {}; }
  std::vector<std::uint8_t> bytes;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const orvex::ByteSpan rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    static constexpr orvex::DeflateContainer KINDS[] = {orvex::DeflateContainer::Zip, orvex::DeflateContainer::Pdf,
                                                        orvex::DeflateContainer::Gzip};
    const auto kind = KINDS[(data[0] / 2) % 3];
    const std::uint32_t crc = orvex::crc32_update(0, rest);
    auto r = orvex::verify_deflate_segments(orvex::recompress_deflate_streams(rest, kind), rest, crc);
    if (!r) return 0;
    orvex::SpanSource in(r->segments);
    CollectSink out;
    if (!orvex::decode_deflate_segments(in, rest.size(), out)) std::abort();
    if (out.bytes.size() != rest.size() || std::memcmp(out.bytes.data(), rest.data(), rest.size()) != 0) std::abort();
    return 0;
  }
  if (rest.size() < 4) return 0;
  const std::uint64_t file_size = orvex::load_le32(rest.data());
  orvex::SpanSource in(rest.subspan(4));
  CollectSink out;
  if (orvex::decode_deflate_segments(in, file_size, out) && out.bytes.size() != file_size) std::abort();
  return 0;
}

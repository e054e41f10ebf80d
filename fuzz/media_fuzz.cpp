// Fuzz target for the media readers. Byte 0 picks the reader: even runs media
// detection over the rest; odd reads a filtered entry: bytes 1..4 are the
// entry's size (u32 LE), then the filter header and the chunked body follow.
// Detection must answer a run that lies inside the input; a decode must end in
// an error or an outcome whose byte count matches what reached the sink.
// Built as a libFuzzer target with clang (ORVEX_BUILD_FUZZ=ON) and replayed by
// the test suite.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "media/media.h"
#include "util/bytes.h"

namespace {

class CountSink final : public orvex::ByteSink {
 public:
  orvex::Status write(orvex::ByteSpan data) override {
    count += data.size();
    return {};
  }
  orvex::Status finish() override { return {}; }
  std::uint64_t count = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const orvex::ByteSpan rest(data + 1, size - 1);
  if (data[0] % 2 == 0) {
    orvex::MemoryRandomReader reader(rest);
    orvex::MediaInfo info = orvex::sniff_media(reader, rest.size());
    if (info.kind != orvex::MediaKind::None && info.data_offset + info.run_bytes() > rest.size()) std::abort();
    return 0;
  }
  if (rest.size() < 4) return 0;
  const std::uint64_t entry_size = orvex::load_le32(rest.data());
  orvex::SpanSource src(rest.subspan(4));
  auto header = orvex::read_filter_header(src);
  if (!header) return 0;
  CountSink sink;
  auto r = orvex::decode_filtered_entry(src, *header, entry_size, sink);
  if (r && r->produced != sink.count) std::abort();
  if (r && r->outcome == orvex::FilteredOutcome::Ok && r->produced != entry_size) std::abort();
  return 0;
}

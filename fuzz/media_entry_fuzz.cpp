// Fuzz target: filtered entries (OAC, Shuffle, Shuf+Delta, MED). The input is
// the entry's unfiltered size (u64 LE), its filter header and its chunked
// data, as they follow a type-3 record in the entry stream. The decoder must
// produce at most the size it was told, or fail with an error.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "media/media.h"
#include "util/bytes.h"

using namespace orvex;

namespace {

class BoundedSink final : public ByteSink {
 public:
  explicit BoundedSink(std::uint64_t limit) : limit_(limit) {}
  Status write(ByteSpan data) override {
    total_ += data.size();
    if (total_ > limit_) fuzz::finding("a filtered entry produced more than its size");
    return {};
  }
  Status finish() override { return {}; }
  std::uint64_t total() const { return total_; }

 private:
  std::uint64_t limit_;
  std::uint64_t total_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  // Sizes above 64 MiB only make the fuzzer slow; the caps are tested elsewhere.
  const std::uint64_t entry_size = load_le64(data) & 0x3FFFFFF;
  SpanSource stream(ByteSpan(data + 8, size - 8));
  auto header = read_filter_header(stream);
  if (!header) return 0;
  BoundedSink out(entry_size);
  auto r = decode_filtered_entry(stream, *header, entry_size, out);
  if (r && r->produced != out.total()) fuzz::finding("produced count differs from the bytes written");
  if (r && r->outcome == FilteredOutcome::Ok && r->produced != entry_size)
    fuzz::finding("a filtered entry decoded to the wrong length without saying so");
  return 0;
}

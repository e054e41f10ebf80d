/*
 * Checks the block engine from the packed spec to the written bytes and back. A spec becomes a
 * header, codec output is cut into length-prefixed frames, a zero frame closes the block and one
 * 0x00 byte closes the stream; the tests walk that layout by hand and then decode it. Later tests
 * compare threaded runs with a sequential one, fail or drop the writer midway, and count progress
 * reports. The output vector belongs to the test and must outlive the writer, because the sink the
 * writer owns appends to it.
 */
#include <gtest/gtest.h>
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <condition_variable>
#include <functional>
#include <mutex>

#include "engine/engine.h"
#include "test_support.h"
#include "util/bytes.h"

namespace orvex {
namespace {

using test::Bytes;

TEST(EngineSpec, PacksIntoOneWord) {
  const EngineSpec specs[] = {EngineSpec::zstd(19), EngineSpec::zstd(-5), EngineSpec::lzma2(8 << 20, 3, 0, 2),
                              EngineSpec::ppmd(8, 64u << 20)};
  for (const auto& s : specs) EXPECT_EQ(EngineSpec::unpack(s.packed()), s);
  // The dictionary size, 8 MiB or 0x00800000, fills the upper 32 bits. Below it lie the last three
  // arguments in reverse, 02 00 03, and a low byte of 01. The fixed value catches a layout change
  // that packing and unpacking would agree on.
  EXPECT_EQ(EngineSpec::lzma2(8 << 20, 3, 0, 2).packed(), 0x0080000002000301ull);
  EXPECT_EQ(EngineSpec::zstd(-5).level(), -5);
}

TEST(EngineSpec, Describe) {
  struct Case {
    EngineSpec spec;
    const char* text;
  } cases[] = {
      {EngineSpec::zstd(19), "zstd 19"},
      {EngineSpec::zstd(-3), "zstd -3"},
      {EngineSpec::lzma2(8 << 20, 3, 0, 2), "LZMA2, 8 MiB dictionary"},
      {EngineSpec::lzma2((1 << 20) + 5, 3, 0, 2), "LZMA2, 1 MiB dictionary"},
      {EngineSpec::lzma2(4096, 3, 0, 2), "LZMA2, 0 MiB dictionary"},
      {EngineSpec::ppmd(8, 192u << 20), "PPMd order 8, 192 MiB"},
      {EngineSpec::ppmd(2, 65536), "PPMd order 2, 0 MiB"},
  };
  // Sizes are shown in whole MiB, rounded down: 1 MiB plus 5 bytes prints 1, while 4096 and 65536
  // bytes both print 0.
  for (const auto& c : cases) EXPECT_EQ(describe_engine(c.spec), c.text);
}

TEST(EngineSpec, HeaderBytes) {
  // One byte for the codec comes first, then the dictionary as a little-endian 32-bit number
  // (0x00800000 gives 00 00 80 00) and one byte for each of the other settings, eight bytes in
  // total.
  EXPECT_EQ(block_header_bytes(EngineSpec::lzma2(8 << 20, 3, 0, 2)), (Bytes{0x02, 0x00, 0x00, 0x80, 0x00, 0x03, 0x00, 0x02}));
  EXPECT_EQ(block_header_bytes(EngineSpec::ppmd(8, 64u << 20)), (Bytes{0x03, 0x08, 0x00, 0x00, 0x00, 0x04, 0x00}));
  EXPECT_EQ(block_header_bytes(EngineSpec::zstd(19)), (Bytes{0x01}));
  EXPECT_EQ(block_header_bytes(EngineSpec::lzma2(1 << 20, 4, 0, 0)), (Bytes{0x02, 0x00, 0x00, 0x10, 0x00, 0x04, 0x00, 0x00}));
}

// Splits the frames of one block (after its header) into their lengths.
std::vector<std::uint32_t> frame_lengths(const Bytes& s, std::size_t pos, std::size_t* end = nullptr) {
  std::vector<std::uint32_t> lens;
  for (;;) {
    // Each step skips the four length bytes and the payload, so a length of 5 moves pos by 9. Only
    // a zero length stops the loop, so the input must contain a closing frame.
    std::uint32_t l = load_le32(&s[pos]);
    pos += 4 + l;
    lens.push_back(l);
    if (l == 0) break;
  }
  if (end) *end = pos;
  return lens;
}

// Frames hold at most 262144 bytes whatever the size of the writes. 786437 bytes written 100000 at
// a time give three full frames, one of 5 and the zero frame. Data that ends exactly on a frame
// edge must not add a frame before the zero one.
TEST(FrameWriter, FullFramesThenShortThenZero) {
  struct Case {
    std::size_t size;
    std::size_t piece;
    std::vector<std::uint32_t> lens;
  } cases[] = {
      {0, 1, {0}},
      {1, 1, {1, 0}},
      {262144, 1000, {262144, 0}},
      {2 * 262144, 262144, {262144, 262144, 0}},
      {2 * 262144, 7777, {262144, 262144, 0}},
      {262144 * 3 + 5, 100000, {262144, 262144, 262144, 5, 0}},
      {262144 + 1, 600000, {262144, 1, 0}},
  };
  for (const auto& c : cases) {
    Bytes out;
    Bytes data = test::random_bytes(c.size, 7);
    {
      FrameWriter fw(std::make_unique<VectorSink>(out));
      for (std::size_t at = 0; at < data.size(); at += c.piece) {
        ASSERT_TRUE(fw.write(ByteSpan(data).subspan(at, std::min(c.piece, data.size() - at))));
      }
      ASSERT_TRUE(fw.end_block());
    }
    std::size_t end = 0;
    EXPECT_EQ(frame_lengths(out, 0, &end), c.lens) << c.size;
    // Nothing may follow the zero frame: for 262145 bytes the end is 4 + 262144 + 4 + 1 + 4 =
    // 262157.
    EXPECT_EQ(end, out.size());
    // Payloads concatenate to the data.
    Bytes joined;
    std::size_t pos = 0;
    for (auto l : c.lens) {
      joined.insert(joined.end(), out.begin() + std::ptrdiff_t(pos + 4), out.begin() + std::ptrdiff_t(pos + 4 + l));
      pos += 4 + l;
    }
    EXPECT_EQ(joined, data);
  }
}

TEST(EngineWriter, WriteBeforeStartFails) {
  Bytes out;
  EngineWriter w(std::make_unique<VectorSink>(out));
  auto st = w.write(Bytes{1, 2, 3});
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().kind, IoErrorKind::Other);
  EXPECT_EQ(st.error().message, "no block started");
}

TEST(EngineWriter, EmptyBlocksHoldTheCodecEnd) {
  for (EngineSpec spec : {EngineSpec::zstd(3), EngineSpec::lzma2(1 << 20, 3, 0, 2)}) {
    Bytes out = test::write_blocks({{spec, {}}});
    Bytes header = block_header_bytes(spec);
    ASSERT_TRUE(std::equal(header.begin(), header.end(), out.begin()));
    std::size_t end = 0;
    auto lens = frame_lengths(out, header.size(), &end);
    // Even without input a codec emits its own end data, so a non-empty frame comes before the
    // zero frame.
    ASSERT_EQ(lens.size(), 2u);
    EXPECT_GT(lens[0], 0u);
    EXPECT_EQ(lens[1], 0u);
    ASSERT_EQ(end + 1, out.size());
    EXPECT_EQ(out.back(), 0x00);
    auto r = test::read_all(out);
    ASSERT_TRUE(r.ok) << r.error.text();
    EXPECT_TRUE(r.data.empty());
  }
}

TEST(EngineWriter, StartBlockClosesThePreviousBlock) {
  Bytes a = test::text_bytes(300000, 1), b = test::random_bytes(1000, 2);
  Bytes out = test::write_blocks({{EngineSpec::lzma2(1 << 20, 3, 0, 2), a}, {EngineSpec::zstd(3), b}});
  std::size_t end = 0;
  // An LZMA2 header takes 8 bytes, so the first frame length is at offset 8. The second block is
  // zstd with a 1-byte header, hence end + 1 below.
  frame_lengths(out, 8, &end);
  EXPECT_EQ(out[end], 0x01);  // the second header right after the first block's zero frame
  frame_lengths(out, end + 1, &end);
  EXPECT_EQ(end + 1, out.size());
  auto r = test::read_all(out);
  ASSERT_TRUE(r.ok) << r.error.text();
  Bytes both = a;
  both.insert(both.end(), b.begin(), b.end());
  EXPECT_EQ(r.data, both);
}

// The zstd frame's window shows whether window log 27 and long matching were used.
std::uint64_t zstd_window_of_block(const Bytes& stream) {
  // The stream must begin with a zstd block: byte 0 is its header, bytes 1 to 4 are the first
  // frame's length, and the codec's own data begins at byte 5.
  std::uint32_t len = load_le32(&stream[1]);
  ZSTD_frameHeader fh;
  EXPECT_EQ(ZSTD_getFrameHeader(&fh, &stream[5], len), 0u);
  EXPECT_TRUE(fh.checksumFlag);
  return fh.windowSize;
}

TEST(EngineWriter, ZstdWindowFollowsTheLevel) {
  // 200000 bytes are far fewer than the 134217728 of a 1 << 27 window, so the window seen comes
  // from the level's settings and not from the input. The switch lies between levels 14 and 15.
  Bytes data = test::text_bytes(200000, 3);
  EXPECT_EQ(zstd_window_of_block(test::write_blocks({{EngineSpec::zstd(19), data}}, 1)), 1ull << 27);
  EXPECT_EQ(zstd_window_of_block(test::write_blocks({{EngineSpec::zstd(15), data}}, 1)), 1ull << 27);
  EXPECT_LT(zstd_window_of_block(test::write_blocks({{EngineSpec::zstd(14), data}}, 1)), 1ull << 27);
}

TEST(EngineWriter, ZstdWorkersKeepTheData) {
  Bytes data = test::text_bytes(3 << 20, 4);
  for (std::uint64_t threads : {1, 2, 4}) {
    auto r = test::read_all(test::write_blocks({{EngineSpec::zstd(5), data}}, threads));
    ASSERT_TRUE(r.ok) << r.error.text();
    EXPECT_EQ(r.data, data);
  }
}

TEST(EngineWriter, RoundTripsRealFiles) {
  Bytes text = test::read_file("/usr/share/common-licenses/GPL-3");
  Bytes bin = test::read_file("/usr/lib/x86_64-linux-gnu/libz.so.1");
  std::vector<std::pair<EngineSpec, Bytes>> blocks = {
      {EngineSpec::lzma2(1 << 20, 3, 0, 2), bin},
      {EngineSpec::lzma2(1 << 20, 4, 0, 0), text},
      {EngineSpec::zstd(19), text},
  };
  Bytes out = test::write_blocks(blocks);
  EXPECT_LT(out.size(), (bin.size() + 2 * text.size()) / 2);
  for (std::size_t piece : {1, 4096, 1 << 20}) {
    auto r = test::read_all(out, piece);
    ASSERT_TRUE(r.ok) << r.error.text();
    Bytes want = bin;
    want.insert(want.end(), text.begin(), text.end());
    want.insert(want.end(), text.begin(), text.end());
    EXPECT_EQ(r.data, want);
  }
}

TEST(TrialCompress, CountsTheWholeStream) {
  Bytes data = test::text_bytes(600000, 5);
  for (EngineSpec spec : {EngineSpec::zstd(3), EngineSpec::lzma2(1 << 20, 4, 0, 0)}) {
    auto n = trial_compress(data, spec);
    ASSERT_TRUE(n);
    // The trial's count has to include the header, the frame lengths, the zero frame and the
    // closing byte, since it must equal the size of the real output.
    EXPECT_EQ(*n, test::write_blocks({{spec, data}}).size());
  }
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// Runs one writer over all blocks and feeds the data in parts of piece bytes, which must not be
// zero. An empty block gets start_block but no write.
Bytes write_in_pieces(const std::vector<std::pair<EngineSpec, Bytes>>& blocks, std::uint64_t threads,
                      std::size_t piece) {
  Bytes out;
  EngineWriter w(std::make_unique<VectorSink>(out));
  for (const auto& [spec, data] : blocks) {
    EXPECT_TRUE(w.start_block(spec, threads));
    for (std::size_t at = 0; at < data.size(); at += piece) {
      EXPECT_TRUE(w.write(ByteSpan(data).subspan(at, std::min(piece, data.size() - at))));
    }
  }
  EXPECT_TRUE(w.finish());
  return out;
}

TEST(ConcurrentBlocks, SameBytesAsSequential) {
  Bytes bin = test::read_file("/usr/lib/x86_64-linux-gnu/libz.so.1");
  Bytes text = test::read_file("/usr/share/common-licenses/GPL-3");
  std::vector<std::pair<EngineSpec, Bytes>> blocks = {
      {EngineSpec::lzma2(1 << 20, 3, 0, 2), bin},
      {EngineSpec::ppmd(8, 16u << 20), text},
      {EngineSpec::zstd(9), text},
      {EngineSpec::lzma2(1 << 20, 4, 0, 0), {}},
      {EngineSpec::ppmd(4, 1u << 20), test::text_bytes(500000, 8)},
  };
  const Bytes sequential = write_in_pieces(blocks, 1, 1 << 20);
  for (std::uint64_t threads : {2, 8}) {
    // Pieces of 37 bytes are far smaller than a frame, 262144 is exactly one frame, and 4 MiB
    // hands over a whole text block at once.
    for (std::size_t piece : {std::size_t(37), std::size_t(262144), std::size_t(1) << 22}) {
      EXPECT_EQ(write_in_pieces(blocks, threads, piece), sequential) << threads << " " << piece;
    }
  }
  auto r = test::read_all(sequential);
  ASSERT_TRUE(r.ok) << r.error.text();
}

// A sink that fails once it has taken limit bytes.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t limit) : left_(limit) {}
  Status write(ByteSpan data) override {
    // A write that does not fit is refused whole and leaves left_ as it was, so a smaller one
    // could still succeed.
    if (data.size() > left_) return io_error(IoErrorKind::Os, "disk full");
    left_ -= data.size();
    return {};
  }
  Status finish() override { return {}; }

 private:
  std::size_t left_;
};

TEST(ConcurrentBlocks, SinkFailureReachesTheWriter) {
  // 524288 bytes are eight times 65536, so the subspan calls below stay in range. Being random,
  // the data hardly shrinks, and even the limit of 300000 is passed within the first block.
  Bytes data = test::random_bytes(1 << 19, 9);
  for (std::uint64_t threads : {1, 2}) {
    for (std::size_t limit : {0, 5, 300000}) {
      EngineWriter w(std::make_unique<FailingSink>(limit));
      // With workers the sink's error can surface later than the write that caused it, so
      // start_block, write and finish all count as places to see it.
      bool failed = false;
      for (int b = 0; b < 3 && !failed; ++b) {
        failed = !w.start_block(b == 1 ? EngineSpec::zstd(1) : EngineSpec::lzma2(1 << 20, 3, 0, 2), threads);
        for (std::size_t at = 0; at < data.size() && !failed; at += 65536) {
          failed = !w.write(ByteSpan(data).subspan(at, 65536));
        }
      }
      if (!failed) {
        auto st = w.finish();
        ASSERT_FALSE(st);
        EXPECT_EQ(st.error().message, "disk full");
      }
      EXPECT_FALSE(w.has_sink()) << threads << " " << limit;
    }
  }
}

TEST(ConcurrentBlocks, DroppingTheWriterStopsTheWorkers) {
  Bytes out;
  Bytes data = test::random_bytes(4 << 20, 10);
  {
    // One block is closed by the next start_block and the other is still open when the scope ends,
    // with no finish. The destructor has to end the workers before out goes away; waiting forever
    // would hang the test.
    EngineWriter w(std::make_unique<VectorSink>(out));
    ASSERT_TRUE(w.start_block(EngineSpec::lzma2(4 << 20, 3, 0, 2), 4));
    ASSERT_TRUE(w.write(data));
    ASSERT_TRUE(w.start_block(EngineSpec::ppmd(8, 16u << 20), 4));
    ASSERT_TRUE(w.write(data));
  }
  SUCCEED();
}

}  // namespace
}  // namespace orvex

namespace orvex {
namespace {

// What one writer's codecs reported as compressed, from whichever thread.
struct ConsumedLog {
  std::mutex mutex;
  std::condition_variable changed;
  std::uint64_t sum = 0;
  std::size_t calls = 0;
  bool hold = false;  // while set, the compressing thread waits in its report
  std::function<void(std::uint64_t)> callback() {
    return [this](std::uint64_t n) {
      std::unique_lock lock(mutex);
      // The wait comes before the counting and releases the mutex meanwhile, so the test thread
      // can lock it and clear hold.
      changed.wait(lock, [&] { return !hold; });
      sum += n;
      ++calls;
    };
  }
};

Bytes write_one_block(const EngineSpec& spec, std::uint64_t threads, const Bytes& data, ConsumedLog* log) {
  Bytes out;
  EngineWriter w(std::make_unique<VectorSink>(out));
  if (log) w.set_consumed(log->callback());
  EXPECT_TRUE(w.start_block(spec, threads));
  // With two threads hold is still set here, so this write must accept all the data without
  // waiting for the worker and without reporting from this thread; either would block for good.
  EXPECT_TRUE(w.write(data));
  if (log && threads >= 2) {
    // The block compresses on its worker, held at its first report: what
    // the writer has queued is not compressed yet and must not count.
    std::lock_guard lock(log->mutex);
    EXPECT_LT(log->sum, data.size()) << describe_engine(spec);
    log->hold = false;
    // The lock ends with these braces. finish needs the worker to run on, and the worker needs the
    // mutex to leave its wait.
    log->changed.notify_all();
  }
  EXPECT_TRUE(w.finish());
  return out;
}

TEST(CompressorProgress, EveryCodecReportsItsWorkInsideTheBlockAndTheBytesStayTheSame) {
  const Bytes text = test::text_bytes(2u << 20, 5);
  const EngineSpec specs[] = {EngineSpec::lzma2(8u << 20, 3, 0, 2), EngineSpec::ppmd(6, 16u << 20),
                              EngineSpec::zstd(12)};
  for (const EngineSpec& spec : specs) {
    for (std::uint64_t threads : {1, 2}) {
      const Bytes plain = write_one_block(spec, threads, text, nullptr);
      ConsumedLog log;
      // With one thread the report runs on the test's own thread, where nothing could clear hold,
      // so it is set only for two.
      log.hold = threads >= 2;
      const Bytes reported = write_one_block(spec, threads, text, &log);
      EXPECT_EQ(reported, plain) << describe_engine(spec) << " threads " << threads;
      EXPECT_EQ(log.sum, text.size()) << describe_engine(spec) << " threads " << threads;
      // One 2 MiB write: the counts come in steps, not all at the end.
      EXPECT_GE(log.calls, 3u) << describe_engine(spec) << " threads " << threads;
    }
  }
}

}  // namespace
}  // namespace orvex

// PPMd variant I codec: round trips, byte-for-byte interoperability with an
// independent variant I implementation (Debian's python3-ppmd, driven through
// tests/engine/ppmd_reference.py), and damaged or hostile decoder input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "engine/ppmd.h"
#include "platform/platform.h"

namespace orvex {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::uint32_t KIB = 1024;
constexpr std::uint32_t MIB = 1024 * 1024;

// A file that cannot be opened gives no bytes, and a read error ends the loop with what was read
// so far, so callers must check for missing data themselves. The last part is cut so that the
// result never exceeds limit.
Bytes read_file(const std::string& path, std::size_t limit = SIZE_MAX) {
  Bytes out;
  auto f = platform::open_read(path);
  if (!f) return out;
  std::uint8_t buf[65536];
  while (out.size() < limit) {
    auto r = f->read(buf);
    if (!r || *r == 0) break;
    out.insert(out.end(), buf, buf + std::min(*r, limit - out.size()));
  }
  return out;
}

void write_file(const std::string& path, const Bytes& data) {
  auto f = platform::create_truncate_nofollow(path);
  ASSERT_TRUE(f.has_value()) << path;
  ASSERT_TRUE(f->write_all(data).has_value());
}

// The regular files of a folder, sorted by name, concatenated.
Bytes concat_folder(const std::string& dir, std::size_t limit) {
  Bytes out;
  auto entries = platform::list_dir(dir);
  if (!entries) return out;
  std::vector<std::string> names;
  for (const auto& e : *entries)
    if (e.type == platform::FileType::Regular) names.push_back(e.name);
  // Sorting fixes the order of the parts, whatever order the listing has, so the input does not
  // vary between runs on one system.
  std::sort(names.begin(), names.end());
  for (const auto& n : names) {
    if (out.size() >= limit) break;
    Bytes b = read_file(dir + "/" + n, limit - out.size());
    out.insert(out.end(), b.begin(), b.end());
  }
  return out;
}

Bytes licenses() {
  // Loaded once and returned by value, so a test can shorten its copy without changing the input
  // of others.
  static const Bytes data = concat_folder("/usr/share/common-licenses", 400 * KIB);
  return data;
}

Bytes repo_sources() {
  static const Bytes data = [] {
    Bytes out;
    for (const char* sub : {"/src/util", "/src/platform", "/src/archive", "/src/engine"}) {
      Bytes b = concat_folder(std::string(ORVEX_SOURCE_DIR) + sub, 400 * KIB);
      out.insert(out.end(), b.begin(), b.end());
    }
    return out;
  }();
  return data;
}

// Machine code: the start of an installed executable.
Bytes binary_file() {
  static const Bytes data = [] {
    for (const char* p : {"/usr/bin/cmake", "/usr/bin/python3", "/bin/ls"}) {
      Bytes b = read_file(p, 300 * KIB);
      // A file of 64 KiB or less is passed over. If none qualifies, the empty result makes the
      // round-trip test fail at its check for non-empty data.
      if (b.size() > 64 * KIB) return b;
    }
    return Bytes{};
  }();
  return data;
}

// Fixed pseudo-random bytes (xorshift), so every run sees the same data.
Bytes noise(std::size_t n, std::uint32_t seed) {
  Bytes out(n);
  // An xorshift state of zero would stay zero, so the lowest bit is forced on. An even seed
  // therefore gives the same sequence as the next odd one: 6 and 7 both start from 7.
  std::uint32_t x = seed | 1;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<std::uint8_t>(x >> 24);
  }
  return out;
}

// Text-like data with long repeats and a skewed alphabet.
Bytes skewed(std::size_t n) {
  Bytes out(n);
  std::uint32_t x = 12345;
  for (std::size_t i = 0; i < n; i++) {
    x = x * 1103515245u + 12345u;
    std::uint32_t r = (x >> 16) & 1023;
    // r runs from 0 to 1023. Values below 900, about 88 percent, become a, b or c; the rest, 900
    // to 1023, keep their low byte and give 0x84 to 0xFF.
    out[i] = r < 900 ? static_cast<std::uint8_t>('a' + r % 3) : static_cast<std::uint8_t>(r);
  }
  return out;
}

Bytes zeros(std::size_t n) { return Bytes(n, 0); }

// Returns the whole stream for data fed in parts of chunk bytes, which must be above zero or the
// loop would not advance. EXPECT is used because a fatal ASSERT cannot stand in a function that
// returns a value. Empty data makes no write call, so finish alone produces the stream.
Bytes encode(unsigned order, std::uint32_t memory, const Bytes& data, std::size_t chunk = SIZE_MAX) {
  Bytes out;
  VectorSink sink(out);
  auto enc = ppmd::Encoder::create(order, memory, sink);
  EXPECT_TRUE(enc.has_value());
  if (!enc) return out;
  for (std::size_t pos = 0; pos < data.size();) {
    std::size_t n = std::min(chunk, data.size() - pos);
    EXPECT_TRUE((*enc)->write(ByteSpan(data.data() + pos, n)).has_value());
    pos += n;
  }
  EXPECT_TRUE((*enc)->finish().has_value());
  return out;
}

// A source that hands out at most `step` bytes per read, like the frames of a block.
class TrickleSource final : public ByteSource {
 public:
  TrickleSource(ByteSpan data, std::size_t step) : data_(data), step_(step) {}
  Result<std::size_t> read(MutableByteSpan buf) override {
    // With step_ and buf above zero, a result of 0 means the data is used up, which is how a
    // source tells its end. The bytes are not owned and must outlive the source.
    std::size_t n = std::min({buf.size(), step_, data_.size() - pos_});
    std::copy_n(data_.data() + pos_, n, buf.data());
    pos_ += n;
    return n;
  }

 private:
  ByteSpan data_;
  std::size_t step_;
  std::size_t pos_ = 0;
};

// Decodes everything; the first error ends it.
struct Decoded {
  Bytes data;
  std::optional<IoError> error;
};

Decoded decode(unsigned order, std::uint32_t memory, const Bytes& stream, std::size_t step = SIZE_MAX,
               std::size_t out_chunk = 65536) {
  Decoded d;
  TrickleSource src(stream, step);
  auto dec = ppmd::Decoder::create(order, memory, src);
  // Creation already reads the first bytes of the stream, so short or bad input can fail here
  // before any read.
  if (!dec) {
    d.error = dec.error();
    return d;
  }
  Bytes buf(out_chunk);
  for (;;) {
    auto r = (*dec)->read(buf);
    if (!r) {
      d.error = r.error();
      break;
    }
    if (*r == 0) {
      // After the end every read keeps returning 0.
      auto again = (*dec)->read(buf);
      EXPECT_TRUE(again.has_value() && *again == 0);
      break;
    }
    d.data.insert(d.data.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
  }
  return d;
}

// ---- round trips ----

struct RoundTrip {
  const char* name;
  // A function rather than the bytes, so the files are loaded when a test runs and not while the
  // table is built.
  Bytes (*data)();
  unsigned order;
  std::uint32_t memory;
};

Bytes small_noise() { return noise(100 * KIB, 7); }
Bytes many_zeros() { return zeros(300 * KIB); }
Bytes skewed_data() { return skewed(200 * KIB); }

class PpmdRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(PpmdRoundTrip, DecodesToTheInput) {
  const RoundTrip& c = GetParam();
  Bytes data = c.data();
  // Several inputs come from installed files; without this check a missing one would be empty and
  // the round trip would pass without testing the codec on real data.
  ASSERT_FALSE(data.empty());
  Bytes stream = encode(c.order, c.memory, data);
  // The same stream whether the input comes in one part or in odd-sized ones.
  EXPECT_EQ(stream, encode(c.order, c.memory, data, 4099));
  Decoded d = decode(c.order, c.memory, stream);
  ASSERT_FALSE(d.error.has_value()) << d.error->text();
  EXPECT_EQ(d.data, data);
  // Input trickling in like small frames, output taken in small reads.
  Decoded t = decode(c.order, c.memory, stream, 7, 333);
  ASSERT_FALSE(t.error.has_value()) << t.error->text();
  EXPECT_EQ(t.data, data);
}

// 64 KiB and 256 KiB of model memory fill up within the first tens of KiB of
// these inputs, so those cases run through many model restarts.
const RoundTrip ROUND_TRIPS[] = {
    {"text_o2_64k_restart", licenses, 2, 64 * KIB},
    {"text_o8_64k_restart", licenses, 8, 64 * KIB},
    {"text_o16_256k_restart", licenses, 16, 256 * KIB},
    {"text_o2_16m", licenses, 2, 16 * MIB},
    {"text_o8_16m", licenses, 8, 16 * MIB},
    {"text_o16_192m", licenses, 16, 192 * MIB},
    {"sources_o8_1m", repo_sources, 8, 1 * MIB},
    {"binary_o8_64k_restart", binary_file, 8, 64 * KIB},
    {"binary_o16_16m", binary_file, 16, 16 * MIB},
    {"noise_o8_64k_restart", small_noise, 8, 64 * KIB},
    {"noise_o16_1m", small_noise, 16, 1 * MIB},
    {"zeros_o16_64k", many_zeros, 16, 64 * KIB},
    {"skewed_o8_64k_restart", skewed_data, 8, 64 * KIB},
};

INSTANTIATE_TEST_SUITE_P(Cases, PpmdRoundTrip, ::testing::ValuesIn(ROUND_TRIPS),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Ppmd, RestartCostsRatio) {
  // A model that keeps restarting predicts worse than one that has room.
  Bytes data = licenses();
  // A factor above 1.5 shows that 64 KiB really runs out with this input; without restarts the
  // memory size would not change the stream.
  EXPECT_GT(encode(8, 64 * KIB, data).size(), encode(8, 16 * MIB, data).size() * 3 / 2);
}

TEST(Ppmd, EmptyInputIsEndMarkAndFlush) {
  for (unsigned order : {2u, 8u, 16u}) {
    Bytes stream = encode(order, 64 * KIB, {});
    // The decoder cannot start with fewer than 4 bytes, so even an empty stream needs that many;
    // end mark and flush together stay within 8.
    EXPECT_GE(stream.size(), 4u);
    EXPECT_LE(stream.size(), 8u);
    Decoded d = decode(order, 64 * KIB, stream);
    ASSERT_FALSE(d.error.has_value()) << d.error->text();
    EXPECT_TRUE(d.data.empty());
  }
}

TEST(Ppmd, FinishedEncoderTakesNoMore) {
  Bytes out;
  VectorSink sink(out);
  auto enc = ppmd::Encoder::create(8, 64 * KIB, sink);
  ASSERT_TRUE(enc.has_value());
  ASSERT_TRUE((*enc)->finish().has_value());
  const std::size_t size = out.size();
  const std::uint8_t more[] = {1, 2, 3};
  Status st = (*enc)->write(more);
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().message, "PPMd encoder already finished");
  // A second finish must fail as well and add nothing; further bytes would be data after the end,
  // which the decoder rejects.
  EXPECT_FALSE((*enc)->finish().has_value());
  EXPECT_EQ(out.size(), size);
}

TEST(Ppmd, StreamDoesNotDependOnModelMemoryWhileItFits) {
  // Memory only matters once it is full: a small input codes the same in 16 MiB and 1 GiB.
  Bytes data = licenses();
  // 20000 bytes are few enough not to fill 16 MiB, so no restart happens and the memory size
  // leaves no trace in the stream.
  data.resize(20000);
  EXPECT_EQ(encode(8, 16 * MIB, data), encode(8, ppmd::MAX_MEMORY, data));
}

// ---- parameters ----

TEST(Ppmd, ParameterBounds) {
  struct Case {
    unsigned order;
    std::uint32_t memory;
    bool ok;
  };
  const Case cases[] = {
      {1, 16 * MIB, false},       {17, 16 * MIB, false},          {2, 65535, false},
      {8, (1u << 30) + 1, false}, {0, 0, false},                  {2, 65536, true},
      {16, 1u << 30, true},       {8, 64 * MIB, true},
  };
  // Orders 2 to 16 and memory from 65536 bytes to 1 << 30 are accepted, ends included. Encoder and
  // decoder must agree on this, or a stream could be written that cannot be read back.
  for (const Case& c : cases) {
    Bytes out;
    VectorSink sink(out);
    auto enc = ppmd::Encoder::create(c.order, c.memory, sink);
    EXPECT_EQ(enc.has_value(), c.ok) << c.order << " " << c.memory;
    if (!enc) {
      EXPECT_EQ(enc.error().kind, IoErrorKind::Other);
      EXPECT_EQ(enc.error().message, "Wrong PPMd parameter");
    }
    // Four bytes are what the decoder needs to start, and zeros are accepted, so a refusal below
    // can come only from the parameters.
    Bytes stream = {0, 0, 0, 0};
    SpanSource src(stream);
    auto dec = ppmd::Decoder::create(c.order, c.memory, src);
    EXPECT_EQ(dec.has_value(), c.ok) << c.order << " " << c.memory;
    if (!dec) {
      EXPECT_EQ(dec.error().message, "Wrong PPMd parameter");
    }
  }
}

// ---- damaged and hostile input ----

void expect_invalid(const Decoded& d, const char* text) {
  ASSERT_TRUE(d.error.has_value()) << "no error, " << d.data.size() << " bytes";
  EXPECT_EQ(d.error->kind, IoErrorKind::InvalidData);
  EXPECT_EQ(d.error->message, text);
}

TEST(PpmdHostile, StartBytes) {
  expect_invalid(decode(8, 64 * KIB, {0xFF, 0xFF, 0xFF, 0xFF, 1, 2, 3}), "Could not initialize the range decoder");
  // Lengths 0 to 3 are too short to start the decoder. The end of input is then reported as
  // InvalidData and not as UnexpectedEof.
  for (std::size_t n = 0; n < 4; n++)
    expect_invalid(decode(8, 64 * KIB, Bytes(n, 0x11)), "Io error: failed to fill whole buffer");
}

TEST(PpmdHostile, ReadFailureIsReported) {
  class FailingSource final : public ByteSource {
   public:
    // Failing on the very first read puts the error into create, which sets its own prefix before
    // the source's text.
    Result<std::size_t> read(MutableByteSpan) override { return io_error(IoErrorKind::Other, "disk on fire"); }
  } src;
  auto dec = ppmd::Decoder::create(8, 64 * KIB, src);
  ASSERT_FALSE(dec.has_value());
  EXPECT_EQ(dec.error().message, "Io error: disk on fire");

  // A failure after the start is returned as it is.
  Bytes stream = encode(8, 1 * MIB, licenses());
  class FailAfter final : public ByteSource {
   public:
    explicit FailAfter(ByteSpan d) : inner_(d) {}
    Result<std::size_t> read(MutableByteSpan buf) override {
      // The first call gives up to 1000 bytes, enough to create the decoder; the next one fails,
      // so the error arises during decoding.
      if (calls_++ > 0) return io_error(IoErrorKind::Other, "cable pulled");
      return inner_.read(buf.first(std::min<std::size_t>(buf.size(), 1000)));
    }

   private:
    SpanSource inner_;
    int calls_ = 0;
  } failing(stream);
  auto d2 = ppmd::Decoder::create(8, 1 * MIB, failing);
  ASSERT_TRUE(d2.has_value());
  // 1 MiB is more than the whole input of at most 400 KiB, so this one read must go beyond the
  // first 1000 stream bytes and meet the failure. It returns the error, not the bytes decoded
  // before it.
  Bytes buf(1 << 20);
  auto r = (*d2)->read(buf);
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message, "cable pulled");
}

TEST(PpmdHostile, UnexpectedEofFromTheSourceEndsDecoding) {
  // A frame reader reports a cut-off block as an UnexpectedEof error rather
  // than an end: the symbols decoded before it still count.
  Bytes data = skewed(20000);
  Bytes stream = encode(8, 1 * MIB, data);
  stream.resize(stream.size() / 2);
  class EofErrorSource final : public ByteSource {
   public:
    explicit EofErrorSource(ByteSpan d) : inner_(d) {}
    Result<std::size_t> read(MutableByteSpan buf) override {
      auto r = inner_.read(buf.first(std::min<std::size_t>(buf.size(), 100)));
      // The end of the data, a read of 0, is turned into the error a cut-off block would give. The
      // decoder must treat it like a plain end and keep returning what it has.
      if (r && *r == 0) return io_error(IoErrorKind::UnexpectedEof, "archive is truncated");
      return r;
    }

   private:
    SpanSource inner_;
  } src(stream);
  auto dec = ppmd::Decoder::create(8, 1 * MIB, src);
  ASSERT_TRUE(dec.has_value());
  Bytes out, buf(4096);
  for (;;) {
    auto r = (*dec)->read(buf);
    ASSERT_TRUE(r.has_value()) << r.error().text();
    if (*r == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*r));
  }
  EXPECT_GT(out.size(), 0u);
  EXPECT_LT(out.size(), data.size());
  EXPECT_TRUE(std::equal(out.begin(), out.end(), data.begin()));
}

TEST(PpmdHostile, TruncatedStreamsYieldAPrefix) {
  Bytes data = licenses();
  data.resize(60000);
  Bytes stream = encode(8, 1 * MIB, data);
  // A cut at 4 leaves just the bytes needed to start. The cuts 5 bytes and 1 byte before the end
  // may fall into the flush, where all the data can already be decoded.
  for (std::size_t cut : {std::size_t{4}, std::size_t{5}, std::size_t{100}, stream.size() / 2, stream.size() - 5,
                          stream.size() - 1}) {
    Bytes part(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut));
    Decoded d = decode(8, 1 * MIB, part, 13);
    ASSERT_FALSE(d.error.has_value()) << cut << ": " << d.error->text();
    // Fatal because std::equal below would run past data if more bytes had been decoded.
    ASSERT_LE(d.data.size(), data.size());
    EXPECT_TRUE(std::equal(d.data.begin(), d.data.end(), data.begin())) << cut;
    // End mark and flush take up to 8 bytes, as the empty stream shows, so only a cut before them
    // is certain to lose data.
    if (cut < stream.size() - 8) {
      EXPECT_LT(d.data.size(), data.size()) << cut;
    }
  }
}

TEST(PpmdHostile, DataAfterTheEnd) {
  Bytes data = skewed(5000);
  Bytes stream = encode(6, 64 * KIB, data);
  // One zero byte is enough: after its end mark the decoder has to ask the source again to notice
  // that more follows.
  stream.push_back(0);
  expect_invalid(decode(6, 64 * KIB, stream), "unexpected data after the end of a compressed block");
}

TEST(PpmdHostile, EndMarkWithWrongCode) {
  Bytes data = skewed(5000);
  Bytes stream = encode(6, 64 * KIB, data);
  // The changed bit lies in the last flushed byte, so the end mark is reached with a wrong code
  // value, which must be an error and not a plain end.
  stream.back() ^= 0x40;
  expect_invalid(decode(6, 64 * KIB, stream), "Error during PPMd decoding");
}

TEST(PpmdHostile, RandomBytesNeverCrash) {
  // Every outcome is an orderly one: a decoding error, or some bytes and an end.
  int errors = 0;
  for (std::uint32_t seed = 1; seed <= 60; seed++) {
    Bytes junk = noise(200 + seed * 97, seed);
    // seed % 15 runs from 0 to 14, so the orders cover 2 to 16: seed 14 gives 16 and seed 15 gives
    // 2 again. The sizes go from 297 to 6020 bytes.
    unsigned order = 2 + seed % 15;
    Decoded d = decode(order, 64 * KIB, junk, 1 + seed % 5);
    if (d.error) {
      EXPECT_EQ(d.error->kind, IoErrorKind::InvalidData);
      errors++;
    }
  }
  EXPECT_GT(errors, 0);
}

TEST(PpmdHostile, FlippedBytesNeverCrash) {
  Bytes data = licenses();
  data.resize(40000);
  Bytes stream = encode(8, 256 * KIB, data);
  // The added 1 keeps the step above zero and limits the loop to at most 50 positions, spread over
  // the stream.
  for (std::size_t i = 0; i < stream.size(); i += stream.size() / 50 + 1) {
    Bytes bad = stream;
    bad[i] ^= static_cast<std::uint8_t>(0x5A + i);
    Decoded d = decode(8, 256 * KIB, bad);
    if (!d.error) {
      // A damaged stream without an error may decode to other bytes, so only its length is
      // bounded: 40000 * 64 = 2560000 bytes.
      EXPECT_LE(d.data.size(), data.size() * 64) << i;
    }
  }
}

TEST(Ppmd, SinkFailureStopsTheEncoder) {
  class FullSink final : public ByteSink {
   public:
    Status write(ByteSpan) override { return io_error(IoErrorKind::WriteZero, "failed to write whole buffer"); }
    Status finish() override { return {}; }
  } sink;
  auto enc = ppmd::Encoder::create(8, 1 * MIB, sink);
  ASSERT_TRUE(enc.has_value());
  Bytes data = noise(300 * KIB, 3);  // more than one output chunk
  // The encoder passes its output on in chunks, so the sink's refusal may appear in write or only
  // in finish; either counts.
  Status st = (*enc)->write(data);
  if (st) st = (*enc)->finish();
  ASSERT_FALSE(st.has_value());
  EXPECT_EQ(st.error().kind, IoErrorKind::WriteZero);
}

// The fuzz target's entry on generated inputs: valid streams for the order and
// memory its first byte selects, and damaged forms of them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

TEST(PpmdHostile, FuzzEntryReplay) {
  Bytes text = licenses();
  text.resize(30000);
  for (std::uint8_t selector : {0x00, 0x16, 0x2E, 0x33, 0x47}) {
    // Order and memory are derived from the first byte as the fuzz entry does it, and the two must
    // stay in step. For 0x16, which is 22, they are MIN_ORDER + 7 and MIN_MEMORY << 1. The five
    // selectors use each shift from 0 to 4 once.
    const unsigned order = ppmd::MIN_ORDER + selector % 15;
    const std::uint32_t memory = ppmd::MIN_MEMORY << ((selector >> 4) % 5);
    Bytes stream = encode(order, memory, text);
    auto run = [&](const Bytes& body) {
      Bytes input{selector};
      input.insert(input.end(), body.begin(), body.end());
      ASSERT_EQ(LLVMFuzzerTestOneInput(input.data(), input.size()), 0);
    };
    run(stream);
    // Lengths 0 and 3 end before the decoder can start, 9 ends shortly after, and a third of the
    // stream ends in the middle of the data.
    for (std::size_t cut : {std::size_t{0}, std::size_t{3}, std::size_t{9}, stream.size() / 3}) {
      run(Bytes(stream.begin(), stream.begin() + static_cast<std::ptrdiff_t>(cut)));
    }
    for (std::size_t i = 0; i < stream.size(); i += stream.size() / 12 + 1) {
      Bytes bad = stream;
      bad[i] = static_cast<std::uint8_t>(~bad[i]);
      run(bad);
    }
    Bytes longer = stream;
    longer.insert(longer.end(), {1, 2, 3});
    run(longer);
    run(noise(3000, selector + 1u));
  }
}

// ---- interoperability with an independent variant I implementation ----

const char* const PYTHON = "/usr/bin/python3";

std::string reference_script() { return std::string(ORVEX_SOURCE_DIR) + "/tests/engine/ppmd_reference.py"; }

// Runs the reference helper; 0 when it succeeded.
int run_reference(const std::string& args) {
  // The parts are joined with spaces and go through the shell, so a path in args must not contain
  // a space.
  std::string cmd = std::string(PYTHON) + " " + reference_script() + " " + args;
  return std::system(cmd.c_str());  // test-only helper process
}

std::optional<std::string> reference_missing() {
  if (!platform::path_exists(PYTHON)) return std::string(PYTHON) + " is missing";
  if (run_reference("check") != 0) return std::string("the python3-ppmd package (module ppmd) is missing");
  return std::nullopt;
}

std::string scratch_path(const std::string& name) {
  std::uint8_t r[6];
  EXPECT_TRUE(platform::random_bytes(r).has_value());
  std::string tag;
  // Six random bytes give six hex digits, 16777216 possible tags, which keeps test processes
  // running side by side off each other's files.
  for (std::uint8_t b : r) tag += "0123456789abcdef"[b & 15];
  return platform::temp_dir() + "/orvex-ppmd-" + tag + "-" + name;
}

struct Interop {
  const char* name;
  Bytes (*data)();
  unsigned order;
  std::uint32_t memory;
};

Bytes text_head() {
  Bytes d = licenses();
  // The minimum only shortens; a plain resize would pad a smaller input with zero bytes.
  d.resize(std::min<std::size_t>(d.size(), 150 * KIB));
  return d;
}
Bytes binary_head() {
  Bytes d = binary_file();
  d.resize(std::min<std::size_t>(d.size(), 150 * KIB));
  return d;
}
Bytes empty_data() { return {}; }

class PpmdInterop : public ::testing::TestWithParam<Interop> {};

TEST_P(PpmdInterop, SameStreamsBothWays) {
  if (auto why = reference_missing()) GTEST_SKIP() << "PPMd interoperability not checked: " << *why;
  const Interop& c = GetParam();
  Bytes data = c.data();
  std::string plain = scratch_path("plain"), ours = scratch_path("ours"), theirs = scratch_path("theirs"),
              back = scratch_path("back");
  write_file(plain, data);
  std::string params = std::to_string(c.order) + " " + std::to_string(c.memory) + " ";

  // Their encoder against ours: the very same bytes.
  ASSERT_EQ(run_reference("encode " + params + plain + " " + theirs), 0);
  Bytes their_stream = read_file(theirs);
  Bytes our_stream = encode(c.order, c.memory, data);
  EXPECT_EQ(our_stream.size(), their_stream.size());
  // Compared with == inside EXPECT_TRUE so that a mismatch does not print the contents of both
  // streams.
  EXPECT_TRUE(our_stream == their_stream) << "streams differ";

  // Our decoder reads their stream.
  Decoded d = decode(c.order, c.memory, their_stream);
  ASSERT_FALSE(d.error.has_value()) << d.error->text();
  EXPECT_TRUE(d.data == data);

  // Their decoder reads our stream.
  write_file(ours, our_stream);
  ASSERT_EQ(run_reference("decode " + params + ours + " " + back + " " + std::to_string(data.size() + 1)), 0);
  EXPECT_TRUE(read_file(back) == data);

  for (const auto& p : {plain, ours, theirs, back}) (void)platform::remove_file(p);
}

// In the cases with restart in their name the memory runs out, so the streams can match only if
// both sides restart the model at the same point and in the same way. The empty case compares end
// mark and flush alone.
const Interop INTEROP[] = {
    {"text_o2_64k_restart", text_head, 2, 64 * KIB},
    {"text_o6_1m", licenses, 6, 1 * MIB},
    {"text_o8_64k_restart", text_head, 8, 64 * KIB},
    {"text_o8_192m", licenses, 8, 192 * MIB},
    {"text_o16_256k_restart", text_head, 16, 256 * KIB},
    {"text_o16_16m", text_head, 16, 16 * MIB},
    {"sources_o8_16m", repo_sources, 8, 16 * MIB},
    {"sources_o6_512k_restart", repo_sources, 6, 512 * KIB},
    {"binary_o8_1m_restart", binary_head, 8, 1 * MIB},
    {"binary_o16_64m", binary_head, 16, 64 * MIB},
    {"skewed_o2_64k_restart", skewed_data, 2, 64 * KIB},
    {"empty_o8_64m", empty_data, 8, 64 * MIB},
};

INSTANTIATE_TEST_SUITE_P(Cases, PpmdInterop, ::testing::ValuesIn(INTEROP),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex

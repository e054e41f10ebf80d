// Real containers made by Debian's tools: every one comes back byte for byte,
// with the stand-in codec and with the deftrace reconstruction.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "recomp/recomp.h"
#include "test_codecs.h"
#include "util/bytes.h"
#include "util/crc32.h"
#include "util/fault.h"

namespace orvex {
namespace {

struct Fixture {
  std::string name;
  DeflateContainer container;
  bool zlib_made;
};

// Reads three words separated by white space per entry; a container word other than "zip" or "pdf"
// counts as gzip. A manifest that cannot be opened gives an empty list rather than an error, and
// loops over it would then pass without testing a file, which is why FixturesWereMade demands a
// least number.
std::vector<Fixture> fixtures() {
  std::vector<Fixture> out;
  std::ifstream m(std::string(RECOMP_FIXTURES_DIR) + "/manifest.txt");
  std::string name, container, maker;
  while (m >> name >> container >> maker) {
    const DeflateContainer c = container == "zip"   ? DeflateContainer::Zip
                               : container == "pdf" ? DeflateContainer::Pdf
                                                    : DeflateContainer::Gzip;
    out.push_back({name, c, maker == "zlib"});
  }
  return out;
}

std::vector<std::uint8_t> load(const Fixture& f) {
  return test::read_file_bytes(std::string(RECOMP_FIXTURES_DIR) + "/" + f.name);
}

struct RoundTrip {
  DeflateEntryOutcome outcome;
  std::vector<std::uint8_t> restored;
};

// Writes the entry as the add command does and reads it back as extract does.
RoundTrip round_trip(const std::vector<std::uint8_t>& bytes, DeflateContainer container, const DeflateCodec& codec) {
  RoundTrip rt;
  std::vector<std::uint8_t> entry;
  VectorSink sink(entry);
  bool filtered = false;
  // The callback is told whether the entry will be a filtered one, and a real caller needs that
  // answer to choose the entry type. It must therefore agree with the outcome returned at the end.
  auto outcome = write_deflate_recompressed_entry(
      sink, bytes, container, [&](bool f) { filtered = f; return Status{}; }, codec,
      default_recomp_budget(bytes.size()));
  EXPECT_TRUE(outcome);
  if (!outcome) return rt;
  rt.outcome = *outcome;
  EXPECT_EQ(filtered, outcome->recompressed);
  SpanSource in(entry);
  VectorSink out(rt.restored);
  if (!outcome->recompressed) {
    // A plain entry is the file's bytes followed by a four-byte CRC-32, so the last four bytes are
    // dropped to get the file back.
    rt.restored.assign(entry.begin(), entry.end() - 4);
  } else {
    auto header = read_filter_header(in);
    EXPECT_TRUE(header);
    if (!header) return rt;
    // The media reader takes the segment decoder as a function, which lets this wrapper pass in
    // the codec that wrote the entry.
    DeflateSegmentDecoder decoder = [&](ChunkReader& r, std::uint64_t size, ByteSink& o) {
      return decode_deflate_segments(r, size, o, codec);
    };
    auto decoded = decode_filtered_entry(in, *header, bytes.size(), out, decoder);
    EXPECT_TRUE(decoded) << decoded.error().text();
    if (decoded) {
      EXPECT_EQ(decoded->outcome, FilteredOutcome::Ok);
    }
    std::uint8_t crc[4];
    // Decoding has to stop right after the segment stream, because the stored CRC-32 is read from
    // the same source next. One byte too many or too few would shift it.
    EXPECT_TRUE(read_exact(in, crc));
    EXPECT_EQ(load_le32(crc), crc32_update(0, bytes));
  }
  return rt;
}

TEST(RealFiles, FixturesWereMade) {
  const auto all = fixtures();
  ASSERT_GE(all.size(), 15u);  // gzip and zip are test dependencies
  for (const auto& f : all) {
    const auto bytes = load(f);
    EXPECT_EQ(looks_like_deflate_container(ByteSpan(bytes).first(8), bytes.size()), f.container) << f.name;
  }
}

TEST(RealFiles, StandInCodecRoundTripsEveryFile) {
  test::RawCodec codec;
  for (const auto& f : fixtures()) {
    const auto bytes = load(f);
    RoundTrip rt = round_trip(bytes, f.container, codec);
    EXPECT_EQ(rt.restored, bytes) << f.name;
    const bool all_stored = f.name == "zip-0.zip";
    // The file with stored members alone has no Deflate stream to replace, so it has to come out
    // plain; the other files must all be recompressed with this codec.
    EXPECT_EQ(rt.outcome.recompressed, !all_stored) << f.name;
    if (f.name == "gzip-multi.gz") {
      EXPECT_EQ(rt.outcome.streams, 2u);
    }
  }
}

TEST(RealFiles, DeftraceRoundTripsEveryFileAndTakesZlibStreams) {
  std::uint64_t streams = 0;
  for (const auto& f : fixtures()) {
    const auto bytes = load(f);
    testing::internal::CaptureStdout();
    RoundTrip rt = round_trip(bytes, f.container, deftrace_codec());
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(printed, "") << f.name;  // quiet mode and `p` rely on it
    // The codec call mutes the fault report while it runs, and the mute must be gone again once it
    // returns.
    EXPECT_FALSE(test::fault_report_muted_now());
    EXPECT_EQ(rt.restored, bytes) << f.name;
    if (f.zlib_made) {
      EXPECT_TRUE(rt.outcome.recompressed) << f.name;
      // The plain text must be larger than the Deflate bytes it replaces, which shows that
      // compressed data was really undone.
      EXPECT_GT(rt.outcome.plain_bytes, rt.outcome.replaced_bytes) << f.name;
    }
    streams += rt.outcome.streams;
    std::printf("%-16s %s %u stream(s), %llu -> %llu plain bytes\n", f.name.c_str(),
                rt.outcome.recompressed ? "recompressed" : "plain       ", rt.outcome.streams,
                static_cast<unsigned long long>(rt.outcome.replaced_bytes),
                static_cast<unsigned long long>(rt.outcome.plain_bytes));
  }
  EXPECT_GT(streams, 0u);
}

TEST(RealFiles, DamagedRecordsGiveTheReadersMessages) {
  const auto all = fixtures();
  auto it = std::find_if(all.begin(), all.end(), [](const Fixture& f) { return f.zlib_made; });
  ASSERT_NE(it, all.end());
  const auto bytes = load(*it);
  auto r = recompress_deflate_streams(bytes, it->container);
  ASSERT_TRUE(r);
  // Find the first stream item and damage its record.
  std::size_t i = 0;
  std::size_t record_at = 0, record_len = 0;
  // Walks the items by their lengths. A raw item is a tag, an eight-byte length and that many
  // bytes; a stream item is a tag, an eight-byte plain length p, a four-byte record length, the
  // plain bytes and then the record. The record thus starts 13 + p bytes after the tag.
  while (i < r->segments.size()) {
    const std::uint8_t tag = r->segments[i];
    if (tag == DEFLATE_SEGMENT_RAW) {
      i += 9 + load_le64(r->segments.data() + i + 1);
    } else {
      ASSERT_EQ(tag, DEFLATE_SEGMENT_STREAM);
      const std::uint64_t p = load_le64(r->segments.data() + i + 1);
      record_len = load_le32(r->segments.data() + i + 9);
      record_at = i + 13 + p;
      break;
    }
  }
  ASSERT_GT(record_len, 0u);
  int refused = 0;
  // Samples about 40 places: a record of 1000 bytes is stepped through by 25. Below 40 bytes the
  // division gives 0, and the lower bound of 1 keeps the loop moving.
  for (std::size_t k = 0; k < record_len; k += std::max<std::size_t>(1, record_len / 40)) {
    for (std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}, std::uint8_t{0xFF}}) {
      auto damaged = r->segments;
      damaged[record_at + k] ^= flip;
      SpanSource in(damaged);
      std::vector<std::uint8_t> out;
      VectorSink sink(out);
      testing::internal::CaptureStdout();
      Status st = decode_deflate_segments(in, bytes.size(), sink);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
      EXPECT_FALSE(test::fault_report_muted_now());
      // Success is allowed here, but only together with the exact bytes; a wrong result without an
      // error would fail the test.
      if (st) {
        // A change the record does not depend on must still give the file.
        EXPECT_EQ(out, bytes);
        continue;
      }
      ++refused;
      const std::string& m = st.error().message;
      const bool known = m.rfind("cannot rebuild a Deflate stream (", 0) == 0 ||
                         m == "Deflate segment is longer than the file" || m == "Deflate data has the wrong length";
      EXPECT_TRUE(known) << m;
      if (m.rfind("cannot rebuild a Deflate stream (DeftraceErrorInternal", 0) == 0) {
        EXPECT_NE(m.find("exit_code: "), std::string::npos) << m;
      }
    }
  }
  // Without at least one refusal the checks on the messages would never have run.
  EXPECT_GT(refused, 0);
}

TEST(RealFiles, TruncatedContainersStayExact) {
  for (const auto& f : fixtures()) {
    if (!f.zlib_made) continue;
    auto bytes = load(f);
    // Keeps the first two thirds, so streams and trailing structures can be cut in the middle.
    // Whether anything is recompressed is left open; the bytes have to match in both cases.
    bytes.resize(bytes.size() * 2 / 3);
    RoundTrip rt = round_trip(bytes, f.container, deftrace_codec());
    EXPECT_EQ(rt.restored, bytes) << f.name;
  }
}

}  // namespace
}  // namespace orvex

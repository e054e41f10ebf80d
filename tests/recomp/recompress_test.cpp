// Recompression with the stand-in codec: acceptance rules, items, budgets,
// verification, guards, and the readers' messages.
#include <gtest/gtest.h>

#include "recomp/recomp.h"
#include "test_codecs.h"
#include "util/bytes.h"
#include "util/crc32.h"
#include "util/fault.h"

namespace orvex {
namespace {

using test::RawCodec;

// Checks the recompression library in memory, with test codecs that make its decisions predictable
// or make it fail on purpose. Containers built by the test helpers are recompressed into a segment
// stream, which is parsed into items to check the layout and decoded again to check the bytes.
// Budgets are tightened to see that work stops in time and that the rest of the file stays raw.
// Hand-written segment streams test the reader's messages, and the last tests write whole entries
// and read them back through the media reader.
struct Item {
  std::uint8_t tag;
  std::uint64_t a = 0;  // n or P
  std::uint64_t q = 0;
};

// Parses a segment stream into its items.
std::vector<Item> items_of(const std::vector<std::uint8_t>& s) {
  std::vector<Item> out;
  std::size_t i = 0;
  // The index is moved past the tag first, so the offsets below count from the byte after it: 8 +
  // n for a raw item and 12 + p + q for a stream item. A tag of any other value ends the walk.
  while (i < s.size()) {
    const std::uint8_t tag = s[i++];
    if (tag == DEFLATE_SEGMENT_RAW) {
      const std::uint64_t n = load_le64(s.data() + i);
      out.push_back({tag, n});
      i += 8 + n;
    } else if (tag == DEFLATE_SEGMENT_STREAM) {
      const std::uint64_t p = load_le64(s.data() + i);
      const std::uint32_t q = load_le32(s.data() + i + 8);
      out.push_back({tag, p, q});
      i += 12 + p + q;
    } else {
      out.push_back({tag});
      break;
    }
  }
  // Holds only if the walk ended exactly at the end of the buffer, so bytes after the end tag or a
  // length that reaches too far show up here.
  EXPECT_EQ(i, s.size());
  return out;
}

// Without a status pointer a decoding error fails the test; with one the error is handed to the
// caller. The bytes written up to the error are returned in both cases.
std::vector<std::uint8_t> decode_all(const std::vector<std::uint8_t>& segments, std::uint64_t size,
                                     const DeflateCodec& codec, Status* status = nullptr) {
  SpanSource in(segments);
  std::vector<std::uint8_t> out;
  VectorSink sink(out);
  Status st = decode_deflate_segments(in, size, sink, codec);
  if (status) *status = st;
  else EXPECT_TRUE(st) << st.error().text();
  return out;
}

std::string member_name(int i) {
  std::string name = "member";
  name.push_back(static_cast<char>('a' + i));
  return name;
}

RecompBudget budget_for(std::size_t n) { return default_recomp_budget(n); }

TEST(Recompress, ZipWithTwoDeflatedMembersHasTwoStreamsAndRawItemsBetween) {
  RawCodec codec;
  const auto zip = test::make_zip({{"a.txt", test::sample_text(6000), true},
                                   {"s.bin", test::noise(2000), false},
                                   {"b.txt", test::sample_text(7000, 3), true}});
  auto r = recompress_deflate_streams(zip, DeflateContainer::Zip, codec, budget_for(zip.size()));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->streams, 2u);
  const auto items = items_of(r->segments);
  ASSERT_EQ(items.size(), 6u);
  EXPECT_EQ(items[0].tag, DEFLATE_SEGMENT_RAW);
  // The first raw item is the local header: 30 fixed bytes and the five-byte name "a.txt".
  EXPECT_EQ(items[0].a, 35u);
  EXPECT_EQ(items[1].tag, DEFLATE_SEGMENT_STREAM);
  // This single raw item covers all that lies between the two streams, including the whole stored
  // member s.bin and the local header of b.txt.
  EXPECT_EQ(items[2].tag, DEFLATE_SEGMENT_RAW);
  EXPECT_EQ(items[3].tag, DEFLATE_SEGMENT_STREAM);
  EXPECT_EQ(items[4].tag, DEFLATE_SEGMENT_RAW);  // central directory and end record
  EXPECT_EQ(items[5].tag, DEFLATE_SEGMENT_END);
  const std::uint32_t crc = crc32_update(0, zip);
  ASSERT_TRUE(check_deflate_segments(r->segments, zip, crc, codec));
  EXPECT_EQ(decode_all(r->segments, zip.size(), codec), zip);
}

TEST(Recompress, TwoMemberGzipGivesTwoStreamsWithTrailerAndHeaderBetween) {
  RawCodec codec;
  auto gz = test::make_gzip(test::sample_text(9000));
  const auto second = test::make_gzip(test::sample_text(8000, 5));
  gz.insert(gz.end(), second.begin(), second.end());
  auto r = recompress_deflate_streams(gz, DeflateContainer::Gzip, codec, budget_for(gz.size()));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->streams, 2u);
  const auto items = items_of(r->segments);
  ASSERT_EQ(items.size(), 6u);
  // The first raw item is the plain gzip header of 10 bytes, without optional fields.
  EXPECT_EQ(items[0].a, 10u);
  EXPECT_EQ(items[2].a, 18u);  // trailer (8) and the next header (10)
  // Just the eight-byte trailer of the second member is left after its stream.
  EXPECT_EQ(items[4].a, 8u);
  EXPECT_EQ(decode_all(r->segments, gz.size(), codec), gz);
}

TEST(Recompress, AcceptanceRules) {
  // A stream of exactly the least length is taken; one byte less is left raw.
  RawCodec raw;
  // Noise does not compress, so Deflate keeps it in one stored block with 5 bytes of overhead: one
  // for the block header and four for the length and its complement. The two sizes give streams of
  // 63 and 64 bytes.
  for (std::size_t n : {std::size_t{58}, std::size_t{59}}) {
    const auto data = test::noise(n, 3);
    ASSERT_EQ(test::raw_deflate(data, 9).size(), n + 5);  // one stored block
    auto gz = test::make_gzip(data, 9);
    gz.resize(2000, 0);
    EXPECT_EQ(bool(recompress_deflate_streams(gz, DeflateContainer::Gzip, raw, budget_for(gz.size()))),
              n + 5 >= RECOMP_MIN_STREAM);
  }

  const auto big = test::make_gzip(test::sample_text(4000), 9);
  struct Case {
    std::int64_t extra;
    bool accepted;
  };
  // The two cases lie on either side of the limit for the record size: a surplus of 0 is still
  // accepted, and a single byte more makes the stream not worth taking.
  for (const Case c : {Case{0, true}, Case{1, false}}) {
    test::RecordSizeCodec codec(c.extra);
    auto r = recompress_deflate_streams(big, DeflateContainer::Gzip, codec, budget_for(big.size()));
    EXPECT_EQ(bool(r), c.accepted) << c.extra;
  }
}

TEST(Recompress, ContainerWithoutAcceptedStreamIsNone) {
  RawCodec codec;
  const auto zip = test::make_zip({{"a", test::sample_text(3000), false}});
  EXPECT_FALSE(recompress_deflate_streams(zip, DeflateContainer::Zip, codec, budget_for(zip.size())));
  auto lying = test::make_zip({{"a", test::noise(3000), false}});
  // Offset 8 of a local header holds the compression method, and 8 stands for Deflate. The start
  // search believes the header, so it is the analysis of the noise that has to turn the stream
  // down.
  store_le16(lying.data() + 8, 8);  // claims Deflate over stored noise
  EXPECT_FALSE(recompress_deflate_streams(lying, DeflateContainer::Zip, codec, budget_for(lying.size())));
}

TEST(Recompress, LyingLocalHeadersNeverChangeTheFile) {
  RawCodec codec;
  const auto base = test::make_zip({{"a.txt", test::sample_text(6000), true}, {"b.txt", test::sample_text(5000, 9), true}});
  struct Case {
    const char* what;
    std::size_t offset;
    std::uint32_t value;
  };
  // The offsets are fields of the first local header: 18 is the compressed size, 26 the name
  // length and 28 the extra length. An extra length of 40 moves the supposed start 40 bytes into
  // the real data.
  const std::vector<Case> cases = {
      {"size too small", 18, 100},
      {"size huge", 18, 0x7FFFFFF0},
      {"name length past the end", 26, 0xFFFF},
      {"extra length into the data", 28, 40},
      {"size zero", 18, 0},
  };
  for (const Case& c : cases) {
    auto zip = base;
    // The two length fields are two bytes wide and the size field four. A four-byte write at 26
    // would also overwrite the extra length next to it.
    if (c.offset >= 26) store_le16(zip.data() + c.offset, static_cast<std::uint16_t>(c.value));
    else store_le32(zip.data() + c.offset, c.value);
    const std::uint32_t crc = crc32_update(0, zip);
    auto r = verify_deflate_segments(
        recompress_deflate_streams(zip, DeflateContainer::Zip, codec, budget_for(zip.size())), zip, crc, codec);
    // Giving up on the file is a valid answer to a lying header. A result that passed the
    // verification must restore the file exactly.
    if (r) {
      EXPECT_EQ(decode_all(r->segments, zip.size(), codec), zip) << c.what;
    }
  }
}

TEST(Recompress, TruncatedStreamsAreLeftRaw) {
  RawCodec codec;
  const auto gz = test::make_gzip(test::sample_text(20000));
  // A gzip trailer is 8 bytes long, so cutting 4 bytes leaves the Deflate stream complete. The
  // other two cuts end inside the stream, which then has no final block and must not be accepted.
  for (std::size_t cut : {gz.size() - 4, gz.size() / 2, std::size_t{1100}}) {
    std::vector<std::uint8_t> part(gz.begin(), gz.begin() + static_cast<std::ptrdiff_t>(cut));
    auto r = recompress_deflate_streams(part, DeflateContainer::Gzip, codec, budget_for(part.size()));
    if (cut == gz.size() - 4) {
      ASSERT_TRUE(r);  // only the trailer is cut
      EXPECT_EQ(decode_all(r->segments, part.size(), codec), part);
    } else {
      EXPECT_FALSE(r) << cut;
    }
  }
}

// Memory: past the per-file plain-text budget, the rest of the file stays raw.
TEST(Recompress, PlainBudgetLeavesTheRestRaw) {
  RawCodec codec;
  std::vector<test::ZipMember> members;
  // Each member has its own seed but the same length, so the total divides evenly into six shares.
  for (int i = 0; i < 6; ++i) members.push_back({member_name(i), test::sample_text(20000, i + 1), true});
  const auto zip = test::make_zip(members);
  auto full = recompress_deflate_streams(zip, DeflateContainer::Zip, codec, budget_for(zip.size()));
  ASSERT_TRUE(full);
  ASSERT_EQ(full->streams, 6u);
  const std::uint64_t per_stream = full->plain_bytes / 6;
  RecompBudget small = budget_for(zip.size());
  // The limit is two and a half shares, so two streams fit and the third does not. With 20000
  // plain bytes for each stream the limit would be 50000.
  small.plain_bytes = per_stream * 2 + per_stream / 2;
  auto r = recompress_deflate_streams(zip, DeflateContainer::Zip, codec, small);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->streams, 2u);
  EXPECT_LE(r->plain_bytes, small.plain_bytes);
  const auto items = items_of(r->segments);
  EXPECT_EQ(items.back().tag, DEFLATE_SEGMENT_END);
  EXPECT_EQ(items[items.size() - 2].tag, DEFLATE_SEGMENT_RAW);  // the rest of the file
  EXPECT_EQ(decode_all(r->segments, zip.size(), codec), zip);
  EXPECT_EQ(default_recomp_budget(1000).plain_bytes, RECOMP_FILE_PLAIN_BUDGET);
}

// A chain of fake local headers, each followed by a stored Deflate block that
// holds the next header, ended by an invalid block: every start's stream runs
// to the end of the file before it fails, so unbounded work is quadratic.
std::vector<std::uint8_t> quadratic_zip(std::size_t headers) {
  std::vector<std::uint8_t> f;
  // Appends exactly 30 bytes: a local header with method 8 and with no name or extra field, so the
  // Deflate data starts right after it. The size written at offset 18 claims more than the file
  // holds, and the end of the file becomes the bound.
  auto local_header = [&] {
    append_le32(f, 0x04034b50);
    append_le16(f, 20);
    append_le16(f, 0);
    append_le16(f, 8);
    append_le16(f, 0);
    append_le16(f, 0);
    append_le32(f, 0);
    append_le32(f, 0x7FFFFFF0);  // a size that reaches past the end
    append_le32(f, 0);
    append_le16(f, 0);
    append_le16(f, 0);
  };
  local_header();
  for (std::size_t i = 1; i < headers; ++i) {
    // The length 30 is 0x001E and its complement 0xFFE1, both with the low byte first. Each
    // further header thus adds 5 + 30 = 35 bytes, and seen from an earlier start it is just the
    // content of a stored block.
    f.insert(f.end(), {0x00, 30, 0, 0xE1, 0xFF});  // stored, not final, 30 bytes
    local_header();
  }
  // The lowest bit marks the final block and the next two bits give the type, so 0x07 is a final
  // block of the invalid type 3.
  f.push_back(0x07);  // block type 3: invalid
  return f;
}

TEST(Recompress, WorkBudgetBoundsACraftedStartSearch) {
  RawCodec codec;
  const auto f = quadratic_zip(20000);
  // A start sees half the file on average. 20000 headers make 30 + 19999 * 35 + 1 = 699996 bytes,
  // so unbounded work would read about 7 billion bytes.
  const std::uint64_t unbounded = (f.size() / 2) * 20000;
  const RecompBudget budget = budget_for(f.size());
  // Makes sure the crafted file is hard enough: if the budget were near the unbounded work, the
  // checks below would show nothing.
  ASSERT_GT(unbounded, 100 * budget.input_bytes);
  EXPECT_FALSE(recompress_deflate_streams(f, DeflateContainer::Zip, codec, budget));
  EXPECT_LE(codec.input_given.load(), budget.input_bytes);
  // Fewer analyses than headers means that the search stopped by itself and did not go through all
  // the starts.
  EXPECT_LT(codec.analyses.load(), 20000u);

  // A small budget: the work stays within it, a few starts are tried.
  RawCodec counted;
  RecompBudget tiny = budget;
  // Early starts run through nearly the whole file before they fail, so a budget of four file
  // lengths is used up after a few of them.
  tiny.input_bytes = 4 * f.size();
  EXPECT_FALSE(recompress_deflate_streams(f, DeflateContainer::Zip, counted, tiny));
  EXPECT_LE(counted.input_given.load(), tiny.input_bytes);
}

TEST(Recompress, WorkBudgetBoundsTheRealReconstructionToo) {
  const auto f = quadratic_zip(20000);
  const RecompBudget budget = budget_for(f.size());
  auto r = recompress_deflate_streams(f, DeflateContainer::Zip, deftrace_codec(), budget);
  // No result is allowed too; if there is one, the spending it reports must lie within the budget
  // and its segments must still restore the file.
  if (r) {
    EXPECT_LE(r->input_spent, budget.input_bytes);
    EXPECT_LE(r->decoded_spent, budget.decoded_bytes);
    EXPECT_TRUE(check_deflate_segments(r->segments, f, crc32_update(0, f), deftrace_codec()));
  }
}

TEST(Recompress, WorkBudgetLeavesLaterStreamsRaw) {
  RawCodec codec;
  std::vector<test::ZipMember> members;
  for (int i = 0; i < 8; ++i) members.push_back({member_name(i), test::sample_text(10000, i + 7), true});
  const auto zip = test::make_zip(members);
  RecompBudget b = budget_for(zip.size());
  auto full = recompress_deflate_streams(zip, DeflateContainer::Zip, codec, b);
  ASSERT_TRUE(full);
  // The budget is derived from what a full run really spent, so half of it cannot cover all eight
  // streams, however the costs are counted.
  b.input_bytes = full->input_spent / 2;
  auto half = recompress_deflate_streams(zip, DeflateContainer::Zip, codec, b);
  ASSERT_TRUE(half);
  EXPECT_LT(half->streams, 8u);
  EXPECT_LE(half->input_spent, b.input_bytes);
  // Goes back to the default budget first, so that the second run is limited by the decoded bytes
  // alone and not by the input bytes as well.
  b = budget_for(zip.size());
  b.decoded_bytes = full->decoded_spent / 2;
  auto less = recompress_deflate_streams(zip, DeflateContainer::Zip, codec, b);
  ASSERT_TRUE(less);
  EXPECT_LT(less->streams, 8u);
  EXPECT_LE(less->decoded_spent, b.decoded_bytes);
  // Both limited results mix replaced streams with raw leftovers, and both must still give the
  // whole file.
  EXPECT_EQ(decode_all(less->segments, zip.size(), codec), zip);
  EXPECT_EQ(decode_all(half->segments, zip.size(), codec), zip);
}

TEST(Verify, ComparesTheRebuiltBytesNotOnlyLengthAndCrc) {
  test::ForgedCodec forged;
  const auto gz = test::make_gzip(test::sample_text(9000));
  const std::uint32_t crc = crc32_update(0, gz);
  auto r = recompress_deflate_streams(gz, DeflateContainer::Gzip, forged, budget_for(gz.size()));
  ASSERT_TRUE(r);
  // The forged rebuild has the file's length and CRC-32 but other bytes.
  auto rebuilt = decode_all(r->segments, gz.size(), forged);
  ASSERT_EQ(rebuilt.size(), gz.size());
  ASSERT_EQ(crc32_update(0, rebuilt), crc);
  // Together these conditions show that a check of length and CRC-32 would let the forged data
  // pass, which leaves the byte comparison as the thing under test.
  ASSERT_NE(rebuilt, gz);
  Status st = check_deflate_segments(r->segments, gz, crc, forged);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "rebuilt Deflate data differs from the file");
  // Verification hands back nothing when the check fails, so a caller then stores the file
  // plainly.
  EXPECT_FALSE(verify_deflate_segments(std::move(r), gz, crc, forged));
}

TEST(Verify, DamagedSegmentStreamsFail) {
  RawCodec codec;
  const auto gz = test::make_gzip(test::sample_text(9000));
  const std::uint32_t crc = crc32_update(0, gz);
  auto r = recompress_deflate_streams(gz, DeflateContainer::Gzip, codec, budget_for(gz.size()));
  ASSERT_TRUE(r);
  EXPECT_TRUE(check_deflate_segments(r->segments, gz, crc, codec));
  // The bytes are right here and only the expected CRC-32 differs by one bit; that alone has to
  // fail the check.
  EXPECT_FALSE(check_deflate_segments(r->segments, gz, crc ^ 1, codec));
  auto extra = r->segments;
  // A byte after the end tag is an error, although everything before it decodes correctly.
  extra.push_back(0);
  EXPECT_FALSE(check_deflate_segments(extra, gz, crc, codec));
  auto cut = r->segments;
  // Takes away the end tag. The items before it already give the full file, but a stream without
  // its end counts as damaged.
  cut.pop_back();
  EXPECT_FALSE(check_deflate_segments(cut, gz, crc, codec));
  auto flipped = r->segments;
  flipped[30] ^= 1;  // inside the stream's plain text
  EXPECT_FALSE(check_deflate_segments(flipped, gz, crc, codec));
}

TEST(Guards, FaultsInsideTheReconstructionAreMutedAndCaught) {
  test::FaultCodec codec;
  const auto gz = test::make_gzip(test::sample_text(9000));
  ASSERT_FALSE(test::fault_report_muted_now());
  // The fault inside the codec has to turn into "no result" for the caller, and the report must be
  // unmuted again on this way out as well.
  EXPECT_FALSE(recompress_deflate_streams(gz, DeflateContainer::Gzip, codec, budget_for(gz.size())));
  EXPECT_TRUE(codec.muted_during_call);
  EXPECT_FALSE(test::fault_report_muted_now());

  // Adding: the file is stored plainly.
  std::vector<std::uint8_t> out;
  VectorSink sink(out);
  // Starts as true, so the later check can only pass if the callback was really called with false.
  bool filtered = true;
  auto outcome = write_deflate_recompressed_entry(
      sink, gz, DeflateContainer::Gzip, [&](bool f) { filtered = f; return Status{}; }, codec,
      budget_for(gz.size()));
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->recompressed);
  EXPECT_FALSE(filtered);
  // A plain entry is the file itself and a four-byte CRC-32.
  EXPECT_EQ(out.size(), gz.size() + 4);

  // Reading: the damaged-data message.
  RawCodec raw;
  // The segments come from a codec that works, so the fault below must arise while rebuilding and
  // not while analysing.
  auto r = recompress_deflate_streams(gz, DeflateContainer::Gzip, raw, budget_for(gz.size()));
  ASSERT_TRUE(r);
  codec.fault_analyze = false;
  // The flag is still set from the first part; without the reset it would say nothing about the
  // reading call.
  codec.muted_during_call = false;
  Status st;
  decode_all(r->segments, gz.size(), codec, &st);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().message, "cannot rebuild a Deflate stream (damaged data)");
  EXPECT_TRUE(codec.muted_during_call);
  EXPECT_FALSE(test::fault_report_muted_now());
}

// Puts the true length in front of the bytes, unlike stream_item, which takes its lengths from the
// caller.
std::vector<std::uint8_t> raw_item(std::vector<std::uint8_t> bytes) {
  std::vector<std::uint8_t> s = {DEFLATE_SEGMENT_RAW};
  append_le64(s, bytes.size());
  s.insert(s.end(), bytes.begin(), bytes.end());
  return s;
}

// The two lengths are written as given and are not compared with the body. The tests use this to
// claim more data than is there or to go past a limit.
std::vector<std::uint8_t> stream_item(std::uint64_t p, std::uint32_t q, std::vector<std::uint8_t> body) {
  std::vector<std::uint8_t> s = {DEFLATE_SEGMENT_STREAM};
  append_le64(s, p);
  append_le32(s, q);
  s.insert(s.end(), body.begin(), body.end());
  return s;
}

std::vector<std::uint8_t> cat(std::initializer_list<std::vector<std::uint8_t>> parts) {
  std::vector<std::uint8_t> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(SegmentReader, Messages) {
  RawCodec codec;
  const std::vector<std::uint8_t> end = {DEFLATE_SEGMENT_END};
  struct Case {
    const char* what;
    std::vector<std::uint8_t> segments;
    std::uint64_t size;
    std::string message;  // empty: success
  };
  // With this codec the record is expected to be empty and the stream is rebuilt as the plain
  // bytes themselves. That is why stream_item(2, 0, {7, 8}) gives a file of 2 bytes, while a
  // one-byte record is refused. The two limit cases carry no body at all, so the lengths have to
  // be refused before any plain text is read.
  const std::vector<Case> cases = {
      {"raw and end", cat({raw_item({1, 2, 3}), end}), 3, ""},
      {"end one byte early", cat({raw_item({1, 2, 3}), end}), 4, "Deflate data has the wrong length"},
      {"end late", cat({raw_item({1, 2, 3}), raw_item({4}), end}), 3, "Deflate segment is longer than the file"},
      {"tag 2", cat({raw_item({1}), {0x02}}), 1, "unknown Deflate segment type"},
      {"plain above the limit", stream_item(RECOMP_PLAIN_LIMIT + 1, 0, {}), 10, "Deflate segment exceeds the limits"},
      {"record above the limit", stream_item(1, RECOMP_RECORD_LIMIT + 1, {}), 10, "Deflate segment exceeds the limits"},
      {"rebuilt longer than the file", cat({stream_item(4, 0, {1, 2, 3, 4}), end}), 3,
       "Deflate segment is longer than the file"},
      {"rebuild error", cat({stream_item(2, 1, {1, 2, 9}), end}), 2, "cannot rebuild a Deflate stream (unexpected record)"},
      {"stream then end", cat({stream_item(2, 0, {7, 8}), end}), 2, ""},
  };
  for (const Case& c : cases) {
    Status st;
    auto out = decode_all(c.segments, c.size, codec, &st);
    if (c.message.empty()) {
      EXPECT_TRUE(st) << c.what;
    } else {
      ASSERT_FALSE(st) << c.what;
      EXPECT_EQ(st.error().message, c.message) << c.what;
      // Damage is reported as invalid data, which sets it apart from input that merely ends too
      // soon, as in the next test.
      EXPECT_EQ(st.error().kind, IoErrorKind::InvalidData) << c.what;
    }
  }
}

TEST(SegmentReader, TruncatedItemsFailWithoutTrustingTheirLengths) {
  RawCodec codec;
  // A claimed 512 MiB of plain text with ten bytes present fails at the end of
  // the input; the buffer only grows with the bytes that arrive.
  for (const auto& s : {stream_item(RECOMP_PLAIN_LIMIT, 0, std::vector<std::uint8_t>(10, 1)),
                        stream_item(5, RECOMP_RECORD_LIMIT, {1, 2, 3, 4, 5, 6}), raw_item({1, 2}),
                        std::vector<std::uint8_t>{DEFLATE_SEGMENT_RAW, 1, 0}, std::vector<std::uint8_t>{}}) {
    Status st;
    // The file size of 1 MiB leaves room for the small raw item, so that case fails at the missing
    // end tag and not for being too long. The last two cases end within the length field and
    // before the first tag.
    decode_all(s, 1u << 20, codec, &st);
    ASSERT_FALSE(st);
    EXPECT_EQ(st.error().kind, IoErrorKind::UnexpectedEof);
  }
}

TEST(EntryWriter, WritesTheFilteredEntryAndReadsItBackThroughTheMediaReader) {
  RawCodec codec;
  const auto zip = test::make_zip({{"a.txt", test::sample_text(30000), true}, {"b.txt", test::sample_text(200000, 4), true}});
  std::vector<std::uint8_t> entry;
  VectorSink sink(entry);
  bool filtered = false;
  auto outcome = write_deflate_recompressed_entry(
      sink, zip, DeflateContainer::Zip, [&](bool f) { filtered = f; return Status{}; }, codec,
      budget_for(zip.size()));
  ASSERT_TRUE(outcome);
  EXPECT_TRUE(outcome->recompressed);
  EXPECT_TRUE(filtered);
  EXPECT_EQ(outcome->streams, 2u);
  EXPECT_EQ(deflate_progress_suffix(DeflateContainer::Zip, *outcome), "   [ZIP 2 streams recompressed]");
  DeflateEntryOutcome one;
  // Fills an outcome by hand to get the singular form, which the ZIP above with its two streams
  // cannot show. A default outcome is not recompressed and gives an empty suffix.
  one.recompressed = true;
  one.streams = 1;
  EXPECT_EQ(deflate_progress_suffix(DeflateContainer::Pdf, one), "   [PDF 1 stream recompressed]");
  EXPECT_EQ(deflate_progress_suffix(DeflateContainer::Pdf, DeflateEntryOutcome{}), "");
  ASSERT_EQ(entry[0], 3);
  ASSERT_EQ(entry[1], 2);
  ASSERT_EQ(entry[2], 0);

  SpanSource in(entry);
  auto header = read_filter_header(in);
  ASSERT_TRUE(header);
  std::vector<std::uint8_t> out;
  VectorSink out_sink(out);
  DeflateSegmentDecoder decoder = [&](ChunkReader& r, std::uint64_t size, ByteSink& o) {
    return decode_deflate_segments(r, size, o, codec);
  };
  // The size passed in is that of the original file. The entry does not have to carry it, since
  // the reader gets it from the caller.
  auto decoded = decode_filtered_entry(in, *header, zip.size(), out_sink, decoder);
  ASSERT_TRUE(decoded) << decoded.error().text();
  EXPECT_EQ(decoded->outcome, FilteredOutcome::Ok);
  EXPECT_EQ(out, zip);
  EXPECT_EQ(decoded->crc, outcome->crc);
  std::uint8_t stored_crc[4];
  // The CRC-32 comes straight after the end tag, so this read also shows that the decoder consumed
  // nothing beyond its own stream.
  ASSERT_TRUE(read_exact(in, stored_crc));
  EXPECT_EQ(load_le32(stored_crc), outcome->crc);
}

TEST(EntryWriter, PlainWhenNothingIsAccepted) {
  RawCodec codec;
  auto zip = test::make_zip({{"a", test::noise(3000), false}});
  std::vector<std::uint8_t> entry;
  VectorSink sink(entry);
  auto outcome = write_deflate_recompressed_entry(
      sink, zip, DeflateContainer::Zip, [](bool) { return Status{}; }, codec, budget_for(zip.size()));
  ASSERT_TRUE(outcome);
  EXPECT_FALSE(outcome->recompressed);
  // The container is stored unchanged, with nothing in front of it, and the CRC-32 follows at
  // offset zip.size().
  ASSERT_EQ(entry.size(), zip.size() + 4);
  EXPECT_TRUE(std::equal(zip.begin(), zip.end(), entry.begin()));
  EXPECT_EQ(load_le32(entry.data() + zip.size()), crc32_update(0, zip));
}

}  // namespace
}  // namespace orvex

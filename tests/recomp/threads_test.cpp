// Recompression on several threads gives the one-thread bytes: the streams of
// a container analysed side by side, containers prepared ahead of the writer,
// and the rebuild of extraction with its errors in item order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "recomp/recomp.h"
#include "test_codecs.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using test::make_gzip;
using test::make_zip;
using test::noise;
using test::sample_text;

// Joins text pieces (plain + chains trip a false warning of g++ 12).
template <typename... T>
std::string cat(const T&... parts) {
  std::string s;
  (s.append(parts), ...);
  return s;
}
std::string num(std::uint64_t v) { return std::to_string(v); }

std::vector<std::uint8_t> fixture(const std::string& name) {
  return test::read_file_bytes(std::string(RECOMP_FIXTURES_DIR) + "/" + name);
}

// A ZIP of many members of different sizes and kinds.
std::vector<std::uint8_t> many_member_zip(unsigned seed, std::size_t members, std::size_t big = 0) {
  std::vector<test::ZipMember> m;
  for (std::size_t i = 0; i < members; ++i) {
    // Sizes run from 2000 to 61999 and depend only on index and seed: index 8 with seed 1 gives
    // 2000 + 63483 % 60000 = 5483.
    const std::size_t size = 2000 + (i * 7919 + seed * 131) % 60000;
    // Members 3, 8, 13 and so on are noise, and members 6, 13, 20 and so on are stored, so member
    // 13 is stored noise.
    m.push_back({cat("m", num(i), ".txt"), i % 5 == 3 ? noise(size, seed + unsigned(i)) : sample_text(size, seed + unsigned(i)),
                 i % 7 != 6});
  }
  if (big != 0) m.push_back({"big.txt", sample_text(big, seed), true});
  return make_zip(m);
}

// The result the threaded paths are held to: recompress the streams in one call, then verify the
// segments against the source bytes and their CRC. An empty result means the file is to be stored
// as it is.
std::optional<RecompResult> one_thread(const std::vector<std::uint8_t>& bytes, DeflateContainer c,
                                       const DeflateCodec& codec, const RecompBudget& budget) {
  return verify_deflate_segments(recompress_deflate_streams(bytes, c, codec, budget), bytes, crc32_update(0, bytes),
                                 codec);
}

// Also compares the budget spent, so work on several threads must be charged as one thread would
// charge it. Two empty results agree. A failed ASSERT ends only this helper, and the calling test
// goes on.
void expect_same(const std::optional<RecompResult>& a, const std::optional<RecompResult>& b, const std::string& what) {
  ASSERT_EQ(a.has_value(), b.has_value()) << what;
  if (!a) return;
  EXPECT_EQ(a->segments, b->segments) << what;
  EXPECT_EQ(a->streams, b->streams) << what;
  EXPECT_EQ(a->replaced_bytes, b->replaced_bytes) << what;
  EXPECT_EQ(a->plain_bytes, b->plain_bytes) << what;
  EXPECT_EQ(a->input_spent, b->input_spent) << what;
  EXPECT_EQ(a->decoded_spent, b->decoded_spent) << what;
}

struct Case {
  std::string name;
  std::vector<std::uint8_t> bytes;
  DeflateContainer container;
};

std::vector<Case> real_cases() {
  std::vector<Case> out;
  for (const char* n : {"zip-6.zip", "zip-9.zip", "zip-mixed.zip", "python.docx", "gzip-multi.gz", "gzip-9.gz"}) {
    auto b = fixture(n);
    out.push_back({n, b, looks_like_deflate_container(b, b.size())});
  }
  for (const char* n : {"gs.pdf", "qpdf.pdf"}) {
    // read_file_bytes turns a missing file into an empty vector, so these two are looked for first
    // and left out when absent.
    if (!fs::exists(std::string(RECOMP_FIXTURES_DIR) + "/" + n)) continue;
    auto b = fixture(n);
    out.push_back({n, b, DeflateContainer::Pdf});
  }
  out.push_back({"many members", many_member_zip(1, 60), DeflateContainer::Zip});
  return out;
}

TEST(RecompThreads, StreamsSideBySideGiveTheOneThreadResult) {
  for (const Case& c : real_cases()) {
    const RecompBudget budget = default_recomp_budget(c.bytes.size());
    const auto want = one_thread(c.bytes, c.container, deftrace_codec(), budget);
    for (unsigned threads : {2u, 8u}) {
      PreparedDeflate p = prepare_deflate_entry(c.bytes, c.container, threads, deftrace_codec(), budget);
      EXPECT_EQ(p.crc, crc32_update(0, c.bytes));
      EXPECT_EQ(p.bytes, c.bytes);
      expect_same(p.result, want, cat(c.name, " on ", num(threads), " threads"));
    }
  }
}

// Budgets that run out part-way and memory too small for the speculative
// bounds: streams are then analysed again under the bounds that count, and
// the outcome is still the one-thread one.
TEST(RecompThreads, TightBudgetsGiveTheOneThreadResult) {
  test::RawCodec raw;
  const auto zip = many_member_zip(3, 40, 300000);
  struct Tight {
    std::uint64_t plain, input, decoded, memory;
  };
  const std::uint64_t n = zip.size();
  // The first three rows starve one budget each, the fourth starves only memory, and the last cuts
  // all four at once. Scaling by the ZIP's size keeps the limits in proportion to the work.
  for (Tight t : {Tight{n / 3, 8 * n, 8 * n, 0}, Tight{8 * n, n / 2, 8 * n, 0}, Tight{8 * n, 8 * n, n / 4, 0},
                  Tight{8 * n, 8 * n, 8 * n, 1}, Tight{n / 5, n, n / 3, 1}}) {
    RecompBudget budget{t.plain, t.input, t.decoded};
    for (const DeflateCodec* codec : {static_cast<const DeflateCodec*>(&raw), &deftrace_codec()}) {
      const auto want = one_thread(zip, DeflateContainer::Zip, *codec, budget);
      PreparedDeflate p = prepare_deflate_entry(zip, DeflateContainer::Zip, 6, *codec, budget, t.memory);
      expect_same(p.result, want, cat("budget ", num(t.plain), "/", num(t.input), "/", num(t.decoded), " memory ",
                                          num(t.memory)));
    }
  }
}

// A stream that does not rebuild to its own bytes makes the file plain, as the
// whole-file check does.
TEST(RecompThreads, AForgedRebuildStoresTheFilePlainly) {
  // ForgedCodec keeps length and CRC-32, so only a comparison of the bytes themselves can turn its
  // rebuild down.
  test::ForgedCodec forged;
  const auto zip = many_member_zip(5, 12);
  const RecompBudget budget = default_recomp_budget(zip.size());
  EXPECT_FALSE(one_thread(zip, DeflateContainer::Zip, forged, budget));
  EXPECT_FALSE(prepare_deflate_entry(zip, DeflateContainer::Zip, 4, forged, budget).result);
  test::FaultCodec fault;
  // Analysis now runs as in RawCodec and the fault comes in the rebuild. The file must then end up
  // without a result, not end the test.
  fault.fault_analyze = false;
  EXPECT_FALSE(prepare_deflate_entry(zip, DeflateContainer::Zip, 4, fault, budget).result);
}

// ---------------------------------------------------------------------------
// Ahead of the writer

class AheadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the fixture's tests in separate directories, and the removal below
    // clears what an earlier run may have left.
    dir_ = fs::temp_directory_path() / cat("orvex-ahead-", num(std::uint64_t(::testing::UnitTest::GetInstance()->random_seed())), "-",
                            std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string put(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    const std::string path = (dir_ / name).string();
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is handed out.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
  }
  std::vector<DeflateAhead::File> zip_files(const std::string& prefix, unsigned count, std::size_t members) {
    std::vector<DeflateAhead::File> files;
    for (unsigned i = 0; i < count; ++i) {
      auto zip = many_member_zip(i, members);
      files.push_back({put(cat(prefix, num(i), ".zip"), zip), zip.size()});
    }
    return files;
  }
  fs::path dir_;
};

TEST_F(AheadTest, TakesInOrderPassesOverSkippedFilesAndRefusesChangedOnes) {
  std::vector<DeflateAhead::File> files;
  std::vector<std::vector<std::uint8_t>> contents;
  for (unsigned i = 0; i < 10; ++i) {
    auto bytes = i % 3 == 2 ? make_gzip(sample_text(30000 + i * 1000, i)) : many_member_zip(i, 8 + i);
    if (i == 4) bytes = sample_text(5000, 4);  // not a container
    contents.push_back(bytes);
    files.push_back({put(cat("f", num(i)), bytes), bytes.size()});
  }
  DeflateAhead ahead(files, 4, {});
  // Files 2, 4 and 7 are passed over: a gzip file, the plain text and a ZIP. Taking the next one
  // must work without them being collected.
  for (unsigned i : {0u, 1u, 3u, 5u, 6u, 8u, 9u}) {
    const auto& bytes = contents[i];
    const DeflateContainer c = looks_like_deflate_container(bytes, bytes.size());
    // File 6 as the writer found it is one byte longer: not what was prepared.
    const std::uint64_t size = i == 6 ? bytes.size() + 1 : bytes.size();
    auto got = ahead.take(files[i].path, size, c);
    if (i == 6) {
      EXPECT_FALSE(got);
      continue;
    }
    ASSERT_TRUE(got) << i;
    EXPECT_EQ(got->bytes, bytes);
    expect_same(got->result, one_thread(bytes, c, deftrace_codec(), default_recomp_budget(bytes.size())),
                cat("file ", num(i)));
  }
  // Passed already, and a path that is not in the list.
  EXPECT_FALSE(ahead.take(files[2].path, contents[2].size(), DeflateContainer::Gzip));
  EXPECT_FALSE(ahead.take((dir_ / "other").string(), 10, DeflateContainer::Zip));
}

TEST_F(AheadTest, AFileThatCannotBeReadIsLeftToTheWriter) {
  const auto zip = many_member_zip(2, 6);
  // The missing file has a believable size, so only the attempt to read it can fail. The file
  // after it must still be prepared.
  std::vector<DeflateAhead::File> files = {{(dir_ / "missing.zip").string(), zip.size()}, {put("b.zip", zip), zip.size()}};
  DeflateAhead ahead(files, 3, {});
  EXPECT_FALSE(ahead.take(files[0].path, zip.size(), DeflateContainer::Zip));
  EXPECT_TRUE(ahead.take(files[1].path, zip.size(), DeflateContainer::Zip));
}

// A memory budget smaller than one file: the file being taken still goes
// through, the others wait their turn, and nothing hangs.
TEST_F(AheadTest, ABudgetSmallerThanAFileStillFinishes) {
  std::vector<DeflateAhead::File> files;
  std::vector<std::vector<std::uint8_t>> contents;
  for (unsigned i = 0; i < 6; ++i) {
    contents.push_back(many_member_zip(10 + i, 20, 200000));
    files.push_back({put(cat("z", num(i), ".zip"), contents.back()), contents.back().size()});
  }
  // Declared before ahead, so it is destroyed after it and the workers can use it to the end.
  test::RawCodec raw;
  DeflateAhead ahead(files, 4, {}, raw, 100000);
  for (unsigned i = 0; i < 6; ++i) {
    auto got = ahead.take(files[i].path, contents[i].size(), DeflateContainer::Zip);
    ASSERT_TRUE(got);
    expect_same(got->result, one_thread(contents[i], DeflateContainer::Zip, raw, default_recomp_budget(contents[i].size())),
                cat("file ", num(i)));
  }
}

// Counts the analyses begun and makes each take a while, so a cancel lands
// while work is queued.
class SlowCodec final : public test::RawCodec {
 public:
  void analyze(ByteSpan input, std::uint64_t plain_limit, std::uint32_t chain_limit,
               AnalysisAttempt& out) const override {
    // Counted before the sleep, so analyses still under way are included. Several workers add to
    // it at once, which is why it is atomic.
    ++begun;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    RawCodec::analyze(input, plain_limit, chain_limit, out);
  }
  mutable std::atomic<int> begun{0};
};

TEST_F(AheadTest, CancelStopsTheWorkers) {
  // Each file has 26 deflated members, so there are 1040 streams. At 2 ms or more each, 4 threads
  // need over half a second for them, which leaves plenty undone when the cancel comes.
  const auto files = zip_files("c", 40, 30);
  SlowCodec slow;
  std::atomic<bool> cancel{false};
  {
    DeflateAhead ahead(files, 4, [&] { return cancel.load(); }, slow);
    while (slow.begun.load() < 20) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Set only once 20 analyses have begun, so it meets workers in the middle of their files.
    cancel = true;
    // Read after the flag is set, so analyses begun in between belong to the baseline.
    const int at_cancel = slow.begun.load();
    // Workers that ignored the flag could begin hundreds more in this time (4 threads, 300 ms,
    // about 2 ms each), far above the 8 allowed.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // Only the analyses already under way, and at most one more each for the
    // files in progress, once the flag is seen.
    EXPECT_LE(slow.begun.load(), at_cancel + 8);
    EXPECT_LT(slow.begun.load(), 40 * 30);
  }
  // Dropped: nothing runs any more.
  const int after = slow.begun.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slow.begun.load(), after);
}

TEST_F(AheadTest, DroppedPartWayJoinsEverything) {
  const auto files = zip_files("d", 20, 25);
  // No cancel callback is given in this test, so the destructor alone has to stop the remaining
  // work.
  SlowCodec slow;
  {
    DeflateAhead ahead(files, 6, {}, slow);
    // Waiting for the first file puts the drop in the middle of the work on the other 19.
    ASSERT_TRUE(ahead.take(files[0].path, fs::file_size(files[0].path), DeflateContainer::Zip));
  }
  const int after = slow.begun.load();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(slow.begun.load(), after);
}

// ---------------------------------------------------------------------------
// The rebuild of extraction

struct Decoded {
  Status status;
  std::vector<std::uint8_t> out;
};

Decoded decode(const std::vector<std::uint8_t>& segments, std::uint64_t size, const DeflateCodec& codec,
               unsigned threads, std::uint64_t memory = 0) {
  Decoded d;
  SpanSource in(segments);
  VectorSink sink(d.out);
  d.status = decode_deflate_segments(in, size, sink, codec, threads, memory);
  return d;
}

// Error text and output must match the one-thread run for each mix of threads and memory, in
// failing decodes too: the bytes written before the error have to be the same.
void expect_same_decode(const std::vector<std::uint8_t>& segments, std::uint64_t size, const DeflateCodec& codec,
                        const std::string& what) {
  const Decoded want = decode(segments, size, codec, 1);
  for (unsigned threads : {2u, 8u}) {
    for (std::uint64_t memory : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{50000}}) {
      const Decoded got = decode(segments, size, codec, threads, memory);
      EXPECT_EQ(bool(got.status), bool(want.status)) << what;
      if (!got.status && !want.status) {
        EXPECT_EQ(got.status.error().text(), want.status.error().text()) << what;
      }
      EXPECT_EQ(got.out, want.out) << what << " on " << threads << " threads, memory " << memory;
    }
  }
}

TEST(RecompThreads, ExtractionRebuildGivesTheOneThreadBytesAndErrors) {
  // 43 of the 50 members are deflated (indexes 6, 13 up to 48 are stored), which gives the damage
  // below streams to choose from.
  const auto zip = many_member_zip(7, 50);
  auto result = one_thread(zip, DeflateContainer::Zip, deftrace_codec(), default_recomp_budget(zip.size()));
  ASSERT_TRUE(result);
  const std::vector<std::uint8_t>& good = result->segments;
  {
    // Checked against the ZIP itself first, since expect_same_decode only compares thread counts
    // and would accept an error they share.
    const Decoded d = decode(good, zip.size(), deftrace_codec(), 8);
    ASSERT_TRUE(d.status) << d.status.error().text();
    EXPECT_EQ(d.out, zip);
  }
  expect_same_decode(good, zip.size(), deftrace_codec(), "good");

  // Walk the items to damage chosen ones.
  struct Item {
    // Offset of the item's tag byte in the segments; p and q are the two lengths of a stream item
    // and stay 0 for others.
    std::size_t at;
    std::uint8_t tag;
    std::uint64_t p = 0;
    std::uint32_t q = 0;
  };
  std::vector<Item> items;
  for (std::size_t at = 0; at < good.size();) {
    Item it{at, good[at]};
    if (it.tag == DEFLATE_SEGMENT_RAW) {
      // A tag byte and an 8-byte length come before the raw bytes, so 100 raw bytes take 109.
      at += 9 + static_cast<std::size_t>(load_le64(&good[at + 1]));
    } else if (it.tag == DEFLATE_SEGMENT_STREAM) {
      it.p = load_le64(&good[at + 1]);
      it.q = load_le32(&good[at + 9]);
      // The header is 1 + 8 + 4 = 13 bytes, followed by p bytes of plain text and q of record: p =
      // 5000 and q = 40 take 5053.
      at += 13 + static_cast<std::size_t>(it.p) + it.q;
    } else {
      at += 1;
    }
    items.push_back(it);
  }
  std::vector<std::size_t> streams, raws;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (items[i].tag == DEFLATE_SEGMENT_STREAM) streams.push_back(i);
    if (items[i].tag == DEFLATE_SEGMENT_RAW) raws.push_back(i);
  }
  ASSERT_GT(streams.size(), 20u);

  // A damaged record in the middle, then a bad tag later: the record's error.
  auto bad = good;
  const Item& s = items[streams[10]];
  // Flips the record's first byte, just past the header and the plain text. A reader running ahead
  // may meet the bad tag before this record is rebuilt, yet the earlier item's error must be the
  // one reported.
  bad[s.at + 13 + s.p] ^= 0xFF;
  bad[items[streams[15]].at] = 0x02;
  expect_same_decode(bad, zip.size(), deftrace_codec(), "damaged record then bad tag");
  // Only the bad tag.
  bad = good;
  bad[items[streams[15]].at] = 0x02;
  expect_same_decode(bad, zip.size(), deftrace_codec(), "bad tag");
  // A raw item longer than the file after many streams.
  bad = good;
  // The items before it have already filled part of the entry, so a length of the whole file must
  // overrun it.
  store_le64(&bad[items[raws[raws.size() - 2]].at + 1], zip.size());
  expect_same_decode(bad, zip.size(), deftrace_codec(), "raw item past the file");
  // Limits, truncation, an entry size that is too small or too large.
  bad = good;
  // One above the limit is the smallest length that must be refused; the bytes behind it are
  // unchanged.
  store_le64(&bad[items[streams[12]].at + 1], RECOMP_PLAIN_LIMIT + 1);
  expect_same_decode(bad, zip.size(), deftrace_codec(), "plain above the limit");
  // The cut falls 20 bytes into the chosen stream item: its 13-byte header is whole, but only 7
  // bytes of its plain text remain.
  bad.assign(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(items[streams[30]].at + 20));
  expect_same_decode(bad, zip.size(), deftrace_codec(), "truncated");
  expect_same_decode(good, zip.size() - 100, deftrace_codec(), "entry smaller");
  expect_same_decode(good, zip.size() + 1, deftrace_codec(), "entry larger");
  // Faults inside the reconstruction.
  test::FaultCodec fault;
  fault.fault_analyze = false;
  // FaultCodec inherits RawCodec's format, so segments made with RawCodec lead it straight to the
  // fault in rebuild.
  auto raw_result = one_thread(zip, DeflateContainer::Zip, test::RawCodec(), default_recomp_budget(zip.size()));
  ASSERT_TRUE(raw_result);
  expect_same_decode(raw_result->segments, zip.size(), fault, "faults");
}

}  // namespace
}  // namespace orvex

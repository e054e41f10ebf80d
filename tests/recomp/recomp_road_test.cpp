// The commands on real Deflate containers: add recompresses them, extract,
// test and print give every byte back, and a damaged record is refused with
// the readers' message and no fault report.
#include <gtest/gtest.h>

#include <algorithm>

#include "archive/archive.h"
#include "cli/cmd_support.h"
#include "recomp/recomp.h"
#include "test_codecs.h"
#include "util/bytes.h"
#include "util/crc32.h"

namespace orvex::test {
namespace {

// Drives whole commands over the container fixtures: archives are made with different methods and
// thread counts, then tested, printed and extracted, and the results are compared with the input
// tree. Other tests skip the add command and write archives from given segment streams, which is
// how a damaged record gets into an otherwise well-formed archive. The item layout is walked to
// find the records to damage, and a direct decode first confirms that a change really breaks the
// stream. The commands must then fail with the same message and exit code whatever the number of
// threads.
class RecompRoadTest : public ScratchTest {
 protected:
  // Copies by extension, which leaves out the manifest and other helper files in the fixture
  // directory. The target is the relative directory "in", the name under which the tests add and
  // look up the files.
  void copy_fixtures() {
    fs::create_directories("in");
    for (const auto& entry : fs::directory_iterator(RECOMP_FIXTURES_DIR)) {
      const std::string ext = entry.path().extension().string();
      if (ext == ".gz" || ext == ".zip" || ext == ".pdf" || ext == ".docx" || ext == ".odt")
        fs::copy_file(entry.path(), fs::path("in") / entry.path().filename());
    }
  }
};

TEST_F(RecompRoadTest, AddRecompressesAndEveryReaderRestoresTheBytes) {
  copy_fixtures();
  Outcome a = orvex({"a", "-m5", "a.orv", "in"});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.err, "");
  // A .docx file is reported as ZIP, since the container is judged by its contents. One stream
  // takes the singular form, and the line for zip-0.zip ends right after the name because nothing
  // in it was recompressed.
  for (const char* line : {"Adding    in/zip-6.zip   [ZIP 5 streams recompressed]\n",
                           "Adding    in/gzip-multi.gz   [GZIP 2 streams recompressed]\n",
                           "Adding    in/gzip-9.gz   [GZIP 1 stream recompressed]\n",
                           "Adding    in/python.docx   [ZIP 3 streams recompressed]\n",
                           "Adding    in/zip-0.zip\n"})
    EXPECT_NE(a.out.find(line), std::string::npos) << line << a.out;
  // This fixture may be absent, so its line is checked only if the file was copied, and the number
  // of streams is left open.
  if (fs::exists("in/qpdf.pdf")) {
    EXPECT_NE(a.out.find("Adding    in/qpdf.pdf   [PDF "), std::string::npos) << a.out;
  }
  EXPECT_NE(a.out.find(" office/PDF/gzip file(s) had their Deflate streams recompressed.\n"), std::string::npos);

  // The same method with recompression switched off serves as the yardstick. The recompressed
  // archive has to be less than a third of its size.
  Outcome plain = orvex({"a", "-m5", "-mc-", "b.orv", "in"});
  ASSERT_EQ(plain.code, 0) << plain.err;
  EXPECT_EQ(plain.out.find("recompressed"), std::string::npos);
  EXPECT_LT(fs::file_size("a.orv") * 3, fs::file_size("b.orv"));

  Outcome t = orvex({"t", "a.orv"});
  EXPECT_EQ(t.code, 0) << t.err;
  Outcome x = orvex({"x", "-d", "out", "a.orv"});
  ASSERT_EQ(x.code, 0) << x.err;
  // The entries were added under "in", so extracting to "out" puts them below out/in.
  EXPECT_EQ(tree_of("out/in"), tree_of("in"));
  for (const char* name : {"in/zip-9.zip", "in/gzip-multi.gz", "in/python.docx"}) {
    Outcome p = orvex({"p", "a.orv", name});
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.out, read_file(name)) << name;
  }
  // Quiet: nothing at all on standard output.
  Outcome q = orvex({"a", "-m5", "-q", "q.orv", "in"});
  EXPECT_EQ(q.code, 0);
  EXPECT_EQ(q.out, "");
}

TEST_F(RecompRoadTest, WeakZstandardLevelsStoreContainersPlainly) {
  copy_fixtures();
  Outcome a = orvex({"a", "-m2", "a.orv", "in"});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(a.out.find("recompressed"), std::string::npos) << a.out;
  Outcome x = orvex({"x", "-d", "out", "a.orv"});
  ASSERT_EQ(x.code, 0) << x.err;
  // Storing the containers plainly must not cost any bytes either, so the tree is compared here as
  // well.
  EXPECT_EQ(tree_of("out/in"), tree_of("in"));
}

// Many containers (the fixtures three times over under other names, between
// plain files): the archive's bytes are the same at every thread count, and
// every reader gives the files back.
TEST_F(RecompRoadTest, ThreadCountsGiveTheSameArchive) {
  copy_fixtures();
  std::vector<fs::path> fixtures;
  // The list is taken before the set directories are made, so it holds just the copied fixtures
  // and the loop below does not copy its own output.
  for (const auto& entry : fs::directory_iterator("in")) fixtures.push_back(entry.path());
  std::sort(fixtures.begin(), fixtures.end());
  for (int copy = 1; copy <= 3; ++copy) {
    const std::string n = std::to_string(copy);
    const fs::path dir = fs::path("in") / std::string("set").append(n);
    fs::create_directories(dir);
    // Each container copy is joined by a text file of one repeated letter, so that both kinds of
    // entry occur in one archive. In set 2 that is 3200 times the letter 'c'.
    for (const auto& f : fixtures) {
      fs::copy_file(f, dir / std::string("c").append(n).append("-").append(f.filename().string()));
      write_file(dir / std::string("t").append(n).append("-").append(f.stem().string()).append(".txt"),
                 std::string(3000 + 100 * copy, char('a' + copy)));
    }
  }
  for (const char* method : {"-m5", "-m4"}) {
    // The one-thread archive is the reference, and the archives made with more threads must equal
    // it byte for byte.
    Outcome one = orvex({"a", method, "-mt1", "-q", "one.orv", "in"});
    ASSERT_EQ(one.code, 0) << one.err;
    for (const char* threads : {"-mt3", "-mt8"}) {
      // Removing the previous archive makes sure that the comparison reads a file written by this
      // run.
      fs::remove("many.orv");
      Outcome many = orvex({"a", method, threads, "-q", "many.orv", "in"});
      ASSERT_EQ(many.code, 0) << many.err;
      EXPECT_EQ(read_file("many.orv"), read_file("one.orv")) << method << " " << threads;
    }
    // At this point many.orv is the archive from the last thread count in the loop, -mt8.
    Outcome t = orvex({"t", "many.orv"});
    EXPECT_EQ(t.code, 0) << t.err;
    fs::remove_all("out");
    Outcome x = orvex({"x", "-d", "out", "many.orv"});
    ASSERT_EQ(x.code, 0) << x.err;
    EXPECT_EQ(tree_of("out/in"), tree_of("in")) << method;
    Outcome p = orvex({"p", "many.orv", "in/set2/c2-zip-9.zip"});
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.out, read_file("in/set2/c2-zip-9.zip"));
    fs::remove("one.orv");
  }
}

// An archive of recompressed entries whose segment streams are given.
struct GivenEntry {
  std::string name;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::vector<std::uint8_t> segments;
};

// Builds the archive record by record, without the recompression of the add command, so the
// segment bytes are stored just as given. The order is fixed: for each entry its record, segment
// body and CRC-32, then the end record with the entry count, then the finish. A failed ASSERT
// leaves only this function, and the calling test goes on.
void write_archive(const std::string& path, const std::vector<GivenEntry>& entries) {
  ArchiveWriteParams params;
  params.archive_path = path;
  params.method = CompressionMethod::Zstd;
  params.zstd.level = 1;
  auto begun = begin_archive_write(params);
  ASSERT_TRUE(std::holds_alternative<ArchiveWriter>(begun));
  ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
  CompressSink& sink = writer.sink();
  for (const GivenEntry& e : entries) {
    // The size given here is that of the restored file, not that of the segment stream.
    ASSERT_TRUE(write_entry_record(sink, EntryType::FilteredFile, e.name, 1700000000, 0644, e.size));
    ASSERT_TRUE(write_deflate_segment_body(sink, e.segments));
    ASSERT_TRUE(write_entry_crc(sink, e.crc));
  }
  ASSERT_TRUE(write_end_record(sink, entries.size()));
  ASSERT_FALSE(finish_archive_write(std::move(writer), false).has_value());
}

void write_archive(const std::string& path, const std::string& name, std::uint64_t size, std::uint32_t crc,
                   ByteSpan segments) {
  write_archive(path, {{name, size, crc, std::vector<std::uint8_t>(segments.begin(), segments.end())}});
}

// Where the record of each stream item of a segment stream starts, and its length.
std::vector<std::pair<std::size_t, std::size_t>> stream_records(const std::vector<std::uint8_t>& segments) {
  std::vector<std::pair<std::size_t, std::size_t>> records;
  // Expects a well-formed stream: a tag that is neither raw nor end is read as a stream item, and
  // the lengths are not checked against the buffer. With p = 100 and q = 20 at i = 19, the record
  // is at 19 + 13 + 100 = 132 and the next item at 152.
  for (std::size_t i = 0; i < segments.size() && segments[i] != DEFLATE_SEGMENT_END;) {
    if (segments[i] == DEFLATE_SEGMENT_RAW) {
      i += 9 + static_cast<std::size_t>(load_le64(&segments[i + 1]));
      continue;
    }
    const std::size_t p = static_cast<std::size_t>(load_le64(&segments[i + 1]));
    const std::size_t q = load_le32(&segments[i + 9]);
    records.emplace_back(i + 13 + p, q);
    i += 13 + p + q;
  }
  return records;
}

// The reading commands rebuild the streams of the entries ahead on workers;
// one thread rebuilds each in turn. Both give every byte back, also when only
// some entries are chosen.
TEST_F(RecompRoadTest, ReadingThreadCountsGiveTheSameBytes) {
  copy_fixtures();
  Outcome a = orvex({"a", "-m4", "-q", "a.orv", "in"});
  ASSERT_EQ(a.code, 0) << a.err;
  int n = 0;
  for (const char* threads : {"-mt1", "-mt3", "-mt16"}) {
    const std::string out = "out" + std::to_string(n++);
    Outcome x = orvex({"x", threads, "-d", out, "a.orv"});
    ASSERT_EQ(x.code, 0) << threads << x.err;
    EXPECT_EQ(tree_of(out + "/in"), tree_of("in")) << threads;
    Outcome t = orvex({"t", threads, "a.orv"});
    EXPECT_EQ(t.code, 0) << threads << t.err;
    // Entries that were not chosen still lie between the chosen ones in the archive. Skipping them
    // must not shift the data of the others, and they must not be written, which the check on
    // zip-6.zip shows.
    Outcome some = orvex({"x", threads, "-d", out + "-some", "a.orv", "in/gzip-multi.gz", "in/python.docx"});
    ASSERT_EQ(some.code, 0) << threads << some.err;
    EXPECT_EQ(read_file(out + "-some/in/gzip-multi.gz"), read_file("in/gzip-multi.gz")) << threads;
    EXPECT_EQ(read_file(out + "-some/in/python.docx"), read_file("in/python.docx")) << threads;
    EXPECT_FALSE(fs::exists(out + "-some/in/zip-6.zip")) << threads;
  }
}

// Many small streams in a row are rebuilt ahead in batches, across entries.
// A damaged record inside such a batch gives the one-thread outcome at every
// thread count: the same message and exit code, the entries before it whole.
TEST_F(RecompRoadTest, DamageAmongManySmallStreamsGivesTheOneThreadOutcome) {
  std::vector<GivenEntry> entries;
  // Three ZIP files of 150 members each. Member sizes run from 400 bytes up to less than 3400, for
  // example 400 + 3034 % 3000 = 434 for i = 82, and z * 1000 + i gives each member a seed of its
  // own.
  for (unsigned z = 0; z < 3; ++z) {
    std::vector<ZipMember> members;
    for (unsigned i = 0; i < 150; ++i) {
      std::string name = "m";
      name.append(std::to_string(i)).append(".txt");
      members.push_back({name, sample_text(400 + (i * 37) % 3000, z * 1000 + i), true});
    }
    const std::vector<std::uint8_t> zip = make_zip(members);
    auto r = recompress_deflate_streams(zip, DeflateContainer::Zip);
    ASSERT_TRUE(r);
    ASSERT_GT(r->streams, 100u);
    std::string name = "z";
    name.append(std::to_string(z)).append(".zip");
    entries.push_back({name, zip.size(), crc32_update(0, zip), r->segments});
    fs::create_directories("want");
    // The original files are kept under "want" so that an extracted tree can be compared as a
    // whole.
    write_file(fs::path("want") / name, std::string(zip.begin(), zip.end()));
  }
  write_archive("good.orv", entries);
  for (const char* threads : {"-mt1", "-mt8"}) {
    fs::remove_all("out");
    Outcome x = orvex({"x", threads, "-d", "out", "good.orv"});
    ASSERT_EQ(x.code, 0) << threads << x.err;
    EXPECT_EQ(tree_of("out"), tree_of("want")) << threads;
  }

  // Damage the records of a stream in the middle of the second entry, and of
  // the first stream of the third: the first damage decides.
  const auto records = stream_records(entries[1].segments);
  const auto [at, length] = records[records.size() / 2];
  bool damaged = false;
  // Some bytes of a record can change without any effect on the result, so positions are tried
  // from a fresh copy until the decoder refuses one. That copy replaces the good segments of the
  // second entry.
  for (std::size_t k = 0; k < length && !damaged; ++k) {
    std::vector<std::uint8_t> bad = entries[1].segments;
    bad[at + k] ^= 0xFF;
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    SpanSource in(bad);
    if (decode_deflate_segments(in, entries[1].size, sink, deftrace_codec(), 1)) continue;
    entries[1].segments = bad;
    damaged = true;
  }
  ASSERT_TRUE(damaged);
  const auto [at3, length3] = stream_records(entries[2].segments).front();
  // Changing the whole record of the third entry gives workers that run ahead a second error to
  // meet. They may reach it early, yet the report must be about the second entry, which comes
  // first in the archive.
  for (std::size_t k = 0; k < length3; ++k) entries[2].segments[at3 + k] ^= 0x5A;
  write_archive("bad.orv", entries);

  Outcome t1 = orvex({"t", "-mt1", "bad.orv"});
  EXPECT_EQ(t1.code, 3) << t1.err;
  fs::remove_all("out");
  // The exit code, messages and tree of the one-thread run are kept as the reference for the runs
  // below. The first entry lies before the damage and must be whole.
  Outcome x1 = orvex({"x", "-mt1", "-d", "out", "bad.orv"});
  const auto tree1 = tree_of("out");
  EXPECT_EQ(tree1.at("z0.zip"), read_file("want/z0.zip"));
  for (const char* threads : {"-mt3", "-mt8", "-mt16"}) {
    Outcome t = orvex({"t", threads, "bad.orv"});
    EXPECT_EQ(t.code, t1.code) << threads;
    EXPECT_EQ(t.err, t1.err) << threads;
    EXPECT_EQ(t.out, t1.out) << threads;
    fs::remove_all("out");
    Outcome x = orvex({"x", threads, "-d", "out", "bad.orv"});
    EXPECT_EQ(x.code, x1.code) << threads;
    EXPECT_EQ(x.err, x1.err) << threads;
    // This comparison also covers what is left on disk from the damaged entry and whether later
    // entries exist, not just the good files.
    EXPECT_EQ(tree_of("out"), tree1) << threads;
  }
}

TEST_F(RecompRoadTest, DamagedRecordsAreRefusedWithoutAFaultReport) {
  const auto bytes = read_file_bytes(std::string(RECOMP_FIXTURES_DIR) + "/python.docx");
  auto r = recompress_deflate_streams(bytes, DeflateContainer::Zip);
  ASSERT_TRUE(r);
  const std::uint32_t crc = crc32_update(0, bytes);
  write_archive("good.orv", "doc.docx", bytes.size(), crc, r->segments);
  // The undamaged archive has to pass first; otherwise the refusals below could come from the way
  // it was put together.
  Outcome good = orvex({"t", "good.orv"});
  EXPECT_EQ(good.code, 0) << good.err;

  // Locate the first record.
  std::size_t i = 0, record_at = 0, record_len = 0;
  while (i < r->segments.size() && r->segments[i] == DEFLATE_SEGMENT_RAW) i += 9 + load_le64(&r->segments[i + 1]);
  // The raw items before it have been skipped, so i is now at the tag of the first stream item.
  // Its record length is at i + 9 and its plain text at i + 13.
  ASSERT_EQ(r->segments[i], DEFLATE_SEGMENT_STREAM);
  record_len = load_le32(&r->segments[i + 9]);
  record_at = i + 13 + load_le64(&r->segments[i + 1]);
  ASSERT_GT(record_len, 2u);

  int refused = 0;
  // Stops after four refused changes, as each of them costs a new archive and three command runs.
  for (std::size_t k = 0; k < record_len && refused < 4; ++k) {
    auto damaged = r->segments;
    damaged[record_at + k] ^= 0xFF;
    std::vector<std::uint8_t> out;
    VectorSink sink(out);
    SpanSource in(damaged);
    if (decode_deflate_segments(in, bytes.size(), sink)) continue;  // a change the record does not depend on
    write_archive("bad.orv", "doc.docx", bytes.size(), crc, damaged);
    for (const char* cmd : {"t", "p", "x"}) {
      // Extraction is the one command here that needs a target directory, so its arguments are
      // built separately.
      Outcome o = cmd == std::string("x") ? orvex({"x", "-d", "out", "bad.orv"}) : orvex({cmd, "bad.orv"});
      EXPECT_EQ(o.code, 3) << cmd << o.err;
      EXPECT_NE(o.err.find("Reading media data: "), std::string::npos) << o.err;
      // Damaged input is an ordinary read error for the user; a fault caught within the
      // reconstruction must not show up as a fault of the program.
      EXPECT_EQ(o.err.find("internal fault"), std::string::npos) << o.err;
    }
    ++refused;
  }
  // If each change had been harmless, the loop would have finished without running a single
  // command.
  EXPECT_GT(refused, 0);
}

}  // namespace
}  // namespace orvex::test

/*
 * Writes archives to scratch files and reads them back, comparing items, exact bytes, progress
 * counts and what is left on disk. Round trips take their input from real folders, gathered once
 * by real_inputs() and shared between tests. A write goes to a `.tmp` name beside the target and
 * is moved into place at the end, so the failure tests look at both paths. The later tests put
 * pass-through layers in the block engine's place, and build the sink chain by hand over a disk
 * that fills up.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "archive_test_util.h"

namespace orvex::test {
namespace {

// Files of a real folder tree, stored names relative to root with '/' separators.
void collect(const std::string& root, const std::string& rel, std::vector<Item>& out, std::size_t& budget,
             std::size_t max_file) {
  // A folder that cannot be listed is passed over without an error, so a missing tree just adds
  // nothing.
  auto entries = platform::list_dir(rel.empty() ? root : root + "/" + rel);
  if (!entries) return;
  // Sorting by name makes the item order, and the choice of files that fit the budget, independent
  // of the order in which the file system lists them.
  std::sort(entries->begin(), entries->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
  for (const auto& e : *entries) {
    if (budget == 0) return;
    const std::string name = rel.empty() ? e.name : rel + "/" + e.name;
    if (e.type == platform::FileType::Directory) {
      out.push_back(Item{name, {}, true, 1600000000, 0755});
      collect(root, name, out, budget, max_file);
    } else if (e.type == platform::FileType::Regular) {
      Bytes data = read_file(root + "/" + name);
      // The whole recursion draws on one budget. A file too large for what remains is skipped, and
      // later smaller ones can still fit: with 300 bytes left, a 500-byte file is passed over and
      // a 200-byte one taken.
      if (data.size() > max_file || data.size() > budget) continue;
      budget -= data.size();
      // out.size() is the index of the new item, so files in one list get different mtimes: the
      // one at index 7 gets 1600000007.
      out.push_back(Item{name, std::move(data), false, 1600000000 + std::int64_t(out.size()), 0644});
    }
  }
}

const std::vector<Item>& real_inputs() {
  // Built on first use and then kept, so the tests share one list. Each tree has its own budget, 1
  // MiB for the sources and 3 MiB for the libraries, and no single file may exceed 1 MiB.
  static const std::vector<Item> items = [] {
    std::vector<Item> v;
    std::size_t budget = 1 << 20;
    collect(std::string(ORVEX_SOURCE_DIR) + "/src", "", v, budget, 1 << 20);
    budget = 3 << 20;  // shared libraries: binary data
    collect("/usr/lib/x86_64-linux-gnu", "", v, budget, 1 << 20);
    v.push_back(Item{"empty-file", {}, false, 0, 0444});
    return v;
  }();
  return items;
}

struct RoundTripCase {
  CompressionMethod method;
  int level;
  std::uint64_t threads;
  const char* password;
};

TEST(ArchiveRoundTrip, RealFolders) {
  const auto& inputs = real_inputs();
  // Guards against trees that were missing or unreadable, which would leave little to test.
  ASSERT_GT(inputs.size(), 20u);
  const RoundTripCase cases[] = {
      {CompressionMethod::Store, 0, 1, nullptr},       {CompressionMethod::Store, 0, 8, "s3cret"},
      {CompressionMethod::Zstd, 3, 1, nullptr},        {CompressionMethod::Zstd, 3, 8, nullptr},
      {CompressionMethod::Zstd, 3, 1, "pässwörd"},     {CompressionMethod::Zstd, 3, 8, "pässwörd"},
      {CompressionMethod::Zstd, 1, 0, "x"},            {CompressionMethod::Store, 0, 1, "y"},
      {CompressionMethod::Zstd, 1, 1000, nullptr},  // more threads than zstd allows workers
  };
  ScratchDir dir;
  for (const auto& c : cases) {
    // The cases share one path, so each write after the first replaces an existing archive.
    const std::string path = dir.file("rt.orv");
    auto err = write_archive(path, inputs, {c.method, c.level, c.threads, c.password});
    ASSERT_FALSE(err) << err->message;
    EXPECT_FALSE(platform::path_exists(path + ".tmp"));
    auto back = read_archive(path, c.password);
    ASSERT_TRUE(std::holds_alternative<std::vector<Item>>(back)) << describe(back);
    EXPECT_TRUE(std::get<0>(back) == inputs) << int(c.method) << " " << c.threads;
    auto skipped = read_archive(path, c.password, /*skip=*/true);
    EXPECT_TRUE(std::holds_alternative<std::vector<Item>>(skipped)) << describe(skipped);
  }
}

TEST(ArchiveRoundTrip, SameBytesAtEveryThreadCount) {
  const auto& inputs = real_inputs();
  ScratchDir dir;
  ASSERT_FALSE(write_archive(dir.file("t1.orv"), inputs, {CompressionMethod::Zstd, 3, 1, nullptr}));
  ASSERT_FALSE(write_archive(dir.file("t8.orv"), inputs, {CompressionMethod::Zstd, 3, 8, nullptr}));
  EXPECT_TRUE(read_file(dir.file("t1.orv")) == read_file(dir.file("t8.orv")));
}

TEST(ArchiveRoundTrip, LongWindowLevel) {
  std::vector<Item> items;
  std::size_t budget = 200000;
  collect(std::string(ORVEX_SOURCE_DIR) + "/src/archive", "", items, budget, 1 << 20);
  ScratchDir dir;
  ASSERT_FALSE(write_archive(dir.file("l15.orv"), items, {CompressionMethod::Zstd, 15, 2, nullptr}));
  auto back = read_archive(dir.file("l15.orv"), nullptr);
  ASSERT_TRUE(std::holds_alternative<std::vector<Item>>(back)) << describe(back);
  EXPECT_TRUE(std::get<0>(back) == items);
}

TEST(ArchiveLayout, EmptyArchives) {
  ScratchDir dir;
  ASSERT_FALSE(write_archive(dir.file("e0.orv"), {}, {CompressionMethod::Store, 0, 1, nullptr}));
  const Bytes e0 = read_file(dir.file("e0.orv"));
  const Bytes expect = {0x89, 'O', 'R', 'V', 0x0D, 0x0A, 0x1A, 0x0A, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(e0, expect);  // 12 header bytes and the 9-byte end record
  // Encrypted: 59 header bytes, then one last chunk of 9 plaintext bytes.
  ASSERT_FALSE(write_archive(dir.file("e1.orv"), {}, {CompressionMethod::Store, 0, 1, "pw"}));
  // A chunk adds 4 + 16 = 20 bytes to its plaintext, so this file has 88 bytes.
  EXPECT_EQ(read_file(dir.file("e1.orv")).size(), 59u + 4 + 9 + 16);
  for (const char* name : {"e0.orv", "e1.orv"}) {
    // The password is given for both files; an unencrypted archive still reads when one is
    // supplied.
    auto back = read_archive(dir.file(name), "pw");
    ASSERT_TRUE(std::holds_alternative<std::vector<Item>>(back)) << describe(back);
    EXPECT_TRUE(std::get<0>(back).empty());
  }
}

TEST(ArchiveLayout, ProgressCountsTheWholeFile) {
  ScratchDir dir;
  const std::string path = dir.file("p.orv");
  ASSERT_FALSE(write_archive(path, real_inputs(), {CompressionMethod::Zstd, 1, 1, "pw"}));
  const std::uint64_t size = read_file(path).size();
  auto back = read_archive(path, "pw");
  ASSERT_TRUE(std::holds_alternative<std::vector<Item>>(back)) << describe(back);
  // Progress is counted in bytes of the archive file, header and encryption overhead included, not
  // in unpacked data. PROGRESS is global, so it has to be checked before another job runs.
  EXPECT_EQ(PROGRESS.bytes_total.load(), size);
  EXPECT_EQ(PROGRESS.bytes_done.load(), size);
}

TEST(ArchiveWriterFailure, AbandonedWriteLeavesOldArchiveAndNoTemp) {
  ScratchDir dir;
  const std::string path = dir.file("keep.orv");
  ASSERT_FALSE(write_archive(path, {Item{"old", {1, 2, 3}}}, {CompressionMethod::Store, 0, 1, nullptr}));
  const Bytes before = read_file(path);
  for (const char* pw : {static_cast<const char*>(nullptr), "pw"}) {
    ArchiveWriteParams params;
    params.archive_path = path;
    params.method = CompressionMethod::Zstd;
    // params holds a pointer to this object, so it must stay alive while the write that uses
    // params goes on.
    Password password = Password::from_text("pw");
    if (pw) {
      params.password = &password;
      params.kdf_override = cheap_kdf();
    }
    auto begun = begin_archive_write(params);
    ASSERT_TRUE(std::holds_alternative<ArchiveWriter>(begun));
    {
      // Moving the writer out of the variant ties it to this inner scope: it is destroyed at the
      // closing brace, before the checks below, and that has to remove the temporary file.
      ArchiveWriter w = std::move(std::get<ArchiveWriter>(begun));
      ASSERT_TRUE(platform::path_exists(path + ".tmp"));
      ASSERT_TRUE(write_entry_record(w.sink(), EntryType::File, "new", 0, 0644, 300000));
      ASSERT_TRUE(w.sink().write(Bytes(300000, 7)));
      // A failure or a cancel here: the writer is dropped unfinished.
    }
    EXPECT_FALSE(platform::path_exists(path + ".tmp"));
    EXPECT_EQ(read_file(path), before);
  }
}

TEST(ArchiveWriterFailure, FailedMoveKeepsTargetAndRemovesTemp) {
  ScratchDir dir;
  // A non-empty folder in the archive's place cannot be replaced by a file.
  const std::string path = dir.file("target.orv");
  ASSERT_TRUE(platform::make_dir(path));
  write_file(path + "/inside", {1});
  auto err = write_archive(path, {Item{"a", {1}}}, {CompressionMethod::Store, 0, 1, nullptr});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->error_class, ErrorClass::Fatal);
  // The message names the target, not the `.tmp` path: the temporary file was written and the move
  // onto the folder failed.
  EXPECT_TRUE(err->message.starts_with("Cannot create '" + path + "': ")) << err->message;
  EXPECT_FALSE(platform::path_exists(path + ".tmp"));
  EXPECT_EQ(read_file(path + "/inside"), Bytes{1});
}

TEST(ArchiveWriterFailure, TemporaryNameIsNeverFollowedThroughALink) {
#ifdef _WIN32
  GTEST_SKIP() << "symbolic links need a privilege on Windows";
#else
  ScratchDir dir;
  const std::string path = dir.file("a.orv");
  const std::string victim = dir.file("victim");
  write_file(victim, {9, 9, 9});
  // A link waits at the temporary name. Opening through it would overwrite the three bytes of the
  // victim, so the write has to fail at creating the file, and the message names the `.tmp` path.
  ASSERT_EQ(::symlink(victim.c_str(), (path + ".tmp").c_str()), 0);  // test setup only
  auto err = write_archive(path, {Item{"a", {1}}}, {CompressionMethod::Store, 0, 1, nullptr});
  ASSERT_TRUE(err);
  EXPECT_EQ(err->error_class, ErrorClass::Fatal);
  EXPECT_TRUE(err->message.starts_with("Cannot create '" + path + ".tmp': ")) << err->message;
  EXPECT_EQ(read_file(victim), (Bytes{9, 9, 9}));
  EXPECT_FALSE(platform::path_exists(path));
#endif
}

TEST(ArchiveWriterFailure, StaleTemporaryFileIsReused) {
  ScratchDir dir;
  const std::string path = dir.file("s.orv");
  write_file(path + ".tmp", Bytes(100000, 0xEE));
  ASSERT_FALSE(write_archive(path, {Item{"a", {1, 2}}}, {CompressionMethod::Zstd, 3, 1, nullptr}));
  EXPECT_FALSE(platform::path_exists(path + ".tmp"));
  auto back = read_archive(path, nullptr);
  ASSERT_TRUE(std::holds_alternative<std::vector<Item>>(back)) << describe(back);
}

TEST(ArchiveWriterFailure, BlockEngineIsRefusedForNow) {
  ScratchDir dir;
  ArchiveWriteParams params;
  params.archive_path = dir.file("m2.orv");
  params.method = CompressionMethod::Engine;
  // No engine_writer is set, so this method has nothing to compress with. The refusal comes from
  // begin_archive_write() itself and leaves no temporary file.
  auto begun = begin_archive_write(params);
  auto* e = std::get_if<CommandError>(&begun);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->error_class, ErrorClass::Fatal);
  EXPECT_FALSE(platform::path_exists(params.archive_path + ".tmp"));
}

TEST(ArchiveReader, ExtraBytesAfterTheEndRecordAreAccepted) {
  ScratchDir dir;
  const std::string path = dir.file("x.orv");
  ASSERT_FALSE(write_archive(path, {Item{"a", {1, 2, 3}}}, {CompressionMethod::Store, 0, 1, nullptr}));
  Bytes b = read_file(path);
  // Taken as a record, 0x42 would be an unknown type, so success shows that parsing stops at the
  // end record.
  b.insert(b.end(), 5000, 0x42);
  write_file(path, b);
  auto back = read_archive(path, nullptr);
  EXPECT_TRUE(std::holds_alternative<std::vector<Item>>(back)) << describe(back);
}

TEST(ArchiveReader, ConcatenatedZstdFramesAreOneStream) {
  // Two archives' Zstandard frames back to back after one header: the stream
  // reads on across the frame boundary.
  ScratchDir dir;
  const std::string path = dir.file("two.orv");
  ASSERT_FALSE(write_archive(dir.file("a.orv"), {}, {CompressionMethod::Zstd, 3, 1, nullptr}));
  Bytes one = read_file(dir.file("a.orv"));
  // The empty archive's frame holds the 9-byte end record; a second frame
  // after it holds bytes that follow the end record, which are drained.
  Bytes b = one;
  // The second header is left out, since its bytes are not part of a Zstandard frame. The range
  // comes from `one` because a vector may not insert a range of its own elements.
  b.insert(b.end(), one.begin() + ARCHIVE_HEADER_LEN, one.end());
  write_file(path, b);
  auto back = read_archive(path, nullptr);
  EXPECT_TRUE(std::holds_alternative<std::vector<Item>>(back)) << describe(back);
}

}  // namespace
}  // namespace orvex::test

namespace orvex::test {
namespace {

// Stand-ins for the block engine behind the method-2 seam: a pass-through
// "engine" that ends its stream with the end tag, and its reader.
class PassEngineWriter final : public ByteSink {
 public:
  explicit PassEngineWriter(std::unique_ptr<ByteSink> below) : below_(std::move(below)) {}
  Status write(ByteSpan data) override { return below_->write(data); }
  // finish() closes the layer below, so the tag has to be written first. It goes out even when no
  // data was written.
  Status finish() override {
    const std::uint8_t end_tag = 0;
    ORVEX_TRY(below_->write(ByteSpan(&end_tag, 1)));
    return below_->finish();
  }

 private:
  std::unique_ptr<ByteSink> below_;
};

class PassBlockReader final : public ByteSource {
 public:
  explicit PassBlockReader(std::unique_ptr<ByteSource> below) : below_(std::move(below)) {}
  // The end tag is not stripped: it would reach the record reader as one more zero byte. The test
  // below reads just the first record and does not get that far.
  Result<std::size_t> read(MutableByteSpan buf) override { return below_->read(buf); }

 private:
  std::unique_ptr<ByteSource> below_;
};

// Plain functions, since the write parameters and read options take a factory by address. Each
// result owns the layer passed in.
std::unique_ptr<ByteSink> pass_engine(std::unique_ptr<ByteSink> crypt) {
  return std::make_unique<PassEngineWriter>(std::move(crypt));
}
std::unique_ptr<ByteSource> pass_reader(std::unique_ptr<ByteSource> src) {
  return std::make_unique<PassBlockReader>(std::move(src));
}

TEST(BlockEngineSeam, MethodTwoRunsThroughTheFactories) {
  ScratchDir dir;
  const std::string path = dir.file("m2.orv");
  for (const char* pw : {static_cast<const char*>(nullptr), "pw"}) {
    ArchiveWriteParams params;
    params.archive_path = path;
    params.method = CompressionMethod::Engine;
    params.engine_writer = &pass_engine;
    Password password = Password::from_text("pw");
    if (pw) {
      params.password = &password;
      params.kdf_override = cheap_kdf();
    }
    auto begun = begin_archive_write(params);
    ASSERT_TRUE(std::holds_alternative<ArchiveWriter>(begun));
    ArchiveWriter w = std::move(std::get<ArchiveWriter>(begun));
    EXPECT_EQ(w.sink().method(), CompressionMethod::Engine);
    EXPECT_NE(dynamic_cast<PassEngineWriter*>(&w.sink().layer()), nullptr);
    const std::vector<Item> items = {Item{"a", {1, 2, 3}}};
    ASSERT_FALSE(write_items(w, items));
    ASSERT_FALSE(finish_archive_write(std::move(w)));

    // Without a reader factory the archive is refused on opening, before a record is read.
    auto refused = open_archive(read_options(path, pw));
    ASSERT_TRUE(std::holds_alternative<CommandError>(refused));
    EXPECT_EQ(std::get<CommandError>(refused).message,
              "Archive uses the block engine (method 2), which this build cannot read yet.");

    auto opened = open_archive(read_options(path, pw, &pass_reader));
    ASSERT_TRUE(std::holds_alternative<ArchiveReader>(opened));
    ArchiveReader& r = std::get<ArchiveReader>(opened);
    EXPECT_NE(dynamic_cast<PassBlockReader*>(&r.decoder()), nullptr);
    RecordResult rec = read_entry_record(r);
    ASSERT_TRUE(std::holds_alternative<EntryRecord>(rec));
    EXPECT_EQ(std::get<EntryRecord>(rec).name, "a");
  }
}

}  // namespace
}  // namespace orvex::test

namespace orvex::test {
namespace {

// A disk that fills up after `room` bytes.
class FullDiskSink final : public ByteSink {
 public:
  explicit FullDiskSink(std::size_t room) : room_(room) {}
  Status write(ByteSpan data) override {
    // A write is taken whole or refused whole, and a refusal leaves room_ as it was: with 10 bytes
    // of room, a 12-byte write fails and a later 8-byte one would pass.
    if (data.size() > room_) return os_error(28);  // ENOSPC
    room_ -= data.size();
    return {};
  }
  Status finish() override { return {}; }

 private:
  std::size_t room_;
};

struct FullDiskCase {
  const char* what;
  bool zstd;
  bool encrypted;
  std::size_t room;
};

TEST(WriterChain, FullDiskReportsWriteError) {
  // 65556 is 65536 plaintext bytes plus the 20 that a chunk adds. The 300000 bytes make four full
  // chunks (262144) and a rest of 37856, so stored data with room for 4 * 65556 fails on the last,
  // partial chunk. With 70000 the first chunk fits and 4444 bytes remain, too few for the second.
  const FullDiskCase cases[] = {
      {"store", false, false, 1000},
      {"store, encrypted", false, true, 70000},
      {"store, encrypted, room for the full chunks only", false, true, 4 * 65556},
      {"zstd", true, false, 10},
      {"zstd, encrypted, room for one chunk", true, true, 65556},
      {"zstd, encrypted, room for all but the frame end", true, true, 4 * 65556 + 10},
  };
  Key key;
  KdfParams kdf;
  std::array<std::uint8_t, HEADER_AD_LEN> header{};
  Bytes data(300000);  // incompressible, so every layer passes on about as much as it takes
  std::uint32_t x = 1;
  for (auto& b : data) {
    x = x * 1664525u + 1013904223u;
    // Takes the top byte, as the low bits of such a generator repeat after short periods. The
    // fixed seed gives the same data on each run.
    b = std::uint8_t(x >> 24);
  }
  for (const auto& c : cases) {
    // A null key gives the unencrypted chain through the same call. Each layer takes over the one
    // below, so the chain is built from the disk upwards, and anew for each case.
    std::unique_ptr<ByteSink> crypt =
        new_crypt_sink(std::make_unique<FullDiskSink>(c.room), c.encrypted ? &key : nullptr, &kdf, header);
    std::unique_ptr<ByteSink> top;
    if (c.zstd) {
      auto z = ZstdSink::create(std::move(crypt), 1);
      ASSERT_TRUE(z);
      top = std::move(*z);
    } else {
      top = std::move(crypt);
    }
    CompressSink sink(c.zstd ? CompressionMethod::Zstd : CompressionMethod::Store, std::move(top));
    // The full disk is met while writing or, for what the layers still hold, while finishing.
    Status st = sink.write(data);
    // Kept before finish() overwrites st: it decides which context the error message gets.
    const bool in_write = !st;
    if (st) st = sink.finish();
    ASSERT_FALSE(st) << c.what;
    const CommandError e = to_command_error(st.error(), in_write ? "Write error" : "Cannot finish archive");
    EXPECT_EQ(e.error_class, ErrorClass::Fatal) << c.what;
    EXPECT_TRUE(e.message.ends_with(": No space left on device (os error 28)")) << c.what << ": " << e.message;
  }
}

}  // namespace
}  // namespace orvex::test

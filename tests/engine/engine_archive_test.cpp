// Method-2 archives through the archive API: the planner's plan written with
// the engine writer, read back with the block reader, and rewritten with the
// block mirror as the delete command does.
#include <gtest/gtest.h>

#include "archive/archive.h"
#include "engine/engine_archive.h"
#include "engine/planner.h"
#include "platform/files.h"
#include "test_support.h"
#include "util/crc32.h"

namespace orvex {
namespace {

using test::Bytes;

// Returns nine entries: the folder at index 0, four licences, a library, and the noise, words and
// empty files. Other tests pick entries by these indices, so the order matters. Some source paths
// lie in dir, which must outlive the list.
std::vector<ScanEntry> mixed_folder(test::TempDir& dir) {
  std::vector<ScanEntry> entries;
  auto add = [&](const std::string& path, const std::string& name) {
    // The fixed time and modes keep the archives of two runs comparable byte for byte.
    entries.push_back({path, name, 1700000000, test::read_file(path).size(), 0644, false});
  };
  entries.push_back({dir.path(), "mixed", 1700000000, 0, 0755, true});
  for (const char* n : {"GPL-3", "Apache-2.0", "BSD", "Artistic"}) {
    add(std::string("/usr/share/common-licenses/") + n, std::string("mixed/licenses/") + n);
  }
  add("/usr/lib/x86_64-linux-gnu/libz.so.1", "mixed/lib/libz.so.1");
  add(dir.write("noise.bin", test::random_bytes(300000, 3)), "mixed/noise.bin");
  add(dir.write("words.txt", test::text_bytes(300000, 4)), "mixed/words.txt");
  add(dir.write("empty.txt", Bytes{}), "mixed/empty.txt");
  return entries;
}

// Writes the entries in plan order; the optional zstd_first puts a Zstandard
// block in front of the plan's first block (for the mirror test).
void write_archive(const std::string& path, const std::vector<ScanEntry>& entries,
                   const std::vector<PlanStep>& plan, std::uint64_t threads, const Password* password = nullptr) {
  ArchiveWriteParams params;
  params.archive_path = path;
  params.method = CompressionMethod::Engine;
  params.engine_writer = new_engine_writer;
  params.password = password;
  if (password) params.kdf_override = KdfParams{8, 1, 1, {}, {}};
  auto begun = begin_archive_write(params);
  // Alternative 0 holds the writer and alternative 1 the error.
  ASSERT_EQ(begun.index(), 0u) << std::get<1>(begun).message;
  ArchiveWriter w = std::move(std::get<0>(begun));
  EngineWriter* engine = engine_writer_of(w.sink());
  ASSERT_NE(engine, nullptr);
  // Nothing can be written before the first block.
  EXPECT_EQ(write_entry_record(w.sink(), EntryType::Folder, "x", 0, 0755, std::nullopt).error().message,
            "no block started");
  for (const auto& step : plan) {
    const ScanEntry& e = entries[step.index];
    // The block has to be started before the entry's record is written, because the record itself
    // goes into the compressed block. A step without a block continues the current one.
    if (step.block) {
      ASSERT_TRUE(engine->start_block(*step.block, threads));
    }
    // A folder is its record alone, with no size, data or checksum; the reader skips the same
    // parts.
    if (e.is_dir) {
      ASSERT_TRUE(write_entry_record(w.sink(), EntryType::Folder, e.stored_name, e.mtime, e.mode, std::nullopt));
      continue;
    }
    Bytes data = test::read_file(e.source_path);
    ASSERT_TRUE(write_entry_record(w.sink(), EntryType::File, e.stored_name, e.mtime, e.mode, data.size()));
    ASSERT_TRUE(w.sink().write(data));
    ASSERT_TRUE(write_entry_crc(w.sink(), crc32_update(0, data)));
  }
  // The end record carries the number of entries, which read_archive() compares with what it has
  // read.
  ASSERT_TRUE(write_end_record(w.sink(), plan.size()));
  auto done = finish_archive_write(std::move(w));
  ASSERT_FALSE(done.has_value()) << done->message;
}

// One entry as read back, with the block it was found in: spec and block are the block reader's
// state just after the entry's record was read.
struct ReadEntry {
  std::string name;
  Bytes data;
  bool is_dir = false;
  std::optional<EngineSpec> spec;
  std::uint32_t block = 0;
};

// Reads a whole archive in order and checks the entry checksums, the final count and the archive
// end on the way. Problems are recorded as test failures, and the entries read so far are
// returned, so callers should compare the size before they index the result.
std::vector<ReadEntry> read_archive(const std::string& path, const std::string& password = "") {
  ArchiveOpenParams opt;
  opt.path = path;
  if (!password.empty()) opt.password = known_password(password);
  opt.block_reader = new_block_reader;
  auto opened = open_archive(opt);
  EXPECT_EQ(opened.index(), 0u);
  // EXPECT_EQ does not leave the function, so this return keeps std::get from throwing on a failed
  // open.
  if (opened.index() != 0) return {};
  ArchiveReader r = std::move(std::get<0>(opened));
  BlockReader* blocks = block_reader_of(r);
  EXPECT_NE(blocks, nullptr);
  std::vector<ReadEntry> out;
  for (;;) {
    auto rec = read_entry_record(r);
    if (auto* err = std::get_if<CommandError>(&rec)) {
      ADD_FAILURE() << err->message;
      return out;
    }
    if (std::holds_alternative<EndRecord>(rec)) {
      EXPECT_EQ(std::get<EndRecord>(rec).count, out.size());
      break;
    }
    const auto& e = std::get<EntryRecord>(rec);
    // The block state is taken before the data is read, so it describes the block that holds the
    // record.
    ReadEntry re{e.name, {}, e.is_dir, blocks->spec(), blocks->block_count()};
    if (!e.is_dir) {
      re.data.resize(e.size);
      EXPECT_TRUE(archive_read_exact(r, re.data));
      std::uint8_t crc[4];
      EXPECT_TRUE(archive_read_exact(r, crc));
      // The checksum follows the data with its lowest byte first: bytes 78 56 34 12 give
      // 0x12345678. The top byte is widened before the shift so that it cannot reach the sign bit
      // of an int.
      EXPECT_EQ(std::uint32_t(crc[0] | crc[1] << 8 | crc[2] << 16 | std::uint32_t(crc[3]) << 24), crc32_update(0, re.data));
    }
    out.push_back(std::move(re));
  }
  EXPECT_FALSE(verify_archive_end(r).has_value());
  close_archive(std::move(r));
  return out;
}

// The planner's text blocks need the PPMd codec.
bool ppmd_built() { return trial_compress(Bytes{1, 2, 3}, EngineSpec::ppmd(8, 1 << 20)).has_value(); }

// Without the codec, text blocks become LZMA2 so the rest is still exercised.
std::vector<PlanStep> usable(std::vector<PlanStep> plan) {
  if (ppmd_built()) return plan;
  for (auto& s : plan) {
    if (s.block && s.block->kind == EngineKind::Ppmd) s.block = EngineSpec::lzma2(1 << 20, 4, 0, 0);
  }
  return plan;
}

// The number of threads may affect the speed but not the output, so the archives made with 1 and 8
// threads must be equal byte for byte. Each one is also read back and compared with the plan it
// was written from.
TEST(EngineArchive, MixedFolderRoundTripIsThreadIndependent) {
  test::TempDir dir;
  auto entries = mixed_folder(dir);
  std::vector<Bytes> archives;
  for (std::uint64_t threads : {1, 8}) {
    auto planned = plan_blocks(entries, {}, true, threads);
    ASSERT_EQ(planned.index(), 0u);
    std::variant<std::vector<PlanStep>> plan = usable(std::get<0>(planned));
    std::string path = dir.path() + "/t" + std::to_string(threads) + ".orv";
    write_archive(path, entries, std::get<0>(plan), threads);
    archives.push_back(test::read_file(path));
    auto back = read_archive(path);
    (void)platform::remove_file(path);
    ASSERT_EQ(back.size(), entries.size());
    std::uint32_t blocks_seen = 0;
    for (std::size_t i = 0; i < back.size(); ++i) {
      // The archive is in plan order, not in folder order, so the source of entry i is found
      // through the step's index.
      const auto& step = std::get<0>(plan)[i];
      const ScanEntry& e = entries[step.index];
      EXPECT_EQ(back[i].name, e.stored_name);
      EXPECT_EQ(back[i].is_dir, e.is_dir);
      if (!e.is_dir) {
        EXPECT_EQ(back[i].data, test::read_file(e.source_path)) << e.stored_name;
      }
      // The expected block number goes up only at a step that starts a block, and the entries
      // after it share that number. This catches a block started too early, too late or not at
      // all.
      if (step.block) {
        ++blocks_seen;
        EXPECT_EQ(back[i].spec, step.block);
      }
      EXPECT_EQ(back[i].block, blocks_seen);
    }
    EXPECT_EQ(blocks_seen, 2u);
  }
  EXPECT_EQ(archives[0], archives[1]);
  // The archive ends with the end tag right after the last zero frame.
  const Bytes& a = archives[0];
  ASSERT_GT(a.size(), 17u);
  // Four of these zero bytes are the length of the closing frame and the fifth is the end tag.
  EXPECT_EQ(Bytes(a.end() - 5, a.end()), (Bytes{0, 0, 0, 0, 0}));
  EXPECT_EQ(a[10], 2);  // method byte
}

TEST(EngineArchive, EncryptedRoundTrip) {
  test::TempDir dir;
  auto entries = mixed_folder(dir);
  // Keeps the folder and the first three licence files.
  entries.resize(4);
  auto planned = plan_blocks(entries, {}, false, 2);
  ASSERT_EQ(planned.index(), 0u);
  std::variant<std::vector<PlanStep>> plan = usable(std::get<0>(planned));
  std::string path = dir.path() + "/enc.orv";
  Password pw = Password::from_text("secret words");
  write_archive(path, entries, std::get<0>(plan), 2, &pw);
  auto back = read_archive(path, "secret words");
  (void)platform::remove_file(path);
  // The contents are covered by the checksum tests in read_archive(), so only the count is left to
  // compare.
  ASSERT_EQ(back.size(), entries.size());
}

TEST(EngineArchive, MirrorKeepsTheBlockLayout) {
  test::TempDir dir;
  auto entries = mixed_folder(dir);
  // A plan with a Zstandard, an LZMA2 and another LZMA2 block.
  std::vector<PlanStep> plan;
  for (std::size_t i = 0; i < entries.size(); ++i) plan.push_back({i, std::nullopt});
  // Blocks start at entries 0, 3 and 6, so each of the three holds three entries. The last two use
  // the same engine with different parameters, so the mirror cannot merge them by engine kind
  // alone.
  plan[0].block = EngineSpec::zstd(5);
  plan[3].block = EngineSpec::lzma2(2 << 20, 4, 0, 0);
  plan[6].block = EngineSpec::lzma2(1 << 20, 3, 0, 2);
  std::string old_path = dir.path() + "/old.orv";
  write_archive(old_path, entries, plan, 1);

  // Rewrite, dropping entries 1, 3 and 4 (so the second block loses its first entry).
  ArchiveOpenParams opt;
  opt.path = old_path;
  opt.block_reader = new_block_reader;
  auto opened = open_archive(opt);
  ASSERT_EQ(opened.index(), 0u);
  ArchiveReader r = std::move(std::get<0>(opened));
  ArchiveWriteParams params;
  params.archive_path = dir.path() + "/new.orv";
  params.method = CompressionMethod::Engine;
  params.engine_writer = new_engine_writer;
  auto begun = begin_archive_write(params);
  ASSERT_EQ(begun.index(), 0u);
  ArchiveWriter w = std::move(std::get<0>(begun));
  BlockMirror mirror;
  std::uint64_t kept = 0, index = 0;
  for (;; ++index) {
    auto rec = read_entry_record(r);
    // Alternative 2 is the error; the loop goes on only with an entry or the end record.
    ASSERT_EQ(rec.index() == 2, false);
    if (std::holds_alternative<EndRecord>(rec)) break;
    const auto& e = std::get<EntryRecord>(rec);
    Bytes data(e.size);
    std::uint8_t crc[4] = {};
    if (!e.is_dir) {
      ASSERT_TRUE(archive_read_exact(r, data));
      ASSERT_TRUE(archive_read_exact(r, crc));
    }
    // A dropped entry is skipped only after its data and checksum have been read, because the next
    // record starts right behind them in the stream.
    if (index == 1 || index == 3 || index == 4) continue;
    // Called when the entry has been read but nothing of it written. The reader then stands in the
    // entry's block, which lets the mirror start a matching block in the output before the record
    // goes in. Entry 5 is the first one kept from the second block, so that block has to start
    // there.
    ASSERT_TRUE(mirror.before_kept_entry(*block_reader_of(r), *engine_writer_of(w.sink()), 4));
    if (e.is_dir) {
      ASSERT_TRUE(write_entry_record(w.sink(), EntryType::Folder, e.name, e.mtime, e.mode, std::nullopt));
    } else {
      ASSERT_TRUE(write_entry_record(w.sink(), EntryType::File, e.name, e.mtime, e.mode, e.size));
      ASSERT_TRUE(w.sink().write(data));
      // The stored checksum bytes are copied as they are and not computed again.
      ASSERT_TRUE(w.sink().write(ByteSpan(crc, 4)));
    }
    ++kept;
  }
  ASSERT_FALSE(verify_archive_end(r).has_value());
  close_archive(std::move(r));
  // This comes before the end record, which needs a started block like any other record. It
  // matters when no entry was kept.
  ASSERT_TRUE(mirror.before_end(*engine_writer_of(w.sink())));
  ASSERT_TRUE(write_end_record(w.sink(), kept));
  ASSERT_FALSE(finish_archive_write(std::move(w)).has_value());

  auto back = read_archive(params.archive_path);
  ASSERT_EQ(back.size(), kept);
  std::vector<std::optional<EngineSpec>> specs;
  for (const auto& b : back) specs.push_back(b.spec);
  const auto z = EngineSpec::zstd(19), l1 = EngineSpec::lzma2(2 << 20, 4, 0, 0), l2 = EngineSpec::lzma2(1 << 20, 3, 0, 2);
  // Entries 0 and 2 stay in the first block, 5 in the second, and 6, 7 and 8 in the third. The
  // first was written with level 5 but reads back as 19, because the level is not stored.
  EXPECT_EQ(specs, (std::vector<std::optional<EngineSpec>>{z, z, l1, l2, l2, l2}));
  EXPECT_EQ(back[2].name, entries[5].stored_name);
  (void)platform::remove_file(old_path);
  (void)platform::remove_file(params.archive_path);
}

// With no entry kept, before_kept_entry() never runs and no block has been started. before_end()
// then has to start the default block, so that the end record has somewhere to go.
TEST(EngineArchive, EmptyRewriteHoldsTheDefaultBlock) {
  test::TempDir dir;
  ArchiveWriteParams params;
  params.archive_path = dir.path() + "/empty.orv";
  params.method = CompressionMethod::Engine;
  params.engine_writer = new_engine_writer;
  auto begun = begin_archive_write(params);
  ASSERT_EQ(begun.index(), 0u);
  ArchiveWriter w = std::move(std::get<0>(begun));
  BlockMirror mirror;
  ASSERT_TRUE(mirror.before_end(*engine_writer_of(w.sink())));
  ASSERT_TRUE(write_end_record(w.sink(), 0));
  ASSERT_FALSE(finish_archive_write(std::move(w)).has_value());
  Bytes a = test::read_file(params.archive_path);
  // In this archive without a password the first block header begins at offset 12, and the default
  // one is eight bytes long.
  EXPECT_EQ(Bytes(a.begin() + 12, a.begin() + 20), block_header_bytes(MIRROR_DEFAULT_SPEC));
  EXPECT_TRUE(read_archive(params.archive_path).empty());
  (void)platform::remove_file(params.archive_path);
}

}  // namespace
}  // namespace orvex

/*
 * Builds entry streams record by record, wraps them in a stored, unencrypted archive and checks
 * what the record reader makes of them. The helpers yield single records that cat() joins;
 * stored_archive() puts the header in front, and the result goes to a scratch file that
 * open_archive() reads. Records are then pulled one after another until an end record or an error.
 * The last test pins the exact bytes the writers produce.
 */
#include <gtest/gtest.h>

#include "archive_test_util.h"
#include "util/bytes.h"

namespace orvex::test {
namespace {

// A stored, unencrypted archive around raw entry-stream bytes.
Bytes stored_archive(const Bytes& stream) {
  const auto h = encode_archive_header(false, CompressionMethod::Store);
  Bytes b(h.size() + stream.size());
  std::copy(h.begin(), h.end(), b.begin());
  std::copy(stream.begin(), stream.end(), b.begin() + std::ptrdiff_t(h.size()));
  return b;
}

// Runs the real record writer into memory. Pass no size for a folder, whose record has no such
// field. For a filtered file the filter part (id, method, parameter length, parameters) is not
// written here: the caller appends it, as with filter0 and filter255.
Bytes record(EntryType type, const std::string& name, std::int64_t mtime, std::uint32_t mode,
             std::optional<std::uint64_t> size) {
  Bytes out;
  VectorSink sink(out);
  EXPECT_TRUE(write_entry_record(sink, type, name, mtime, mode, size));
  return out;
}

Bytes end_record(std::uint64_t count) {
  Bytes out;
  VectorSink sink(out);
  EXPECT_TRUE(write_end_record(sink, count));
  return out;
}

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// n must not exceed b.size(): a larger n would pad with zero bytes instead of cutting.
Bytes cut_bytes(Bytes b, std::size_t n) {
  b.resize(n);
  return b;
}

// Raw bytes with a hand-set name length, to go past what writers produce.
Bytes raw_record(std::uint8_t type, std::uint16_t name_len, const Bytes& name) {
  // name_len is written as given and need not match name.size(). The mtime, mode and size fields
  // still follow, so a refused name is not mistaken for a truncated record.
  Bytes b{type};
  append_le16(b, name_len);
  b.insert(b.end(), name.begin(), name.end());
  append_le64(b, 0);
  append_le32(b, 0644);
  append_le64(b, 0);
  return b;
}

struct RecordCase {
  const char* what;
  Bytes stream;
  std::vector<std::string> names;  // records expected before the failure or the end
  std::string failure;             // empty: an end record follows them
};

TEST(EntryRecord, ReadingTable) {
  const std::string long_name(4096, 'n');
  const Bytes bad_name = {0xC3, 0x28};
  const Bytes filter0 = {7, 1, 0};
  Bytes filter255 = {7, 1, 255};
  filter255.insert(filter255.end(), 255, 0xEE);
  // The cuts land inside a field. File "x" has type, name length and name in 4 bytes, so a cut at
  // 8 leaves half the mtime. The filtered "f" takes 24 bytes plus 3 for the fixed part of its
  // filter, so 40 leaves 13 of 255 parameter bytes. A cut at 5 leaves 4 of the end record's 8
  // count bytes. Type 255 stands alone, so it must be refused before more bytes are asked for.
  const RecordCase cases[] = {
      {"name of 4096 bytes", cat({record(EntryType::Folder, long_name, 0, 0755, {}), end_record(1)}), {long_name}, ""},
      {"name length 4097", raw_record(1, 4097, Bytes(4097, 'a')), {}, "Archive is damaged (bad name length)."},
      {"empty name", cat({record(EntryType::Folder, "", 0, 0755, {}), end_record(1)}), {""}, ""},
      {"invalid UTF-8", raw_record(1, 2, bad_name), {}, "Archive is damaged (invalid file name encoding)."},
      {"overlong UTF-8", raw_record(1, 2, {0xC0, 0xAF}), {}, "Archive is damaged (invalid file name encoding)."},
      {"surrogate in UTF-8", raw_record(1, 3, {0xED, 0xA0, 0x80}), {}, "Archive is damaged (invalid file name encoding)."},
      {"record type 4", Bytes{4, 0, 0}, {}, "Archive is damaged (unknown record type)."},
      {"record type 255", Bytes{255}, {}, "Archive is damaged (unknown record type)."},
      {"folder has no size and no CRC",
       cat({record(EntryType::Folder, "a", 0, 0755, {}), record(EntryType::Folder, "a/b", 0, 0755, {}), end_record(2)}),
       {"a", "a/b"}, ""},
      {"filtered record with no parameters",
       cat({record(EntryType::FilteredFile, "f.wav", 0, 0644, 10), filter0, end_record(1)}), {"f.wav"}, ""},
      {"filtered record with 255 parameter bytes",
       cat({record(EntryType::FilteredFile, "g.bmp", 0, 0644, 10), filter255, end_record(1)}), {"g.bmp"}, ""},
      {"cut inside mtime", cut_bytes(record(EntryType::File, "x", 5, 0644, 3), 8), {},
       "Reading archive: unexpected end of archive (file truncated?)"},
      {"cut inside the filter parameters",
       cut_bytes(cat({record(EntryType::FilteredFile, "f", 0, 0644, 1), filter255}), 40), {},
       "Reading archive: unexpected end of archive (file truncated?)"},
      {"cut inside the end record", cut_bytes(end_record(0), 5), {},
       "Reading archive: unexpected end of archive (file truncated?)"},
  };
  ScratchDir dir;
  const std::string path = dir.file("records.orv");
  for (const auto& c : cases) {
    write_file(path, stored_archive(c.stream));
    auto opened = open_archive(read_options(path, nullptr));
    // Opening must succeed in the damaged cases too, as the header is intact; the error has to
    // come from read_entry_record().
    ASSERT_TRUE(std::holds_alternative<ArchiveReader>(opened)) << c.what;
    ArchiveReader& r = std::get<ArchiveReader>(opened);
    std::vector<std::string> names;
    for (;;) {
      // Reading a record does not touch the entry's data, which is why the filtered cases can
      // declare size 10 and have no body.
      RecordResult rec = read_entry_record(r);
      if (auto* e = std::get_if<CommandError>(&rec)) {
        EXPECT_EQ(e->error_class, ErrorClass::Damaged) << c.what;
        EXPECT_EQ(e->message, c.failure) << c.what;
        break;
      }
      if (auto* end = std::get_if<EndRecord>(&rec)) {
        EXPECT_EQ(c.failure, "") << c.what;
        EXPECT_EQ(end->count, c.names.size()) << c.what;
        EXPECT_FALSE(verify_archive_end(r)) << c.what;
        break;
      }
      names.push_back(std::get<EntryRecord>(rec).name);
    }
    EXPECT_EQ(names, c.names) << c.what;
  }
}

TEST(EntryRecord, FieldsRoundTrip) {
  ScratchDir dir;
  const std::string path = dir.file("fields.orv");
  Bytes filter = {3, 9, 2, 0xAB, 0xCD};
  // The second record's mtime and its size of 1ull << 40 need more than 32 bits, so a field cut to
  // 32 would show.
  write_file(path, stored_archive(cat({record(EntryType::Folder, "dir", -86400, 0755, {}),
                                       record(EntryType::FilteredFile, "dir/s.wav", 1234567890123, 0444, 1ull << 40),
                                       filter, end_record(2)})));
  auto opened = open_archive(read_options(path, nullptr));
  ArchiveReader& r = std::get<ArchiveReader>(opened);
  RecordResult a = read_entry_record(r);
  const auto& d = std::get<EntryRecord>(a);
  EXPECT_TRUE(d.is_dir);
  EXPECT_EQ(d.mtime, -86400);  // before 1970: read as signed
  EXPECT_EQ(d.mode, 0755u);
  EXPECT_EQ(d.size, 0u);
  EXPECT_FALSE(d.filter);
  RecordResult b = read_entry_record(r);
  const auto& f = std::get<EntryRecord>(b);
  EXPECT_FALSE(f.is_dir);
  EXPECT_EQ(f.mtime, 1234567890123);
  EXPECT_EQ(f.mode, 0444u);
  EXPECT_EQ(f.size, 1ull << 40);
  ASSERT_TRUE(f.filter);
  EXPECT_EQ(f.filter->filter_id, 3);
  EXPECT_EQ(f.filter->method, 9);
  EXPECT_EQ(f.filter->params, (Bytes{0xAB, 0xCD}));
  EXPECT_TRUE(std::holds_alternative<EndRecord>(read_entry_record(r)));
}

TEST(EntryRecord, WrittenLayout) {
  const Bytes rec = record(EntryType::File, "ab", 1, 0644, 5);
  // Numbers are little-endian: 1 type byte, 2 for the name length, the name, 8 for mtime, 4 for
  // mode and 8 for size, 25 in all. Mode 0644 is 0x1A4, hence A4 01 00 00.
  const Bytes expect = {1, 2, 0, 'a', 'b', 1, 0, 0, 0, 0, 0, 0, 0, 0xA4, 0x01, 0, 0, 5, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(rec, expect);
  EXPECT_EQ(record(EntryType::Folder, "d", 0, 0755, {}).size(), 1u + 2 + 1 + 8 + 4);
  EXPECT_EQ(end_record(3), (Bytes{0, 3, 0, 0, 0, 0, 0, 0, 0}));
}

}  // namespace
}  // namespace orvex::test

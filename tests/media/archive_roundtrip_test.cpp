// Filtered entries through the real archive chain: written into the archive's
// CompressSink (Zstandard, with and without encryption) and read back through
// the ArchiveReader, decoded, skipped, and damaged.
#include "archive/archive.h"
#include "crypto/secret.h"
#include "media_test_util.h"

namespace orvex::test {
namespace {

// One entry to be written. A filtered entry must hold media that detection recognises, or
// write_archive reports a test failure.
struct Stored {
  std::string name;
  Bytes file;
  bool filtered = false;
};

// Writes the items in the order the reader expects: for each one a record, a body and a CRC, then
// one end record with the count, and finally the finishing step. Returns nullopt on success and
// the error if beginning or finishing fails; failures in between are reported as test
// expectations.
std::optional<CommandError> write_archive(const std::string& path, const std::vector<Stored>& items, const char* pw) {
  ArchiveWriteParams params;
  params.archive_path = path;
  params.method = CompressionMethod::Zstd;
  params.zstd = zstd_settings_for_add(3, 2);
  // Declared outside the if because params keeps only its address, which must stay valid when the
  // write begins.
  Password password;
  if (pw) {
    password = Password::from_text(pw);
    params.password = &password;
    auto k = new_kdf_params(32, 1, 4);
    EXPECT_TRUE(k);
    params.kdf_override = *k;
  }
  auto begun = begin_archive_write(params);
  if (auto* e = std::get_if<CommandError>(&begun)) return *e;
  ArchiveWriter w = std::move(std::get<ArchiveWriter>(begun));
  for (const Stored& it : items) {
    MediaInfo info = sniff_bytes(it.file);
    // Images take one method and audio another, except that 24-bit audio is shuffled. For a file
    // that is no media the value goes unused.
    std::uint8_t method = info.kind == MediaKind::Image ? IMAGE_METHOD_MED : AUDIO_METHOD_OAC;
    if (info.kind == MediaKind::Audio && info.bits == 24) method = AUDIO_METHOD_SHUFFLE;
    const bool filtered = it.filtered && info.kind != MediaKind::None;
    // Without this check, a sample that detection stopped recognising would quietly be stored
    // plain, and the filtered path would go untested.
    EXPECT_EQ(filtered, it.filtered) << it.name;
    EXPECT_TRUE(write_entry_record(w.sink(), filtered ? EntryType::FilteredFile : EntryType::File, it.name, 0, 0644,
                                   it.file.size()).has_value());
    std::uint32_t crc = crc32_update(0, it.file);
    if (filtered) {
      SpanSource src(it.file);
      auto r = write_filtered_body(w.sink(), src, it.file.size(), info, method, 1, 2);
      EXPECT_TRUE(r.has_value());
      // The CRC covers the original file and not the filtered bytes, so the same value can follow
      // either kind of body.
      EXPECT_EQ(r->crc, crc);
    } else {
      EXPECT_TRUE(w.sink().write(it.file).has_value());
    }
    EXPECT_TRUE(write_entry_crc(w.sink(), crc).has_value());
  }
  EXPECT_TRUE(write_end_record(w.sink(), items.size()).has_value());
  return finish_archive_write(std::move(w));
}

// Reads every entry back; filtered ones are decoded (or skipped) through the media readers.
std::string read_archive(const std::string& path, const char* pw, const std::vector<Stored>& items, bool skip) {
  ArchiveOpenParams o;
  o.path = path;
  if (pw) o.password = known_password(pw);
  auto opened = open_archive(o);
  if (auto* e = std::get_if<CommandError>(&opened)) return e->message;
  ArchiveReader r = std::move(std::get<ArchiveReader>(opened));
  Bytes work(65536);
  for (std::size_t i = 0;; ++i) {
    RecordResult rec = read_entry_record(r);
    if (auto* e = std::get_if<CommandError>(&rec)) return e->message;
    if (std::holds_alternative<EndRecord>(rec)) break;
    EntryRecord& e = std::get<EntryRecord>(rec);
    if (i >= items.size() || e.name != items[i].name) return "unexpected entry " + e.name;
    // Plain entries are skipped in both modes, so their content is not compared. Skipping also
    // passes the stored CRC, as the next thing read is a new record.
    if (!e.filter || skip) {
      if (auto err = skip_entry_data(r, e, work)) return err->message;
      continue;
    }
    FilterHeader h = *e.filter;
    Bytes restored;
    VectorSink out(restored);
    auto d = decode_filtered_entry(r, h, e.size, out);
    if (!d) return "Reading media data: " + d.error().text();
    if (d->outcome == FilteredOutcome::ExtraData) return extra_data_message(e.name);
    if (d->outcome == FilteredOutcome::WrongLength) return wrong_length_message(e.name);
    // Decoding stops before the four CRC bytes, so they must be read here or the next record would
    // start in the wrong place.
    std::uint8_t crc[4];
    if (!archive_read_exact(r, crc)) return "cannot read CRC";
    if (load_le32(crc) != d->crc || restored != items[i].file) return "wrong bytes for " + e.name;
  }
  // Belongs after the end record: it checks what closes the archive once all entries are consumed.
  if (auto err = verify_archive_end(r)) return err->message;
  close_archive(std::move(r));
  return "";
}

// The text file is stored plain; the others cover 16-bit and 24-bit audio and 24-bit and 8-bit
// pictures. The 60000 samples of two bytes make the 120000 bytes of the WAV.
std::vector<Stored> sample_items() {
  std::vector<std::int16_t> s(60000);
  for (std::size_t i = 0; i < s.size(); ++i) s[i] = std::int16_t(9000 * __builtin_sin(double(i) * 0.02));
  Bytes pcm(reinterpret_cast<const std::uint8_t*>(s.data()), reinterpret_cast<const std::uint8_t*>(s.data()) + 120000);
  std::vector<Stored> items;
  items.push_back({"notes.txt", Bytes(5000, 'n'), false});
  items.push_back({"music/tone.wav", make_wav(WavSpec{}, pcm), true});
  items.push_back({"pictures/photo.bmp", make_bmp({200, 150, 24, 0, 40}), true});
  items.push_back({"music/deep.aiff", make_aiff(2, 24, signal_bytes(60000), "NONE"), true});
  items.push_back({"pictures/pal.bmp", make_bmp({300, 100, 8, 0, 40}), true});
  return items;
}

TEST(MediaInArchive, WriteReadAndSkip) {
  // Runs once without and once with a password, and reads each archive twice: decoding the
  // filtered entries, then skipping them.
  for (const char* pw : {static_cast<const char*>(nullptr), "correct horse battery"}) {
    std::string path = temp_path(pw ? "media-enc.orv" : "media.orv");
    auto items = sample_items();
    auto err = write_archive(path, items, pw);
    ASSERT_FALSE(err.has_value()) << err->message;
    EXPECT_EQ(read_archive(path, pw, items, false), "");
    EXPECT_EQ(read_archive(path, pw, items, true), "");
  }
}

TEST(MediaInArchive, TruncatedArchiveIsAnErrorNotACrash) {
  std::string path = temp_path("media-cut.orv");
  auto items = sample_items();
  ASSERT_FALSE(write_archive(path, items, nullptr).has_value());
  Bytes whole = read_file(path);
  // Each cut is made from the complete copy in memory, since the file is overwritten every time.
  // The last one removes just 40 bytes, so damage at the very end must be noticed too.
  for (std::size_t keep : {whole.size() / 3, whole.size() / 2, whole.size() - 40}) {
    write_file(path, Bytes(whole.begin(), whole.begin() + std::ptrdiff_t(keep)));
    EXPECT_NE(read_archive(path, nullptr, items, false), "") << keep;
  }
}

}  // namespace
}  // namespace orvex::test

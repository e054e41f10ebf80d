// The job operations on real archives written by the library: listing, test,
// view, delete and extract, each run as the worker runs it.
#include <cmath>

#include <fmt/format.h>

#include "orview_test_util.h"
#include "platform/process.h"

namespace orvex::orview::test {
namespace {

// A 16-bit stereo WAV of a noisy tone, made in code.
std::string wav_bytes(std::uint32_t frames) {
  // Each frame adds four bytes, two per channel, so 60000 frames give 240000 bytes of samples
  // behind a 44-byte header.
  std::string pcm;
  std::uint32_t seed = 12345;
  for (std::uint32_t i = 0; i < frames; ++i) {
    for (int ch = 0; ch < 2; ++ch) {
      // Unsigned overflow wraps by definition, so the fixed seed gives the same noise on every
      // run.
      seed = seed * 1103515245u + 12345u;
      // The top byte of the seed less 128 adds -128 to 127. With a tone of at most 9000 the sum
      // stays within 9128 either way, so the cast to 16 bits cannot overflow.
      double v = 9000.0 * std::sin(double(i) * (ch ? 0.031 : 0.047)) + double(int(seed >> 24) - 128);
      auto s = std::int16_t(v);
      pcm += char(s & 0xFF);
      pcm += char((s >> 8) & 0xFF);
    }
  }
  auto le32 = [](std::uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto le16 = [](std::uint16_t v) { return std::string{char(v), char(v >> 8)}; };
  // The RIFF size leaves out its own first 8 bytes: 44 of header less 8 is the 36 here. The byte
  // rate is 44100 frames of 4 bytes, and the block align is the same 4.
  std::string h = "RIFF" + le32(std::uint32_t(36 + pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(2) +
                  le32(44100) + le32(44100 * 4) + le16(4) + le16(16) + "data" + le32(std::uint32_t(pcm.size()));
  return h + pcm;
}

// The text may run past n, because whole words are added: the longest has 8 characters, so the
// result is at most n + 7 long.
std::string words(std::size_t n) {
  static const char* W[] = {"archive ", "browser ", "folder ", "entry ", "solid ", "stream ", "window ", "job\n"};
  std::string out;
  std::uint32_t seed = 7;
  while (out.size() < n) {
    seed = seed * 69069u + 1;
    // Bits 16 to 18 choose the word, since the lowest bits of such a generator repeat after a few
    // steps.
    out += W[(seed >> 16) % 8];
  }
  return out;
}

// The project folder that most archives here hold.
class JobsTest : public ::testing::Test {
 protected:
  // The names are picked to be confused: Docs2 starts with Docs, and docs differs from Docs by
  // case alone. This needs a file system that tells case apart.
  void SetUp() override {
    s.file("proj/Docs/a.txt", "alpha");
    s.file("proj/Docs/b/c.txt", "gamma");
    s.file("proj/Docs2/a.txt", "second");
    s.file("proj/docs/2023/a/b.txt", "deep");
    s.file("proj/notes.txt", words(120000));
    s.file("proj/media/tone.wav", wav_bytes(60000));
    // The -k option keeps notes.txt itself, so the project holds the plain text and its gzip form.
    // gzip writes beside its source, hence the move into media afterwards.
    auto gz = platform::run_process({"/usr/bin/gzip", "-k", "-9", s.path("proj/notes.txt")});
    ASSERT_TRUE(gz && gz->exit_code == 0);
    ASSERT_TRUE(platform::rename_replace(s.path("proj/notes.txt.gz"), s.path("proj/media/notes.txt.gz")));
  }
  // The folder is packed as a whole, so entry names start with "proj/". Without a password the
  // archive is not encrypted.
  std::string archive(const std::string& name, std::uint32_t method, const char* password = nullptr) {
    std::string path = s.path(name);
    add_archive_of(path, {s.path("proj")}, method, password);
    return path;
  }
  // The pointer leads into the listing that was passed in, so that listing must outlive it. Names
  // are compared exactly, and a missing one gives null.
  const ListedEntry* find(const ArchiveListing& l, const std::string& name) {
    for (const auto& e : l.entries)
      if (e.name == name) return &e;
    return nullptr;
  }

  Scratch s;
  // One record serves every job of a test. A cancel request or a warning left in it reaches the
  // next job, so tests that go on afterwards call reset() or clear the warnings first.
  JobShared shared;
};

// The outcome is taken by value so that the listing can be moved out. A failed job is recorded as
// a test failure and gives an empty listing, which lets the caller go on without a crash.
ArchiveListing listed(JobOutcome o) {
  if (auto* f = std::get_if<outcome::Failed>(&o)) ADD_FAILURE() << f->error.message;
  if (auto* l = std::get_if<outcome::Listed>(&o)) return std::move(l->listing);
  return {};
}

// The reverse of listed(): an outcome that is not a failure is itself recorded as an error.
// Assertions also stream this message, which is evaluated just when they fail.
CommandError failure(const JobOutcome& o) {
  if (auto* f = std::get_if<outcome::Failed>(&o)) return f->error;
  ADD_FAILURE() << "the job did not fail";
  return {};
}

TEST_F(JobsTest, ListingLabelsAndNotesAtBothLevels) {
  ArchiveListing m5 = listed(run_listing_job(archive("m5.orv", 2), nullptr, shared));
  EXPECT_EQ(m5.method, 2);
  EXPECT_FALSE(m5.encrypted);
  EXPECT_FALSE(m5.block_engines.empty());
  const ListedEntry* gz = find(m5, "proj/media/notes.txt.gz");
  const ListedEntry* wav = find(m5, "proj/media/tone.wav");
  ASSERT_TRUE(gz && wav);
  // rfind with position 0 is a test for a prefix, so whatever follows these words in the label is
  // left open.
  EXPECT_EQ(gz->filter_label.rfind("Deflate recompressed", 0), 0u) << gz->filter_label;
  EXPECT_FALSE(wav->filter_label.empty());
  const ListedEntry* docs = find(m5, "proj/Docs");
  ASSERT_TRUE(docs);
  EXPECT_TRUE(docs->is_folder);
  EXPECT_EQ(docs->crc, 0u);
  // With method 2 the label comes from the engines found in the blocks, so it must not be the
  // fixed name of method 1.
  EXPECT_NE(method_label(m5), "Zstandard");

  ArchiveListing m1 = listed(run_listing_job(archive("m1.orv", 1), nullptr, shared));
  EXPECT_EQ(m1.method, 1);
  // Method 1 reports no block engines and no filter labels, even for the gzip file that method 2
  // recompresses. The entries themselves must be the same in number.
  EXPECT_TRUE(m1.block_engines.empty());
  EXPECT_EQ(method_label(m1), "Zstandard");
  EXPECT_EQ(m1.entries.size(), m5.entries.size());
  ASSERT_TRUE(find(m1, "proj/media/notes.txt.gz"));
  EXPECT_EQ(find(m1, "proj/media/notes.txt.gz")->filter_label, "");
}

TEST_F(JobsTest, EncryptedListingNeedsTheRightPassword) {
  std::string enc = archive("enc.orv", 2, "s3cret");
  // A missing password and a wrong one end in the same error class, so a caller can react to both
  // by asking for a password.
  EXPECT_EQ(failure(run_listing_job(enc, nullptr, shared)).error_class, ErrorClass::WrongPassword);
  EXPECT_EQ(failure(run_listing_job(enc, password_of("wrong"), shared)).error_class, ErrorClass::WrongPassword);
  ArchiveListing l = listed(run_listing_job(enc, password_of("s3cret"), shared));
  EXPECT_TRUE(l.encrypted);
  EXPECT_TRUE(find(l, "proj/Docs2/a.txt"));
}

TEST_F(JobsTest, ListingChecksPlainFilesAndHonoursCancel) {
  // The last field set to true makes the stored checksum wrong. Listing alone already finds this
  // and stops with the name of the file.
  write_raw_archive(s.path("bad.orv"), {{"ok.txt", false, "fine"}, {"bad.txt", false, "broken", true}});
  CommandError e = failure(run_listing_job(s.path("bad.orv"), nullptr, shared));
  EXPECT_EQ(e.error_class, ErrorClass::Damaged);
  EXPECT_EQ(e.message, "CRC mismatch in 'bad.txt': the archive is damaged.");
  // The request is made before the job starts and must still count: a job does not clear the flag
  // when it begins.
  shared.progress.request_cancel();
  e = failure(run_listing_job(archive("c.orv", 1), nullptr, shared));
  EXPECT_EQ(e.message, "Cancelled.");
}

TEST_F(JobsTest, TestFindsCrcFailuresAndTampering) {
  EXPECT_TRUE(std::holds_alternative<outcome::Tested>(run_test_job(archive("m5.orv", 2), nullptr, shared)));
  // Unlike listing, the test job goes on after the first bad file and reports a count. The folder
  // and the good file c.txt do not add to it, which leaves 2.
  write_raw_archive(s.path("two.orv"),
                    {{"a.txt", false, "one", true}, {"d", true, ""}, {"b.txt", false, "two", true}, {"c.txt", false, "3"}});
  CommandError e = failure(run_test_job(s.path("two.orv"), nullptr, shared));
  EXPECT_EQ(e.error_class, ErrorClass::Damaged);
  EXPECT_EQ(e.message, "2 file(s) failed the CRC check.");

  std::string enc = archive("enc.orv", 1, "pw");
  EXPECT_TRUE(std::holds_alternative<outcome::Tested>(run_test_job(enc, password_of("pw"), shared)));
  // One bit is flipped in the middle of the encrypted file. Even with the right password the
  // result is WrongPassword and not Damaged, so that class also covers altered data.
  auto bytes = platform::read_file_contents(enc, 1 << 26);
  ASSERT_TRUE(bytes);
  (*bytes)[bytes->size() / 2] ^= 0x40;
  ASSERT_TRUE(platform::replace_file_contents(enc, *bytes));
  EXPECT_EQ(failure(run_test_job(enc, password_of("pw"), shared)).error_class, ErrorClass::WrongPassword);

  // This comes last because the flag stays set and would end any further job of the test. The
  // archive m5.orv is the one made at the top.
  shared.progress.request_cancel();
  EXPECT_EQ(failure(run_test_job(s.path("m5.orv"), nullptr, shared)).message, "Cancelled.");
}

TEST_F(JobsTest, ViewKeepsAtMostSixteenMebibytes) {
  // The size is exactly 16 * 1024 * 1024, the most that the viewer keeps.
  std::string exact(16777216, 'q');
  // A changing letter at each 4096-byte step makes a lost or swapped block show up: offset 4096
  // holds 'b', and the letters start again after 26 steps. A plain run of 'q' would hide such a
  // mistake.
  for (std::size_t i = 0; i < exact.size(); i += 4096) exact[i] = char('a' + (i / 4096) % 26);
  s.file("big/exact.bin", exact);
  // One byte over the limit is enough to set the truncated flag, while the kept size stays at
  // 16777216.
  s.file("big/over.bin", exact + "!");
  std::string path = s.path("big.orv");
  add_archive_of(path, {s.path("big")}, 1);
  auto view = [&](const std::string& name) {
    // The 7 is a deliberately false size. It must come back unchanged as total_size, which shows
    // that the job passes on the caller's figure and does not measure the entry.
    JobOutcome o = run_view_job({path, name, nullptr, 7, std::nullopt}, shared);
    if (auto* f = std::get_if<outcome::Failed>(&o)) ADD_FAILURE() << f->error.message;
    // The check before std::get keeps a failed job from throwing here; the caller gets empty data
    // instead.
    return std::get_if<outcome::ViewData>(&o) ? std::move(std::get<outcome::ViewData>(o)) : outcome::ViewData{};
  };
  outcome::ViewData a = view("big/exact.bin");
  EXPECT_FALSE(a.truncated);
  EXPECT_EQ(a.bytes.size(), 16777216u);
  EXPECT_EQ(a.total_size, 7u);
  EXPECT_TRUE(std::equal(a.bytes.begin(), a.bytes.end(), exact.begin()));
  outcome::ViewData b = view("big/over.bin");
  EXPECT_TRUE(b.truncated);
  EXPECT_EQ(b.bytes.size(), 16777216u);
  EXPECT_EQ(b.entry_name, "big/over.bin");
  // The lookup is exact in case, so the same name with EXACT in capitals matches nothing.
  CommandError e = failure(run_view_job({path, "big/EXACT.bin", nullptr, 0, std::nullopt}, shared));
  EXPECT_EQ(e.error_class, ErrorClass::NothingMatched);
  EXPECT_EQ(e.message, "'big/EXACT.bin' is not in the archive.");
}

TEST_F(JobsTest, ViewDecodesFilteredAndRecompressedEntries) {
  // Both entries were changed before compression, by a filter or by unpacking the gzip stream. The
  // viewer has to undo this and return the original file byte for byte, here through encryption as
  // well.
  std::string path = archive("m5.orv", 2, "pw");
  for (const char* name : {"proj/media/tone.wav", "proj/media/notes.txt.gz"}) {
    JobOutcome o = run_view_job({path, name, password_of("pw"), 0, std::nullopt}, shared);
    ASSERT_TRUE(std::holds_alternative<outcome::ViewData>(o)) << failure(o).message;
    auto& data = std::get<outcome::ViewData>(o);
    std::string original = read_text(s.path(name));
    EXPECT_EQ(std::string(data.bytes.begin(), data.bytes.end()), original) << name;
  }
}

TEST_F(JobsTest, DeleteChoosesFoldersByExactName) {
  std::string path = archive("m5.orv", 2);
  DeleteJobRequest r;
  // Naming the folder is enough; what lies below it is deleted with it.
  r.names.names = {"proj/Docs"};
  r.archive = path;
  JobOutcome o = run_delete_job(std::move(r), shared);
  ASSERT_TRUE(std::holds_alternative<outcome::Deleted>(o)) << failure(o).message;
  auto& d = std::get<outcome::Deleted>(o);
  EXPECT_EQ(d.count, 4u);  // the folder, its file, its subfolder and the file there
  EXPECT_FALSE(find(d.listing, "proj/Docs/a.txt"));
  EXPECT_FALSE(find(d.listing, "proj/Docs/b/c.txt"));
  // A plain prefix test would also take Docs2, and a comparison without case would take docs. Both
  // must survive.
  EXPECT_TRUE(find(d.listing, "proj/Docs2/a.txt"));
  EXPECT_TRUE(find(d.listing, "proj/docs/2023/a/b.txt"));
  // The listing in the outcome could be right while the file is broken, so the rewritten archive
  // is tested from disk too.
  EXPECT_TRUE(std::holds_alternative<outcome::Tested>(run_test_job(path, nullptr, shared)));
}

TEST_F(JobsTest, DeleteOfNothingAndCancelLeaveTheArchive) {
  std::string path = archive("enc.orv", 1, "pw");
  auto before = platform::read_file_contents(path, 1 << 26);
  // Each job takes over its request, so a new one is built for every call.
  auto request = [&](std::string name) {
    DeleteJobRequest r;
    r.names.names = {std::move(name)};
    r.archive = path;
    r.password = password_of("pw");
    return r;
  };
  // The folder is called Docs2, so the lower-case name matches nothing and the job fails without a
  // rewrite.
  CommandError e = failure(run_delete_job(request("proj/docs2"), shared));
  EXPECT_EQ(e.error_class, ErrorClass::NothingMatched);
  EXPECT_EQ(e.message, "No entries in the archive match the given names; nothing was deleted.");
  // This name does match, so the cancel alone must stop the deletion. The archive keeps its bytes,
  // and no name with ".tmp" may be left in its folder.
  shared.progress.request_cancel();
  EXPECT_EQ(failure(run_delete_job(request("proj/Docs2"), shared)).message, "Cancelled.");
  EXPECT_EQ(platform::read_file_contents(path, 1 << 26).value(), before.value());
  auto left = platform::list_dir(s.path(""));
  ASSERT_TRUE(left);
  for (const auto& entry : *left) EXPECT_EQ(entry.name.find(".tmp"), std::string::npos) << entry.name;

  // Without the reset the next job would end with "Cancelled." as well.
  shared.progress.reset();
  JobOutcome o = run_delete_job(request("proj/Docs2"), shared);
  ASSERT_TRUE(std::holds_alternative<outcome::Deleted>(o)) << failure(o).message;
  // Still encrypted with the same password.
  EXPECT_EQ(failure(run_listing_job(path, nullptr, shared)).error_class, ErrorClass::WrongPassword);
  EXPECT_TRUE(listed(run_listing_job(path, password_of("pw"), shared)).encrypted);
}

// The names choose the entries, and the prefix is the part cut from them before they are placed
// under dest. Existing files are kept by default, since the mode is Rename.
ExtractJobRequest extract_request(const std::string& archive, const std::string& dest,
                                  std::unordered_set<std::string> names, std::string prefix = {},
                                  OverwriteMode mode = OverwriteMode::Rename) {
  ExtractJobRequest r;
  r.archive = archive;
  r.destination = dest;
  r.overwrite = mode;
  r.names.names = std::move(names);
  r.names.prefix = std::move(prefix);
  r.target = dest;
  r.file_count = 1;
  return r;
}

// Skipped or refused entries do not fail the job: the outcome is still Extracted and they are told
// as warnings. A real failure is recorded and gives an empty list.
std::vector<std::string> warnings_of(const JobOutcome& o) {
  if (auto* x = std::get_if<outcome::Extracted>(&o)) return x->warnings;
  ADD_FAILURE() << failure(o).message;
  return {};
}

TEST_F(JobsTest, ExtractCutsThePrefixAndHandlesExistingFiles) {
  std::string path = archive("m5.orv", 2);
  std::string dest = s.path("out");
  // With "proj/docs/2023/" cut, the entry proj/docs/2023/a/b.txt lands at out/a/b.txt.
  auto w = warnings_of(run_extract_job(
      extract_request(path, dest, {"proj/docs/2023/a", "proj/docs/2023/a/b.txt"}, "proj/docs/2023/"), shared));
  EXPECT_TRUE(w.empty());
  EXPECT_EQ(read_text(dest + "/a/b.txt"), "deep");

  auto once = [&](OverwriteMode mode) {
    // The record is shared between runs, so old warnings are cleared to keep the exact comparisons
    // below about one run.
    shared.warnings.clear();
    return warnings_of(run_extract_job(extract_request(path, dest, {"proj/Docs/a.txt"}, "proj/Docs/", mode), shared));
  };
  // The first run finds the name free and writes a.txt; the second finds it taken and writes "a
  // (1).txt". Neither gives a warning.
  EXPECT_TRUE(once(OverwriteMode::Rename).empty());
  EXPECT_TRUE(once(OverwriteMode::Rename).empty());
  EXPECT_EQ(read_text(dest + "/a.txt"), "alpha");
  EXPECT_EQ(read_text(dest + "/a (1).txt"), "alpha");
  // Different content tells a kept file from a replaced one: "mine" must survive Skip and give way
  // to Overwrite. The warning gives the name in the archive, not the path on disk.
  s.file("out/a.txt", "mine");
  EXPECT_EQ(once(OverwriteMode::Skip), (std::vector<std::string>{"'proj/Docs/a.txt': already exists (skipped)"}));
  EXPECT_EQ(read_text(dest + "/a.txt"), "mine");
  EXPECT_TRUE(once(OverwriteMode::Overwrite).empty());
  EXPECT_EQ(read_text(dest + "/a.txt"), "alpha");
  // A folder now stands where the file should go. Overwrite replaces files but not folders, so the
  // entry is refused with a warning.
  ASSERT_TRUE(platform::remove_file(dest + "/a.txt"));
  s.tree().dir("out/a.txt");
  auto blocked = once(OverwriteMode::Overwrite);
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_NE(blocked[0].find("a folder with that name exists"), std::string::npos) << blocked[0];

  // Names that the archive does not hold are never a silent success.
  EXPECT_EQ(warnings_of(run_extract_job(extract_request(path, dest, {"proj/nope.txt"}), shared)),
            (std::vector<std::string>{"1 chosen entry is not in the archive."}));
}

TEST_F(JobsTest, ExtractNeverWritesOutsideTheDestination) {
  s.file("outside/victim.txt", "must stay");
  s.tree().dir("dest");
  // Both links lead out of the destination, one to a folder and one to a file. A write that
  // followed either would change something in outside.
  s.tree().link(s.path("outside"), "dest/link");
  s.tree().link(s.path("outside/victim.txt"), "dest/planted.txt");
  // Each entry tries another way out: a parent step, an absolute path, backslashes, a linked
  // folder and a linked file. The last is harmless and shows that the job goes on after refusals.
  write_raw_archive(s.path("hostile.orv"), {{"../orview-escape", false, "up"},
                                            {"/etc/x", false, "absolute"},
                                            {"a\\..\\..\\x", false, "backslashes"},
                                            {"link/through.txt", false, "via link"},
                                            {"planted.txt", false, "over a link"},
                                            {"ok.txt", false, "fine"}});
  std::unordered_set<std::string> all = {"../orview-escape", "/etc/x", "a\\..\\..\\x", "link/through.txt", "planted.txt", "ok.txt"};
  JobOutcome o = run_extract_job(extract_request(s.path("hostile.orv"), s.path("dest"), all), shared);
  auto w = warnings_of(o);
  // At least three warnings are asked for, since the exact handling of the two links is left open.
  // What counts is that outside stays as it was.
  EXPECT_GE(w.size(), 3u);
  EXPECT_EQ(read_text(s.path("dest/ok.txt")), "fine");
  EXPECT_EQ(read_text(s.path("outside/victim.txt")), "must stay");
  EXPECT_FALSE(platform::path_exists(s.path("outside/through.txt")));
  EXPECT_FALSE(platform::path_exists(s.path("x")));
  EXPECT_FALSE(platform::path_exists(s.path("../orview-escape")));
  // For a path that does not exist the call still succeeds and reports the type None, so both
  // parts are checked.
  auto etc = platform::lstat_path("/etc/x");
  EXPECT_TRUE(etc && etc->type == platform::FileType::None);
  // The warnings are joined so that the checks do not depend on their order.
  std::string joined;
  for (auto& t : w) joined += t + "\n";
  EXPECT_NE(joined.find("Skipping unsafe entry '../orview-escape'"), std::string::npos) << joined;
  EXPECT_NE(joined.find("a\\..\\..\\x"), std::string::npos) << joined;
}

TEST_F(JobsTest, ExtractOfADamagedFileKeepsNothing) {
  write_raw_archive(s.path("bad.orv"), {{"bad.txt", false, "broken", true}});
  // A checksum error is no mere warning: the job fails, and no file is left under the final name.
  CommandError e = failure(run_extract_job(extract_request(s.path("bad.orv"), s.path("o"), {"bad.txt"}), shared));
  EXPECT_EQ(e.error_class, ErrorClass::Damaged);
  EXPECT_FALSE(platform::path_exists(s.path("o/bad.txt")));
}

}  // namespace
}  // namespace orvex::orview::test

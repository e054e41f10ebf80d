// Damaged and hostile archives under the reading commands, the overwrite modes
// of extraction, and the rewrite of filtered entries by delete. Hostile
// archives are built here with the archive library; the commands run through
// the built orvex.
#include <sys/stat.h>

#include <fmt/format.h>

#include "archive/archive.h"
#include "cmd_support.h"
#include "hand_archive.h"
#include "util/crc32.h"
#include "../windows_skip.h"

namespace orvex::test {
namespace {

// Runs orvex on archives that are built here entry by entry, some of them then damaged, and checks
// three things after a run: the exit code, the messages, and what is left on disk. In these tests
// 0 means done, 1 means entries were skipped with a warning, 3 means damage, and 11 means an
// encrypted archive that cannot be authenticated. DamageTest derives its broken archives from one
// good copy held in memory, while OverwriteTest rebuilds the out folder between modes. Inside a
// test the order counts, because a later command often reads the archive that an earlier one
// rewrote.
class HostileTest : public ScratchTest {};

TEST_F(HostileTest, NamesNeverLeadOutsideTheDestination) {
  ORVEX_SKIP_ON_WINDOWS("symbolic links: mingw's std::filesystem cannot make them, and Windows needs a privilege for them");
  fs::create_directories("outside");
  fs::create_directories("dest");
  // Both links exist before the extraction and point out of dest. This one lies on the way to
  // link/through.txt, and planted.txt below lies exactly where an entry of that name would be
  // written, so following either would change the outside folder.
  fs::create_directory_symlink(fs::absolute("outside"), "dest/link");
  write_file("outside/victim.txt", "must stay");
  fs::create_symlink(fs::absolute("outside/victim.txt"), "dest/planted.txt");
  // Builds a name of exactly 4096 bytes whose parts are short enough for a file system. The loop
  // adds 201 bytes at a time until it reaches 4020 (20 rounds), then 76 times 'z' fills the rest.
  // With dest/ in front, the path is longer than Linux accepts, so the refusal comes from the
  // system and not from a check of the name.
  std::string long_name;
  while (long_name.size() < 4096 - 201) long_name += std::string(200, 'n') + "/";
  long_name += std::string(4096 - long_name.size(), 'z');
  ASSERT_EQ(long_name.size(), 4096u);
  build_archive("hostile.orv", {
                                   {"../evil.txt", false, "up"},
                                   {"a/../../evil2.txt", false, "up2"},
                                   {"/abs/inside.txt", false, "absolute names stay inside"},
                                   {"x/con.txt", false, "device"},
                                   {"ctl\x1b[2Jname.txt", false, "escape"},
                                   {"link/through.txt", false, "via link"},
                                   {"planted.txt", false, "over a link"},
                                   {long_name, false, "long"},
                                   {"ok.txt", false, "fine"},
                               });
  // With -y the existing planted.txt would be replaced if it were a plain file, so its warning can
  // come only from its being a link.
  Outcome x = orvex({"x", "-y", "-d", "dest", "hostile.orv"});
  EXPECT_EQ(x.code, 1) << x.err;
  const std::string warnings =
      "WARNING: Skipping unsafe entry '../evil.txt': path traversal ('..')\n"
      "WARNING: Skipping unsafe entry 'a/../../evil2.txt': path traversal ('..')\n"
      "WARNING: 'link/through.txt': 'dest/link' is a symbolic link\n"
      "WARNING: 'planted.txt': 'dest/planted.txt' is a symbolic link\n";
  // The four warnings are compared as one block, which also fixes their order: that of the entries
  // in the archive. The fifth warning carries the overlong path and is matched by its beginning
  // alone.
  EXPECT_TRUE(x.err.starts_with(warnings)) << x.err;
  EXPECT_NE(x.err.find("WARNING: Cannot create 'dest/nnnn"), std::string::npos) << "the overlong path is refused by the system";
  EXPECT_EQ(read_file("dest/abs/inside.txt"), "absolute names stay inside");
  EXPECT_EQ(read_file("dest/ok.txt"), "fine");
  // Names that only Windows refuses are restored on Linux.
  EXPECT_EQ(read_file("dest/x/con.txt"), "device");
  EXPECT_EQ(read_file("dest/ctl\x1b[2Jname.txt"), "escape");
  EXPECT_FALSE(fs::exists("evil.txt"));
  EXPECT_FALSE(fs::exists("../evil2.txt"));
  EXPECT_FALSE(fs::exists("/abs/inside.txt"));
  // victim.txt is the one thing in the folder, so a count of 1 shows that through.txt did not
  // arrive by way of the link.
  EXPECT_EQ(tree_of("outside").size(), 1u);
  EXPECT_EQ(read_file("outside/victim.txt"), "must stay");
  EXPECT_TRUE(fs::is_symlink("dest/planted.txt"));
  EXPECT_TRUE(temp_leftovers(".").empty());
}

TEST_F(HostileTest, ControlCharactersAreShownEscaped) {
  ORVEX_SKIP_ON_WINDOWS("Windows refuses control characters in file names, so such an entry is skipped there");
  build_archive("ctl.orv", {{"ok.txt\nforged.txt", false, "a"}, {"bell\x07\xc2\x9b" "c1.txt", false, "b"}});
  Outcome lb = orvex({"lb", "ctl.orv"});
  EXPECT_EQ(lb.code, 0);
  EXPECT_EQ(lb.out, "ok.txt\\x0aforged.txt\nbell\\x07\\u009bc1.txt\n");
  Outcome t = orvex({"t", "ctl.orv"});
  EXPECT_EQ(t.out, "Testing   ok.txt\\x0aforged.txt   OK\nTesting   bell\\x07\\u009bc1.txt   OK\n\nAll OK (2 entries)\n");
  Outcome l = orvex({"l", "ctl.orv"});
  EXPECT_NE(l.out.find("  ok.txt\\x0aforged.txt\n"), std::string::npos);
  // The pattern has to match across the line break in the stored name. This delete also prepares
  // the later steps: from here on ctl.orv holds the bell entry alone, which the extraction and the
  // damaged copy below rely on.
  Outcome d = orvex({"d", "ctl.orv", "ok.txt*"});
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_TRUE(d.out.starts_with("Deleting  ok.txt\\x0aforged.txt\n")) << d.out;
  Outcome x = orvex({"x", "-d", "out", "ctl.orv"});
  EXPECT_EQ(x.code, 0) << x.err;
  EXPECT_EQ(x.err, "");
  EXPECT_NE(x.out.find("Extracting  out" + native("/") + "bell\\x07\\u009bc1.txt   OK\n"), std::string::npos) << x.out;
  EXPECT_EQ(read_file("out/bell\x07\xc2\x9b" "c1.txt"), "b");

  // A damaged entry that is passed over names itself safely too.
  std::string bytes = read_file("ctl.orv");
  std::size_t at = bytes.rfind('b');  // the data of the bell entry
  ASSERT_NE(at, std::string::npos);
  bytes[at] ^= 0x01;
  write_file("ctl-bad.orv", bytes);
  // No entry matches "nothing", so the bell entry is read merely to get past it. Its data is now
  // 'c' instead of 'b', and the CRC check still ends the command with 3.
  Outcome p = orvex({"p", "ctl-bad.orv", "nothing"});
  EXPECT_EQ(p.code, 3);
  EXPECT_EQ(p.err, "ERROR: CRC mismatch in 'bell\\x07\\u009bc1.txt': archive is damaged.\n");
}

// A stored archive whose second file is damaged, and the commands on it.
class DamageTest : public ScratchTest {
 protected:
  // The entries are stored uncompressed, so the 5000 b's can be found in the file as they are and
  // their offset gives the places to damage. The flipped archive differs in one byte in the middle
  // of that data, cut-data ends after 2500 of the 5000 bytes, and cut-record ends 10 bytes before
  // the data begins. docs/a.txt lies before the damage and docs/c.txt after it, which shows
  // whether a command stops or goes on.
  void SetUp() override {
    ScratchTest::SetUp();
    build_archive("good.orv", {{"docs", true}, {"docs/a.txt", false, "first file\n"},
                               {"docs/b.txt", false, std::string(5000, 'b')},
                               {"docs/c.txt", false, "third file\n"}});
    good_ = read_file("good.orv");
    std::size_t at = good_.find(std::string(5000, 'b'));
    ASSERT_NE(at, std::string::npos);
    flipped_ = good_;
    flipped_[at + 2500] ^= 0x01;
    write_file("flipped.orv", flipped_);
    write_file("cut-data.orv", good_.substr(0, at + 2500));
    write_file("cut-record.orv", good_.substr(0, at - 10));
  }
  // The intact bytes and the flipped ones. Tests cut and flip copies of the first, and compare an
  // archive on disk with the second to prove that a failed command left it alone.
  std::string good_, flipped_;
};

// One bad byte, met by each command in its own way: t reports docs/b.txt and goes on to
// docs/c.txt, lb warns and still ends with 0, while x, p and d stop with 3. For p the text also
// tells whether the damaged entry was asked for ("the archive is damaged") or passed over
// ("archive is damaged").
TEST_F(DamageTest, FlippedByte) {
  Outcome t = orvex({"t", "flipped.orv"});
  EXPECT_EQ(t.code, 3);
  EXPECT_EQ(t.out, "Testing   docs/a.txt   OK\nTesting   docs/c.txt   OK\n");
  EXPECT_EQ(t.err, "Testing   docs/b.txt   FAILED (CRC mismatch)\nERROR: 1 file(s) failed the CRC check.\n");

  Outcome l = orvex({"lb", "flipped.orv"});
  EXPECT_EQ(l.code, 0);
  EXPECT_EQ(l.err, "WARNING: CRC mismatch for 'docs/b.txt'\n");

  // An older docs/b.txt is in place and -y allows replacing it. It must survive, so the new
  // content may take its name only after the CRC has matched.
  write_file("out/docs/b.txt", "precious old version");
  Outcome x = orvex({"x", "-y", "-d", "out", "flipped.orv"});
  EXPECT_EQ(x.code, 3);
  EXPECT_EQ(x.err, "ERROR: CRC mismatch in 'docs/b.txt': the archive is damaged. The file was not kept.\n");
  EXPECT_EQ(read_file("out/docs/a.txt"), "first file\n") << "files before the damage stay";
  EXPECT_EQ(read_file("out/docs/b.txt"), "precious old version") << "the existing file is never lost";
  EXPECT_FALSE(fs::exists("out/docs/c.txt"));
  EXPECT_TRUE(temp_leftovers("out").empty());

  Outcome x2 = orvex({"x", "-d", "fresh", "flipped.orv", "b.txt"});
  EXPECT_EQ(x2.code, 3);
  EXPECT_FALSE(fs::exists("fresh/docs/b.txt")) << "no partial file";
  EXPECT_TRUE(temp_leftovers("fresh").empty());

  Outcome p = orvex({"p", "flipped.orv", "b.txt"});
  EXPECT_EQ(p.code, 3);
  EXPECT_EQ(p.err, "ERROR: CRC mismatch in 'docs/b.txt': the archive is damaged.\n");
  Outcome p_other = orvex({"p", "flipped.orv", "c.txt"});
  EXPECT_EQ(p_other.code, 3) << "a damaged entry that is passed over still ends the command";
  EXPECT_EQ(p_other.err, "ERROR: CRC mismatch in 'docs/b.txt': archive is damaged.\n");

  // Deleting docs/a.txt means copying the entries that stay, and the copy checks their CRC. The
  // bad docs/b.txt therefore stops the rewrite, which must leave the archive byte for byte as it
  // was and remove its temporary file.
  Outcome d = orvex({"d", "flipped.orv", "a.txt"});
  EXPECT_EQ(d.code, 3);
  EXPECT_EQ(d.err, "ERROR: CRC mismatch in 'docs/b.txt': the archive is damaged. Nothing was deleted.\n");
  EXPECT_TRUE(read_file("flipped.orv") == flipped_);
  EXPECT_FALSE(fs::exists("flipped.orv.tmp"));
}

// A cut inside file data and a cut before it are reported in different words, the second with
// "Reading archive:" in front. The expected texts are exact, down to the final full stop that x
// leaves out for cut data.
TEST_F(DamageTest, Truncated) {
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const std::vector<Case> cases = {
      {{"t", "cut-data.orv"}, "ERROR: Unexpected end of archive (file truncated?).\n"},
      {{"l", "cut-data.orv"}, "ERROR: Unexpected end of archive (file truncated?).\n"},
      {{"x", "-d", "out", "cut-data.orv"}, "ERROR: Unexpected end of archive (file truncated?)\n"},
      {{"p", "cut-data.orv", "b.txt"}, "ERROR: Unexpected end of archive (file truncated?).\n"},
      {{"t", "cut-record.orv"}, "ERROR: Reading archive: unexpected end of archive (file truncated?)\n"},
      {{"x", "-d", "out2", "cut-record.orv"}, "ERROR: Reading archive: unexpected end of archive (file truncated?)\n"},
  };
  for (const auto& c : cases) {
    Outcome r = orvex(c.args);
    EXPECT_EQ(r.code, 3) << c.args[0] << " " << c.args.back();
    // Drops whatever the command wrote to standard error before its error line, such as a warning,
    // so that the comparison starts at "ERROR:".
    std::string err = r.err.substr(r.err.find("ERROR:"));
    EXPECT_EQ(err, c.err) << c.args[0] << " " << c.args.back();
  }
  EXPECT_FALSE(fs::exists("out/docs/b.txt"));
  // docs/a.txt was complete before the cut was reached, so it stays although the command failed.
  EXPECT_EQ(read_file("out/docs/a.txt"), "first file\n");
  EXPECT_TRUE(temp_leftovers(".").empty());
}

// Flips spread over the whole archive, records included: every reading command
// ends in an orderly way, and extraction leaves no partial or temporary file.
TEST_F(DamageTest, FlipsAnywhere) {
  // The step is one more than a sixteenth of the size, which gives at most 16 flips however long
  // the archive is. With 5200 bytes the step is 326 and the flips fall on 0, 326 and so on up to
  // 4890.
  for (std::size_t i = 0; i < good_.size(); i += good_.size() / 16 + 1) {
    std::string bad = good_;
    bad[i] ^= 0x20;
    write_file("bad.orv", bad);
    for (const char* cmd : {"t", "p"}) {
      Outcome r = orvex({cmd, "bad.orv"});
      // Which code is right depends on the byte that was hit, so a set is accepted. A value
      // outside it means that the command did not end by its own error handling.
      EXPECT_TRUE(r.code == 0 || r.code == 2 || r.code == 3) << cmd << " flip at " << i << ": " << r.code;
    }
    fs::remove_all("out");
    Outcome x = orvex({"x", "-q", "-d", "out", "bad.orv"});
    EXPECT_TRUE(x.code == 0 || x.code == 1 || x.code == 2 || x.code == 3) << "flip at " << i << ": " << x.err;
    // After a damage error docs/b.txt is either absent or whole. The condition is true just for a
    // file that exists with other content.
    if (x.code == 3) {
      EXPECT_FALSE(fs::exists("out/docs/b.txt") && read_file("out/docs/b.txt") != std::string(5000, 'b'));
    }
    EXPECT_TRUE(temp_leftovers("out").empty()) << "flip at " << i;
    EXPECT_EQ(tree_of(".").count("bad.orv.tmp"), 0u);
  }
}

// The same damage behind compression and encryption, where a flipped byte cannot be tied to one
// file. A cut compressed archive ends with 3 as a plain one does. A changed encrypted archive ends
// with 11, and its message names both possible causes because authentication fails in the same way
// for a wrong password and for altered bytes.
TEST_F(DamageTest, CompressedAndEncryptedDamage) {
  write_file("docs/a.txt", std::string(100000, 'a'));
  write_file("docs/b.bin", good_);
  ASSERT_EQ(orvex({"a", "-m1", "-q", "z.orv", "docs"}).code, 0);
  ASSERT_EQ(orvex({"a", "-m1", "-q", "-pSecret123", "e.orv", "docs"}).code, 0);
  std::string z = read_file("z.orv"), e = read_file("e.orv");
  write_file("z-cut.orv", z.substr(0, z.size() / 2));
  e[e.size() / 2] ^= 0x40;
  write_file("e-flip.orv", e);
  for (const char* cmd : {"t", "l", "p"}) {
    Outcome r = orvex({cmd, "z-cut.orv"});
    EXPECT_EQ(r.code, 3) << cmd << r.err;
    EXPECT_NE(r.err.find("unexpected end of archive (file truncated?)"), std::string::npos) << cmd << r.err;
    Outcome w = orvex({cmd, "-pSecret123", "e-flip.orv"});
    EXPECT_EQ(w.code, 11) << cmd << w.err;
    EXPECT_EQ(w.err.substr(w.err.find("ERROR:")),
              "ERROR: Wrong password, or the archive is damaged / has been tampered with.\n");
  }
  Outcome x = orvex({"x", "-d", "out", "-pSecret123", "e-flip.orv"});
  EXPECT_EQ(x.code, 11);
  EXPECT_TRUE(temp_leftovers(".").empty());
}

class OverwriteTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    build_archive("a.orv", {{"docs", true}, {"docs/a.txt", false, "new"}});
  }
  // Gives the next mode a fresh start: a file extracted or renamed by the mode before would
  // otherwise change what this one meets.
  void reset(const std::string& existing = "old") {
    fs::remove_all("out");
    write_file("out/docs/a.txt", existing);
  }
};

// One archive entry against one existing file, under each overwrite switch. Keeping the old file
// counts as a warning and ends with 1, while replacing it or choosing a new name ends with 0.
TEST_F(OverwriteTest, Modes) {
  const std::string kept = "WARNING: 'docs/a.txt': already exists (skipped)\n";
  for (const char* sw : {"-n", "-o-"}) {
    reset();
    Outcome r = orvex({"x", sw, "-q", "-d", "out", "a.orv"});
    EXPECT_EQ(r.code, 1) << sw;
    EXPECT_EQ(r.err, kept);
    EXPECT_EQ(read_file("out/docs/a.txt"), "old");
  }
  reset();
  Outcome ask = orvex({"x", "-q", "-d", "out", "a.orv"}, {"y\n", {}});
  EXPECT_EQ(ask.code, 1) << "no question without a terminal, even when standard input holds y";
  EXPECT_EQ(ask.err, kept);
  EXPECT_EQ(read_file("out/docs/a.txt"), "old");

  for (const char* sw : {"-y", "-o+", "-o"}) {
    reset();
    Outcome r = orvex({"x", sw, "-d", "out", "a.orv"});
    EXPECT_EQ(r.code, 0) << sw << r.err;
    EXPECT_EQ(read_file("out/docs/a.txt"), "new");
  }

  reset();
  // With "a (1).txt" taken as well, the search for a free name has to go on to "a (2).txt". The
  // number goes before the extension, and both older files keep their place.
  write_file("out/docs/a (1).txt", "taken");
  Outcome ren = orvex({"x", "-or", "-d", "out", "a.orv"});
  EXPECT_EQ(ren.code, 0);
  EXPECT_NE(ren.out.find("Extracting  " + native("out/docs/a (2).txt") + "   OK\n"), std::string::npos) << ren.out;
  EXPECT_EQ(read_file("out/docs/a (2).txt"), "new");
  EXPECT_EQ(read_file("out/docs/a.txt"), "old");

  fs::remove_all("out");
  // A folder that is not empty stands where the file should go. Even -y must not remove it, so the
  // entry is skipped with a warning.
  fs::create_directories("out/docs/a.txt/inner");
  Outcome folder = orvex({"x", "-y", "-q", "-d", "out", "a.orv"});
  EXPECT_EQ(folder.code, 1);
  EXPECT_EQ(folder.err, "WARNING: 'docs/a.txt': cannot replace existing file: a folder with that name exists\n");
  EXPECT_TRUE(fs::is_directory("out/docs/a.txt/inner"));

  // A read-only file comes out read-only and is still replaced by -y.
  build_archive("ro.orv", {{"docs/a.txt", false, "newer"}});
  reset();
  fs::permissions("out/docs/a.txt", fs::perms::owner_read);
  Outcome ro = orvex({"x", "-y", "-q", "-d", "out", "ro.orv"});
  EXPECT_EQ(ro.code, 0) << ro.err;
  EXPECT_EQ(read_file("out/docs/a.txt"), "newer");
  EXPECT_TRUE(temp_leftovers("out").empty());
}

// The questions on a terminal (a pseudo-terminal driven by a helper script):
// 'a' replaces this and every later file without asking, 's' keeps them all.
TEST_F(OverwriteTest, AnswersOnATerminal) {
  ORVEX_SKIP_ON_WINDOWS("needs a pseudo-terminal");
  build_archive("abc.orv", {{"docs/a.txt", false, "newa"}, {"docs/b.txt", false, "newb"}, {"docs/c.txt", false, "newc"}});
  struct Case {
    const char* answers;
    int asked;
    const char* expect;  // the three files afterwards, n for new, o for old
    int code;
  };
  // In "n,a" the first answer keeps a.txt and the second replaces b.txt and, unasked, c.txt: two
  // questions, "onn", and 1 because a file was kept. A single "s" settles the three files with one
  // question. The third case shows that capitals, whole words and spaces around an answer are
  // accepted, and the last that an empty answer does not count as yes.
  const Case cases[] = {{"n,a", 2, "onn", 1}, {"s", 1, "ooo", 1}, {"y,YES, y ", 3, "nnn", 0}, {",n,skip", 3, "ooo", 1}};
  for (const auto& c : cases) {
    fs::remove_all("out");
    for (const char* f : {"a", "b", "c"}) write_file(fmt::format("out/docs/{}.txt", f), fmt::format("old{}", f));
    auto r = platform::run_process({"/usr/bin/python3", std::string(ORVEX_SOURCE_DIR) + "/tests/cli/answer_on_terminal.py",
                                    c.answers, ORVEX_BINARY, "x", "-q", "-d", "out", "abc.orv"});
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->exit_code, c.code) << c.answers << "\n" << r->stdout_text;
    // The script prints the number of questions first. atoi stops at the first character that is
    // not a digit, so the terminal text after it does no harm.
    EXPECT_EQ(std::atoi(r->stdout_text.c_str()), c.asked) << c.answers;
    for (int i = 0; i < 3; ++i) {
      const char f = char('a' + i);
      EXPECT_EQ(read_file(fmt::format("out/docs/{}.txt", f)), fmt::format("{}{}", c.expect[i] == 'n' ? "new" : "old", f))
          << c.answers;
    }
  }
  // The add command asks once about an existing archive.
  auto yes = platform::run_process({"/usr/bin/python3", std::string(ORVEX_SOURCE_DIR) + "/tests/cli/answer_on_terminal.py",
                                    "y", ORVEX_BINARY, "a", "-q", "-m1", "abc.orv", "out"});
  ASSERT_TRUE(yes.has_value());
  EXPECT_EQ(yes->exit_code, 0) << yes->stdout_text;
  EXPECT_NE(yes->stdout_text.find("Archive 'abc.orv' already exists. Overwrite it? [Y]es, [N]o, [A]ll, [S]kip all: "),
            std::string::npos);
  // The first listed name now comes from the folder out, which proves that the yes replaced the
  // old archive and did not add to it.
  EXPECT_EQ(orvex({"lb", "abc.orv"}).out.substr(0, 4), "out/");
  auto no = platform::run_process({"/usr/bin/python3", std::string(ORVEX_SOURCE_DIR) + "/tests/cli/answer_on_terminal.py",
                                   "n", ORVEX_BINARY, "a", "-q", "-m1", "abc.orv", "docs"});
  ASSERT_TRUE(no.has_value());
  // Declining is an error here and not a skipped file: without the overwrite the command has
  // nothing left to do, so it ends with 2.
  EXPECT_EQ(no->exit_code, 2);
  EXPECT_NE(no->stdout_text.find("Adding to an existing archive is not supported"), std::string::npos);
}

TEST_F(OverwriteTest, FlatExtractionMeetsItsOwnFiles) {
  // Flat extraction drops the folders, so both entries want the name same.txt. The second one
  // meets a file written moments earlier by the same run and must be renamed like any other clash.
  build_archive("two.orv", {{"one/same.txt", false, "first"}, {"two/same.txt", false, "second"}});
  Outcome e = orvex({"e", "-or", "-q", "-d", "flat", "two.orv"});
  EXPECT_EQ(e.code, 0) << e.err;
  EXPECT_EQ(read_file("flat/same.txt"), "first");
  EXPECT_EQ(read_file("flat/same (1).txt"), "second");
  Outcome folders_only = orvex({"e", "-d", "flat2", "a.orv", "docs/"});
  (void)folders_only;  // a trailing separator names the destination, not a folder
  Outcome only_folder = orvex({"e", "-q", "-d", "flat3", "a.orv", "docs"});
  EXPECT_EQ(only_folder.code, 0);
}

// Filtered entries are copied chunk by chunk by delete, whatever length the
// writer gave a chunk; a segment stream of zeros is refused as damaged (not
// decoded into wrong bytes) by the commands that decode it.
TEST_F(HostileTest, FilteredEntriesAndLargeChunks) {
  // One byte more than 64 MiB, that is 67108865 or 0x04000001, written below as a single chunk.
  const std::uint32_t big = 64 * 1024 * 1024 + 1;
  {
    ArchiveWriteParams params;
    params.archive_path = "f.orv";
    params.method = CompressionMethod::Zstd;
    params.zstd.level = 1;
    auto begun = begin_archive_write(params);
    ASSERT_TRUE(std::holds_alternative<ArchiveWriter>(begun));
    ArchiveWriter writer = std::move(std::get<ArchiveWriter>(begun));
    CompressSink& sink = writer.sink();
    ASSERT_TRUE(write_entry_record(sink, EntryType::FilteredFile, "big.doc", 1700000000, 0644, big));
    // The chunk length fills the last four bytes, lowest byte first: 0x04000001 becomes 01 00 00
    // 04. It has to equal the number of zeros written next, or a reader would look for the
    // following part in the wrong place.
    std::vector<std::uint8_t> head = {3, 2, 0, std::uint8_t(big), std::uint8_t(big >> 8), std::uint8_t(big >> 16),
                                      std::uint8_t(big >> 24)};
    ASSERT_TRUE(sink.write(head));
    std::vector<std::uint8_t> zeros(1 << 20, 0);
    // Sends the chunk in pieces of 1 MiB so that it need not be in memory as a whole: 64 full
    // pieces, then a last one of 1 byte.
    for (std::uint32_t left = big; left > 0;) {
      std::uint32_t n = std::min<std::uint32_t>(left, std::uint32_t(zeros.size()));
      ASSERT_TRUE(sink.write(ByteSpan(zeros.data(), n)));
      left -= n;
    }
    // The last four bytes are the stored CRC, lowest byte first, so v lists it as 12345678. It is
    // a chosen value and not computed from the data, which makes it easy to recognise after the
    // rewrite.
    std::vector<std::uint8_t> tail = {0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12};
    ASSERT_TRUE(sink.write(tail));
    ASSERT_TRUE(write_entry_record(sink, EntryType::File, "small.txt", 1700000000, 0644, 5));
    ASSERT_TRUE(sink.write(bytes_of("small")));
    ASSERT_TRUE(write_entry_crc(sink, crc_of("small")));
    ASSERT_TRUE(write_end_record(sink, 2));
    // The call returns a value only when it fails, so an empty result is the success. The end
    // record with its count of 2 entries has to be written before it.
    ASSERT_FALSE(finish_archive_write(std::move(writer)).has_value());
  }
  Outcome v = orvex({"v", "f.orv"});
  EXPECT_EQ(v.code, 0) << v.err;
  // The time 1700000000 is 2023-11-14 22:13:20 UTC, and the size is set right-aligned in 14
  // columns.
  EXPECT_NE(v.out.find(fmt::format("{:>14}  2023-11-14 22:13 12345678  big.doc\n", big)), std::string::npos) << v.out;

  // Removing the small entry forces a rewrite in which big.doc is copied. The checks after this
  // line read the rewritten archive, hence the ASSERT on the exit code.
  Outcome d = orvex({"d", "-q", "f.orv", "small.txt"});
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(orvex({"lb", "f.orv"}).out, "big.doc\n");
  Outcome v2 = orvex({"v", "f.orv"});
  EXPECT_NE(v2.out.find("12345678  big.doc\n"), std::string::npos) << "the stored CRC is copied unchanged";

  // The chunk stream came through whole: the reader skips exactly its bytes.
  ArchiveOpenParams opts;
  opts.path = "f.orv";
  auto opened = open_archive(opts);
  ASSERT_TRUE(std::holds_alternative<ArchiveReader>(opened));
  ArchiveReader reader = std::move(std::get<ArchiveReader>(opened));
  // The entry record comes before the chunk stream, so it must be read first to leave the reader
  // at the start of that stream.
  RecordResult rec = read_entry_record(reader);
  ASSERT_TRUE(std::holds_alternative<EntryRecord>(rec));
  MediaStreamState state;
  auto skipped = skip_media_stream(reader, state);
  ASSERT_TRUE(skipped.has_value());
  // The count is that of the chunk's data, 67108865, without the bytes that frame it.
  EXPECT_EQ(*skipped, big);

  // The zeros read as empty raw items until the framing ends inside one.
  for (const char* cmd : {"t", "p"}) {
    Outcome r = orvex({cmd, "f.orv"});
    EXPECT_EQ(r.code, 3) << cmd;
    EXPECT_EQ(r.err, "ERROR: Reading media data: unexpected end of archive (file truncated?)\n") << cmd;
  }
  Outcome x = orvex({"x", "-d", "out", "f.orv"});
  EXPECT_EQ(x.code, 3);
  EXPECT_FALSE(fs::exists("out/big.doc"));
  EXPECT_TRUE(temp_leftovers(".").empty());
}

}  // namespace
}  // namespace orvex::test

// The new user's road through the built orvex: add a real folder, list it,
// test it, extract it elsewhere, print a file, delete a folder, with no
// password, with -p and with ORVEX_PASSWORD; and the exact outputs and exit
// codes of the main paths and of every mistake.
#include <sys/stat.h>

#include <chrono>

#include <fmt/format.h>

#include "cmd_support.h"
#include "platform/files.h"
#include "../windows_skip.h"

namespace orvex::test {
namespace {

// Given to each regular file of the project, so the listing checks can hold "2020-09-13 12:26" as
// plain text. Folders keep their real times, which is why the folder line is checked only up to
// its size.
constexpr std::int64_t FIXED_TIME = 1600000000;  // 2020-09-13 12:26:40 UTC

// Through the platform layer: the C++ library of mingw cannot set a folder's time.
void set_time(const fs::path& p, std::int64_t secs) {
  // u8string returns char8_t text, which does not convert to std::string, so the UTF-8 bytes are
  // copied over.
  const std::u8string u8 = p.u8string();
  auto set = platform::set_mtime(std::string(u8.begin(), u8.end()), secs);
  // A fatal assertion returns from this helper only, not from the test that called it.
  ASSERT_TRUE(set) << set.error().text();
}

std::int64_t time_of(const fs::path& p) {
  // The epoch of the file clock is up to the library, so the time is converted to the system clock
  // before counting seconds since 1970.
  auto sys = fs::file_time_type::clock::to_sys(fs::last_write_time(p));
  return std::chrono::duration_cast<std::chrono::seconds>(sys.time_since_epoch()).count();
}

// False covers both a program that could not start and one that failed. make_project ignores the
// result, so an absent tool shows up later as a missing file.
bool run_tool(const std::vector<std::string>& argv) {
  auto r = platform::run_process(argv);
  return r && r->exit_code == 0;
}

// Gives the same bytes for the same seed on each run. The unsigned arithmetic wraps at 32 bits,
// and each byte is taken from bits 16 to 23, because the low bits of such a generator repeat
// quickly. Seed 1 gives x = 0x41C67EA6 first, so the first byte is 0xC6.
std::string pattern_bytes(std::size_t n, unsigned seed) {
  std::string s(n, '\0');
  unsigned x = seed;
  for (auto& c : s) {
    x = x * 1103515245u + 12345u;
    c = char(x >> 16);
  }
  return s;
}

// A project folder of real data: this repository's sources, two shared
// libraries from /usr/lib, a WAV made by sox, a ZIP made by zip, a gzip file,
// and the awkward cases (empty file and folder, spaces and non-ASCII letters,
// a read-only file, files of exactly 256 KiB and one byte more).
void make_project(const fs::path& root) {
  fs::create_directories(root / "src");
  // The copy is flat and copy_file throws on a folder, so src/util must hold plain files only.
  for (const auto& e : fs::directory_iterator(fs::path(ORVEX_SOURCE_DIR) / "src" / "util"))
    fs::copy_file(e.path(), root / "src" / e.path().filename());
  fs::create_directories(root / "bin");
  for (const char* lib : {"libBrokenLocale.so.1", "libGLESv1_CM.so.1"}) {
    fs::path from = fs::path("/usr/lib/x86_64-linux-gnu") / lib;
    // A library that is not installed is left out; no later check names one.
    if (fs::exists(from)) fs::copy_file(from, root / "bin" / lib);
  }
  fs::create_directories(root / "media");
  run_tool({"/usr/bin/sox", "-n", "-r", "8000", "-c", "1", "-b", "16", (root / "media" / "tone.wav").string(),
            "synth", "1", "sine", "440"});
  run_tool({"/usr/bin/convert", "-size", "64x48", "gradient:red-blue", (root / "media" / "pic.bmp").string()});
  // Must exist before zip and gzip run, as both pack this file. With tone.wav, pic.bmp, pack.zip
  // and notes.txt.gz the media folder then holds five files.
  write_file(root / "media" / "notes.txt", read_file(fs::path(ORVEX_SOURCE_DIR) / "src" / "util" / "crc32.cpp"));
  run_tool({"/usr/bin/zip", "-q", "-j", (root / "media" / "pack.zip").string(), (root / "media" / "notes.txt").string()});
  // The -k switch keeps notes.txt next to the new notes.txt.gz.
  run_tool({"/usr/bin/gzip", "-k", (root / "media" / "notes.txt").string()});
  fs::create_directories(root / "empty");
  write_file(root / "zero.bin", "");
  write_file(root / "with space \xc3\xa9t\xc3\xa9.txt", "accents and blanks\n");
  // Sizes on both sides of a limit: 262144 is 256 KiB exactly, and the next file has one byte
  // more.
  write_file(root / "exact256k.bin", pattern_bytes(262144, 1));
  write_file(root / "plus1.bin", pattern_bytes(262145, 2));
  write_file(root / "ro.txt", "read only\n");
  // Runs after all the writing, since each write would set the time anew.
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it)
    if (it->is_regular_file()) set_time(it->path(), FIXED_TIME);
  // Changing permissions does not touch the modification time, so this can follow the loop. Mode
  // 0444 is what the listing later shows as -r--r--r--.
  fs::permissions(root / "ro.txt", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Files and their times and read-only flags match; folders match.
void expect_same_tree(const fs::path& a, const fs::path& b) {
  // Equal counts, and each path of the first tree found in the second, together mean the same set
  // of paths.
  auto ta = tree_of(a), tb = tree_of(b);
  ASSERT_EQ(ta.size(), tb.size());
  for (const auto& [rel, bytes] : ta) {
    // Fatal on purpose: tb[rel] below would insert an empty entry for a missing path.
    ASSERT_TRUE(tb.count(rel)) << rel;
    EXPECT_TRUE(tb[rel] == bytes) << rel;
    // Folders are compared by their marker alone; their times and permissions are not checked.
    if (bytes == "<dir>") continue;
    EXPECT_EQ(time_of(a / rel), time_of(b / rel)) << rel;
    // The owner's write bit alone stands for read-only; the other mode bits are not compared.
    bool ro_a = (fs::status(a / rel).permissions() & fs::perms::owner_write) == fs::perms::none;
    bool ro_b = (fs::status(b / rel).permissions() & fs::perms::owner_write) == fs::perms::none;
    EXPECT_EQ(ro_a, ro_b) << rel;
  }
}

// One way of giving the password, or none. The switches differ between adding and reading, while
// env goes to each command of the road.
struct PasswordWay {
  const char* label;
  std::vector<std::string> add_switches;   // for a
  std::vector<std::string> read_switches;  // for the reading commands
  RunEnv env;
  bool encrypted;
};

class RoadTest : public ScratchTest, public ::testing::WithParamInterface<int> {};

// Case 2 passes a bare -p when adding, with the password in ORVEX_PASSWORD, and no switch at all
// when reading. Cases 3 and 4 leave out -m1 and so use the default method. Case 0 falls to the
// default branch.
PasswordWay way(int i) {
  switch (i) {
    case 1: return {"switch", {"-m1", "-pSecret123"}, {"-pSecret123"}, {}, true};
    case 2: return {"environment", {"-m1", "-p"}, {}, {"", {{"ORVEX_PASSWORD", "Secret123"}}}, true};
    case 3: return {"blockEngine", {}, {}, {}, false};
    case 4: return {"blockEngineEncrypted", {"-pSecret123"}, {"-pSecret123"}, {}, true};
    default: return {"none", {"-m1"}, {}, {}, false};
  }
}

// Takes a by value and returns it with b appended. Nested calls build a command line in order: for
// way 1 the add becomes a -m1 -pSecret123 proj.orv project.
std::vector<std::string> cat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// One archive is carried through all the commands, so each step relies on the ones before it.
// Delete comes last because it changes what the earlier steps compare with the project folder.
TEST_P(RoadTest, AddListTestExtractPrintDelete) {
  ORVEX_SKIP_ON_WINDOWS("needs Linux tools (sox, ImageMagick, espeak, zip, gzip) that a Windows program cannot start");
  const PasswordWay w = way(GetParam());
  make_project("project");

  Outcome add = orvex(cat({"a"}, cat(w.add_switches, {"proj.orv", "project"})), w.env);
  ASSERT_EQ(add.code, 0) << add.err;
  EXPECT_EQ(add.err, "");
  EXPECT_NE(add.out.find("Adding    project/\n"), std::string::npos);
  EXPECT_NE(add.out.find("Adding    project/exact256k.bin\n"), std::string::npos);
  EXPECT_NE(add.out.find("\nDone. "), std::string::npos);
  EXPECT_NE(add.out.find("Adding    project/media/tone.wav   [WAV "), std::string::npos) << add.out;
  EXPECT_NE(add.out.find("Adding    project/media/pic.bmp   [BMP MED]\n"), std::string::npos) << add.out;
  EXPECT_NE(add.out.find("\n2 media file(s) were compressed with media filters.\n"), std::string::npos);
  // Both sides are booleans: the text must appear when the archive is encrypted and must be absent
  // when it is not.
  EXPECT_EQ(add.out.find(", encrypted\n") != std::string::npos, w.encrypted);
  EXPECT_EQ(add.out.find("Deriving encryption key (Argon2id, 64 MiB)...\n") != std::string::npos, w.encrypted);
  EXPECT_TRUE(temp_leftovers(".").empty());

  Outcome lb = orvex(cat({"lb"}, cat(w.read_switches, {"proj.orv"})), w.env);
  ASSERT_EQ(lb.code, 0) << lb.err;
  std::string expected_names;
  {
    std::vector<std::string> names;
    // tree_of gives paths below the project without the folder itself, so the prefix is added here
    // and "project/" by hand. Folders end in a slash, as lb prints them.
    for (const auto& [rel, bytes] : tree_of("project")) names.push_back("project/" + rel + (bytes == "<dir>" ? "/" : ""));
    names.push_back("project/");
    // The scan walks depth first with names in byte order; sort gives the same
    // set, and the listing order is checked through the first lines below.
    std::sort(names.begin(), names.end());
    for (auto& n : names) expected_names += n + "\n";
  }
  std::vector<std::string> got_lines;
  {
    std::stringstream ss(lb.out);
    for (std::string line; std::getline(ss, line);) {
      // The key-derivation notice of an encrypted archive shares standard output.
      if (!line.starts_with("Deriving decryption key")) got_lines.push_back(line + "\n");
    }
  }
  ASSERT_FALSE(got_lines.empty());
  // Scan order (methods 0 and 1) puts a folder before what it holds; the
  // block engine's plan groups entries by kind instead.
  const bool scan_order = !w.add_switches.empty() && w.add_switches.front() == "-m1";
  if (scan_order) {
    EXPECT_EQ(got_lines.front(), "project/\n");
  }
  std::sort(got_lines.begin(), got_lines.end());
  std::string got_sorted;
  for (auto& l : got_lines) got_sorted += l;
  EXPECT_EQ(got_sorted, expected_names);

  Outcome l = orvex(cat({"l"}, cat(w.read_switches, {"proj.orv"})), w.env);
  ASSERT_EQ(l.code, 0) << l.err;
  // The notice comes before the header on standard output, so it is part of the expected start.
  std::string head = w.encrypted ? "Deriving decryption key (Argon2id)...\nArchive: proj.orv   [encrypted]\n\n"
                                 : "Archive: proj.orv\n\n";
  EXPECT_EQ(l.out.substr(0, head.size()), head);
  EXPECT_NE(l.out.find("Attr                 Size  Date (UTC)        Name\n" + std::string(70, '-') + "\n"),
            std::string::npos);
  EXPECT_NE(l.out.find("-r--r--r--             10  2020-09-13 12:26  project/ro.txt\n"), std::string::npos);
  EXPECT_NE(l.out.find("-rw-r--r--         262144  2020-09-13 12:26  project/exact256k.bin\n"), std::string::npos);
  EXPECT_NE(l.out.find("drwxr-xr-x              0  "), std::string::npos);

  Outcome v = orvex(cat({"v"}, cat(w.read_switches, {"proj.orv", "zero.bin"})), w.env);
  ASSERT_EQ(v.code, 0) << v.err;
  EXPECT_NE(v.out.find("Attr                 Size  Date (UTC)       CRC32     Name\n"), std::string::npos);
  // The CRC-32 of no bytes is zero, so an empty file shows eight zeros.
  EXPECT_NE(v.out.find("-rw-r--r--              0  2020-09-13 12:26 00000000  project/zero.bin\n"),
            std::string::npos);
  EXPECT_NE(v.out.find("\n1 files, 0 folders, 0 bytes (0 B)\n"), std::string::npos);

  Outcome t = orvex(cat({"t"}, cat(w.read_switches, {"proj.orv"})), w.env);
  ASSERT_EQ(t.code, 0) << t.err;
  EXPECT_NE(t.out.find("Testing   project/plus1.bin   OK\n"), std::string::npos);
  // The count includes folders; the added one is the entry for "project/" itself, which tree_of
  // leaves out.
  EXPECT_NE(t.out.find(fmt::format("\nAll OK ({} entries){}\n", tree_of("project").size() + 1,
                                   w.encrypted ? " - authentication verified" : "")),
            std::string::npos);

  Outcome x = orvex(cat({"x"}, cat(w.read_switches, {"-d", "elsewhere", "proj.orv"})), w.env);
  ASSERT_EQ(x.code, 0) << x.err;
  EXPECT_NE(x.out.find("Extracting  " + native("elsewhere/project/media/tone.wav") + "   OK\n"), std::string::npos);
  EXPECT_NE(x.out.find("\nDone. "), std::string::npos);
  expect_same_tree("project", "elsewhere/project");
  EXPECT_TRUE(temp_leftovers("elsewhere").empty());

  // Selects by folder, but e drops the stored folders, so the files land directly in flat.
  Outcome e = orvex(cat({"e"}, cat(w.read_switches, {"proj.orv", "project/media", "-d", "flat"})), w.env);
  ASSERT_EQ(e.code, 0) << e.err;
  EXPECT_TRUE(read_file("flat/tone.wav") == read_file("project/media/tone.wav"));
  EXPECT_TRUE(read_file("flat/pack.zip") == read_file("project/media/pack.zip"));
  EXPECT_FALSE(fs::exists("flat/media"));

  // The names are given in another order than they are stored in. The output follows the archive:
  // exact256k.bin, then notes.txt.gz, then tone.wav.
  Outcome p = orvex(cat({"p"}, cat(w.read_switches, {"proj.orv", "notes.txt.gz", "exact256k.bin", "tone.wav"})), w.env);
  ASSERT_EQ(p.code, 0) << p.err;
  EXPECT_TRUE(p.out == read_file("project/exact256k.bin") + read_file("project/media/notes.txt.gz") +
                           read_file("project/media/tone.wav"))
      << "archive order, back to back";

  Outcome d = orvex(cat({"d"}, cat(w.read_switches, {"proj.orv", "project/media"})), w.env);
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_NE(d.out.find("Deleting  project/media/\n"), std::string::npos);
  EXPECT_NE(d.out.find("Deleting  project/media/tone.wav\n"), std::string::npos);
  // The media folder and its five files make six entries.
  EXPECT_NE(d.out.find("\nDone. 6 entries deleted, "), std::string::npos);
  Outcome lb2 = orvex(cat({"lb"}, cat(w.read_switches, {"proj.orv"})), w.env);
  ASSERT_EQ(lb2.code, 0);
  EXPECT_EQ(lb2.out.find("media"), std::string::npos);
  EXPECT_NE(lb2.out.find("project/bin/"), std::string::npos);
  // With -inul the exit code is the only sign of success.
  Outcome t2 = orvex(cat({"t", "-inul"}, cat(w.read_switches, {"proj.orv"})), w.env);
  EXPECT_EQ(t2.code, 0) << t2.err;
  EXPECT_EQ(t2.out, "");
  EXPECT_TRUE(temp_leftovers(".").empty());
}

// The values must match the cases in way(). Labels become part of the test names, so they must be
// unique and hold only letters, digits or underscores; a value without a case would repeat the
// label "none".
INSTANTIATE_TEST_SUITE_P(Passwords, RoadTest, ::testing::Values(0, 1, 2, 3, 4),
                         [](const auto& info) { return std::string(way(info.param).label); });

// Builds a small archive with known times and sizes, so the tests can compare whole outputs and
// not just fragments. The relative paths are shared by all tests of the fixture.
class ExactTest : public ScratchTest {
 protected:
  void SetUp() override {
    ScratchTest::SetUp();
    write_file("docs/a.txt", "hello\n");
    // 1536 bytes are exactly 1.5 KiB. With the 6 bytes of a.txt the total is 1542, which still
    // prints as 1.5 KiB.
    write_file("docs/B.txt", std::string(1536, 'b'));
    set_time("docs/a.txt", 1700000000);
    set_time("docs/B.txt", 1700000000);
    // Set after the files are written, because creating a file changes the time of its folder.
    set_time("docs", 1700000000);
    ASSERT_EQ(orvex({"a", "-m0", "-q", "a.orv", "docs"}).code, 0);
  }
};

TEST_F(ExactTest, ListOutputs) {
  Outcome l = orvex({"l", "a.orv"});
  EXPECT_EQ(l.code, 0);
  const std::string rule(70, '-');
  // The three nested finds skip the archive line, the blank line and the column heads, so the
  // comparison starts at the first rule. B.txt precedes a.txt because names are sorted by byte,
  // and capitals come first.
  EXPECT_EQ(l.out.substr(l.out.find('\n', l.out.find('\n', l.out.find('\n') + 1) + 1) + 1),
            rule + "\n" +
                "drwxr-xr-x              0  2023-11-14 22:13  docs/\n"
                "-rw-r--r--           1536  2023-11-14 22:13  docs/B.txt\n"
                "-rw-r--r--              6  2023-11-14 22:13  docs/a.txt\n" +
                rule + "\n2 files, 1 folders, 1542 bytes (1.5 KiB)\n")
      << l.out;
  EXPECT_EQ(l.out.substr(0, 18), "Archive: a.orv\n\nAt");
  EXPECT_EQ(orvex({"lb", "a.orv"}).out, "docs/\ndocs/B.txt\ndocs/a.txt\n");
  Outcome v = orvex({"v", "a.orv", "a.txt"});
  EXPECT_EQ(v.out, "Archive: a.orv\n\nAttr                 Size  Date (UTC)       CRC32     Name\n" + rule +
                       "\n-rw-r--r--              6  2023-11-14 22:13 363A3020  docs/a.txt\n" + rule +
                       "\n1 files, 0 folders, 6 bytes (6 B)\n");
  // A list without a match still prints its empty table and zero totals on standard output; the
  // error and code 10 come on top of that.
  Outcome none = orvex({"l", "a.orv", "nothing*"});
  EXPECT_EQ(none.code, 10);
  EXPECT_EQ(none.err, "ERROR: No files in the archive match the given names.\n");
  EXPECT_NE(none.out.find(rule + "\n" + rule + "\n0 files, 0 folders, 0 bytes (0 B)\n"), std::string::npos);
}

TEST_F(ExactTest, TestExtractDeleteOutputs) {
  Outcome t = orvex({"t", "a.orv"});
  EXPECT_EQ(t.code, 0);
  // Files get a line each and the folder does not, yet the total of 3 counts it.
  EXPECT_EQ(t.out, "Testing   docs/B.txt   OK\nTesting   docs/a.txt   OK\n\nAll OK (3 entries)\n");
  // A last argument ending in a slash is taken as the destination, without -d.
  Outcome x = orvex({"x", "a.orv", "out/"});
  EXPECT_EQ(x.code, 0);
  // Compared up to the closing line only, whose end varies between runs. The typed "out/" is
  // printed as given, and just the part after it uses the platform's separators.
  EXPECT_EQ(x.out.substr(0, x.out.find("\nDone.")),
            "Extracting  out/" + native("docs/B.txt") + "   OK\nExtracting  out/" + native("docs/a.txt") + "   OK\n");
  EXPECT_TRUE(x.out.find("\nDone. 2 files extracted, 1.5 KiB, ") != std::string::npos) << x.out;
  EXPECT_EQ(x.err, "");
  Outcome d = orvex({"d", "a.orv", "B.txt"});
  EXPECT_EQ(d.code, 0);
  // Only the start is compared, as the archive size follows. The two kept entries are docs/ and
  // docs/a.txt.
  EXPECT_TRUE(d.out.starts_with("Deleting  docs/B.txt\n\nDone. 1 entries deleted, 2 kept, archive is now "))
      << d.out;
  EXPECT_EQ(orvex({"lb", "a.orv"}).out, "docs/\ndocs/a.txt\n");
}

// Arguments of one failing command, with its exact exit code and its whole standard error text.
struct Mistake {
  std::vector<std::string> args;
  int code;
  std::string err;
};

TEST_F(ExactTest, MistakesGiveTheirMessageAndCode) {
  write_file("notarchive.orv", "this is not an archive at all");
  // Four bytes are too few to be an archive and give the "too short" message; the text file above
  // is long enough to reach the signature check.
  write_file("short.orv", "\x89ORV");
  fs::create_directories("folder.orv");
  ASSERT_EQ(orvex({"a", "-m1", "-q", "-pSecret123", "enc.orv", "docs"}).code, 0);
  // The archives and files named here come from SetUp and the lines above. A row that adds to
  // a.orv or deletes from it has to fail before writing, since the same archive serves the later
  // rows and the final comparison.
  const std::vector<Mistake> mistakes = {
      {{"l", "missing.orv"}, 2, "ERROR: Cannot open 'missing.orv': file not found.\n"},
      {{"x", "missing.orv"}, 2, "ERROR: Cannot open 'missing.orv': file not found.\n"},
      {{"t", "notarchive.orv"}, 3, "ERROR: 'notarchive.orv' is not a .orv archive (bad signature).\n"},
      {{"l", "short.orv"}, 3, "ERROR: 'short.orv' is not a valid .orv archive (file too short).\n"},
      {{"t", "-pWrongWrong", "enc.orv"},
       11,
       "ERROR: Wrong password, or the archive is damaged / has been tampered with.\n"},
      {{"l", "enc.orv"},
       11,
       "ERROR: This archive is encrypted and a password is required.\nUse -p<password> on the command line, or set "
       "the ORVEX_PASSWORD environment variable.\n"},
      {{"x", "a.orv", "-d", "out", "nope"}, 10, "ERROR: No files in the archive match the given names.\n"},
      {{"p", "a.orv", "nope"}, 10, "ERROR: No files in the archive match the given names.\n"},
      {{"d", "a.orv", "nope"}, 10, "ERROR: No entries in the archive match the given names; nothing was deleted.\n"},
      {{"a", "new.orv", "does-not-exist"}, 10,
       "WARNING: Cannot find 'does-not-exist'\nERROR: No files to add: nothing matched the given names.\n"},
      {{"a", "-m1", "a.orv", "docs"},
       2,
       "ERROR: Archive 'a.orv' already exists. Adding to an existing archive is not supported;\nuse -o+ to overwrite "
       "it, or choose another name.\n"},
      {{"a", "-m1", "folder.orv", "docs"}, 2, "ERROR: 'folder.orv' is a folder, not an archive file.\n"},
      {{"a", "-m1", "nofolder/x.orv", "docs"},
       2,
       "ERROR: Cannot create 'nofolder/x.orv': the folder 'nofolder' does not exist.\n"},
      {{"a", "-m1", "-pshort", "s.orv", "docs"}, 11, "ERROR: Password too short: at least 8 characters are required.\n"},
      {{"x", "a.orv", "-d", "docs/a.txt"}, 2, "ERROR: Destination 'docs/a.txt' is not a folder.\n"},
      {{"d", "a.orv"},
       7,
       "ERROR: Name the files or folders to delete.\nUsage: orvex d <archive.orv> <name|folder|wildcard>...\n"},
  };
  const std::string before = read_file("a.orv");
  for (const auto& m : mistakes) {
    Outcome r = orvex(m.args);
    EXPECT_EQ(r.code, m.code) << m.args[0] << " " << m.args[1] << "\n" << r.err;
    EXPECT_EQ(r.err, m.err) << m.args[0] << " " << m.args[1];
  }
  EXPECT_EQ(read_file("a.orv"), before) << "a failed command leaves the archive as it was";
  EXPECT_FALSE(fs::exists("new.orv"));
  EXPECT_FALSE(fs::exists("s.orv"));
  // Neither the row with an unknown name nor any other may have extracted something.
  EXPECT_FALSE(fs::exists("out/docs"));
  EXPECT_TRUE(temp_leftovers(".").empty());
}

TEST_F(ExactTest, SelectionByNamesFoldersWildcardsAndExclusions) {
  // These files are newer than the archive made in SetUp, so a second one, s.orv, is built to hold
  // them.
  write_file("docs/sub/c.log", "log\n");
  write_file("docs/sub/keep.log", "keep\n");
  ASSERT_EQ(orvex({"a", "-m1", "-q", "s.orv", "docs"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string out;
  };
  // A bare name or wildcard matches in any folder, and a folder name brings what it holds. Case is
  // ignored, as DOCS/SUB shows. Exclusions may follow -x directly or as the next argument, and
  // they win over a match: *.log without keep.log leaves c.log.
  const std::vector<Case> cases = {
      {{"lb", "s.orv", "a.txt"}, "docs/a.txt\n"},
      {{"lb", "s.orv", "DOCS/SUB"}, "docs/sub/\ndocs/sub/c.log\ndocs/sub/keep.log\n"},
      {{"lb", "s.orv", "*.log", "-x", "keep.log"}, "docs/sub/c.log\n"},
      {{"lb", "s.orv", "docs/?.txt"}, "docs/B.txt\ndocs/a.txt\n"},
      {{"lb", "s.orv", "-xdocs/sub"}, "docs/\ndocs/B.txt\ndocs/a.txt\n"},
      {{"lb", "s.orv", "**/c.log"}, "docs/sub/c.log\n"},
  };
  for (const auto& c : cases) {
    Outcome r = orvex(c.args);
    EXPECT_EQ(r.code, 0) << c.args[2];
    EXPECT_EQ(r.out, c.out) << c.args[2];
  }
  // Exclusions protect entries from deletion: both logs match, but keep.log stays.
  Outcome d = orvex({"d", "-q", "s.orv", "*.log", "-x", "keep.log"});
  EXPECT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(orvex({"lb", "s.orv", "docs/sub"}).out, "docs/sub/\ndocs/sub/keep.log\n");
  // The folder docs/sub holds no .txt file, so this exclusion takes nothing away.
  Outcome x = orvex({"x", "-q", "-d", "out", "s.orv", "docs/sub", "-x", "*.txt"});
  EXPECT_EQ(x.code, 0);
  EXPECT_EQ(tree_of("out").size(), 3u) << "docs, docs/sub and keep.log";
  EXPECT_EQ(read_file("out/docs/sub/keep.log"), "keep\n");
}

TEST_F(ExactTest, SkippedInputsGiveExitCodeOne) {
  // One missing input among good ones is a warning with code 1, and the archive is still written.
  // Code 10 is for when nothing at all is found. The warning appears in spite of -q.
  Outcome a = orvex({"a", "-m1", "-q", "part.orv", "docs", "missing.txt"});
  EXPECT_EQ(a.code, 1);
  EXPECT_EQ(a.err, "WARNING: Cannot find 'missing.txt'\n");
  EXPECT_EQ(orvex({"lb", "part.orv"}).out, "docs/\ndocs/B.txt\ndocs/a.txt\n");
  Outcome quiet_add = orvex({"a", "-m1", "-inul", "q.orv", "docs"});
  EXPECT_EQ(quiet_add.code, 0);
  EXPECT_EQ(quiet_add.out, "");
  EXPECT_EQ(quiet_add.err, "");
}

TEST_F(ExactTest, PrintWritesOnlyTheBytes) {
  ASSERT_EQ(orvex({"a", "-m1", "-q", "-pSecret123", "enc.orv", "docs"}).code, 0);
  for (const char* archive : {"a.orv", "enc.orv"}) {
    // The password is also passed for a.orv, which is not encrypted, and does no harm there. For
    // enc.orv the output must be free of the key-derivation notice that l prints, or it would mix
    // with the file's bytes.
    Outcome p = orvex({"p", "-pSecret123", archive, "docs"});
    EXPECT_EQ(p.code, 0) << p.err;
    EXPECT_EQ(p.out, std::string(1536, 'b') + "hello\n") << archive;
  }
  EXPECT_EQ(orvex({"p", "a.orv", "docs/a.txt"}).out, "hello\n");
}

TEST_F(ExactTest, LeftOverTemporaryArchiveIsNotStored) {
  // This is the temporary name of the archive made below, and it lies inside the folder being
  // added. Neither it nor the archive itself may become an entry.
  write_file("docs/new.orv.tmp", "stale bytes of an earlier run");
  Outcome a = orvex({"a", "-m1", "-q", "docs/new.orv", "docs"});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(orvex({"lb", "docs/new.orv"}).out, "docs/\ndocs/B.txt\ndocs/a.txt\n");
  EXPECT_FALSE(fs::exists("docs/new.orv.tmp"));
}

TEST_F(ExactTest, DeleteKeepsThePasswordWithNewSaltAndNonce) {
  ASSERT_EQ(orvex({"a", "-m1", "-q", "-pSecret123", "enc.orv", "docs"}).code, 0);
  const std::string before = read_file("enc.orv");
  // Deleting writes a new archive under the same password, so its salt and nonce prefix must be
  // fresh rather than carried over.
  Outcome d = orvex({"d", "-q", "-pSecret123", "enc.orv", "B.txt"});
  ASSERT_EQ(d.code, 0) << d.err;
  const std::string after = read_file("enc.orv");
  // The compared ranges end here: 24 bytes of header, 16 of salt and 19 of nonce prefix make 59.
  ASSERT_GE(after.size(), 59u);
  EXPECT_EQ(after.substr(0, 24), before.substr(0, 24)) << "same header and Argon2id parameters";
  EXPECT_NE(after.substr(24, 16), before.substr(24, 16)) << "new salt";
  EXPECT_NE(after.substr(40, 19), before.substr(40, 19)) << "new nonce prefix";
  // The password comes from the environment alone here, which shows that the rewritten archive
  // still opens with it. The two entries are docs/ and docs/a.txt.
  Outcome t = orvex({"t", "enc.orv"}, {"", {{"ORVEX_PASSWORD", "Secret123"}}});
  EXPECT_EQ(t.code, 0) << t.err;
  EXPECT_NE(t.out.find("All OK (2 entries) - authentication verified\n"), std::string::npos);
  EXPECT_EQ(orvex({"t", "-pWrongWrong", "enc.orv"}).code, 11);
}

}  // namespace
}  // namespace orvex::test

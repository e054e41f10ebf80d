// What extraction and the writers owe a Linux user: names the system allows
// come back as stored, permission bits are kept (never a set-id bit), two
// writers never share one temporary archive, a signal cancels a command
// cleanly, a password prompt never leaves the terminal without echo, and
// `mt` never waits on a FIFO. Everything runs through the built orvex.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <fmt/format.h>

#include "cmd_support.h"
#include "hand_archive.h"

namespace orvex::test {
namespace {

// Checks orvex from outside, as a process, in two ways. Commands that simply run to their end go
// through orvex(), and their output and file modes are compared afterwards. Cases where something
// must happen while orvex is still at work, such as a signal or a second writer, go through
// drive(), which starts a helper script and turns its report into Ended values. The tests then
// look for leftovers, since a refused or cancelled command must not leave a partial file or a
// temporary archive.
const std::string ORVEX = ORVEX_BINARY;
// Shared by the encrypted runs. It reaches orvex through ORVEX_PASSWORD or joined to -p, and the
// same value has to be used when the archive is tested afterwards.
const std::string PASSWORD = "correct horse battery";

// Returns the permission bits with set-id and sticky, without the file type. lstat looks at the
// entry itself, so a symbolic link would not be mistaken for its target. The check is an EXPECT
// because an ASSERT cannot be used in a function that returns a value.
std::uint32_t mode_of(const fs::path& p) {
  struct stat st;
  EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
  return std::uint32_t(st.st_mode & 07777);
}

// Every extraction below runs under the umask 022 of ScratchTest (orvex
// inherits it).
class LinuxTest : public ScratchTest {};

// One program end as drive_process.py reports it.
struct Ended {
  std::string word;  // "exit" or "ended-early"
  int code = -1;
  std::string text;  // standard error, or the terminal
};

// Runs the helper script and splits its output into one Ended per program, in the order reported.
// A report is a line with a word, an exit code and a length, followed by that many bytes of text.
// For "exit 2 18" and then "ERROR: Cancelled." with its line end, the text is the 18 bytes after
// the header, and the next header starts right behind them. Taking the text by length lets it
// contain line breaks.
std::vector<Ended> drive(const std::vector<std::string>& args, bool with_password = false) {
  std::vector<std::string> argv{"/usr/bin/python3", std::string(ORVEX_SOURCE_DIR) + "/tests/cli/drive_process.py"};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::ProcessOptions options;
  if (with_password) {
    options.env_set.push_back({"ORVEX_PASSWORD", PASSWORD});
  } else {
    // A password inherited from the surroundings would answer the prompt that these runs are meant
    // to show.
    options.env_unset.push_back("ORVEX_PASSWORD");
  }
  options.env_unset.push_back("DISPLAY");
  options.env_unset.push_back("WAYLAND_DISPLAY");
  options.kill_after_ms = 120000;  // a hang fails the test instead of stopping the run
  auto r = platform::run_process(argv, options);
  std::vector<Ended> out;
  if (!r) {
    ADD_FAILURE() << r.error().text();
    return out;
  }
  EXPECT_FALSE(r->killed_by_deadline) << r->stdout_text << r->stderr_text;
  std::string s = r->stdout_text;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t nl = s.find('\n', pos);
    if (nl == std::string::npos) break;
    Ended e;
    char word[32] = {};
    std::size_t len = 0;
    // The limit of 31 leaves room in word for the closing zero. A header that does not give all
    // three values ends the parsing, and the reports read before it are kept.
    if (std::sscanf(s.substr(pos, nl - pos).c_str(), "%31s %d %zu", word, &e.code, &len) != 3) break;
    e.word = word;
    e.text = s.substr(nl + 1, len);
    pos = nl + 1 + len;
    out.push_back(std::move(e));
  }
  EXPECT_FALSE(out.empty()) << r->stdout_text << r->stderr_text;
  return out;
}

// A few MiB of text to add: enough that an add is still running after its
// temporary archive appeared (an encrypted add first derives its key).
void make_input(const fs::path& folder) {
  std::string text;
  // The growing number makes the lines differ. About 150000 lines are needed for 4 MiB, so i *
  // 7919 stays below the limit of int. At 8 MiB it would pass that limit, so a larger input needs
  // a wider type.
  for (int i = 0; text.size() < (std::size_t(4) << 20); ++i) text += fmt::format("line {} of the input\n", i * 7919);
  write_file(folder / "a.txt", text);
  write_file(folder / "b.txt", text.substr(0, 1000));
}

TEST_F(LinuxTest, NamesLinuxAllowsAreRestored) {
  const std::vector<std::string> names = {"a:b.txt", "what?.txt", "2024-01-01 10:00.log", "x<y>.md", "aux.c",
                                          "con.h", "con/nul.txt", "tail.", "tail ", "quote\"pipe|star*"};
  for (const auto& n : names) write_file(fs::path("src") / n, "content of " + n);
  Outcome a = orvex({"a", "-m1", "n.orv", "src"});
  ASSERT_EQ(a.code, 0) << a.err;
  for (const char* cmd : {"x", "e"}) {
    const std::string dest = std::string("out-") + cmd;
    Outcome x = orvex({cmd, "-d", dest, "n.orv"});
    EXPECT_EQ(x.code, 0) << cmd << ": " << x.err;
    EXPECT_EQ(x.err, "") << cmd;
    for (const auto& n : names) {
      const fs::path got = std::string(cmd) == "x" ? fs::path(dest) / "src" / n : fs::path(dest) / fs::path(n).filename();
      EXPECT_EQ(read_file(got), "content of " + n) << cmd << " " << n;
    }
  }
  // Compares the whole trees, which also catches a file that was added or renamed on the way.
  EXPECT_EQ(tree_of("out-x/src"), tree_of("src"));
}

TEST_F(LinuxTest, PermissionBitsAreKeptWithoutSetId) {
  struct Case {
    const char* name;
    std::uint32_t mode;      // on disk before the add
    std::uint32_t restored;  // after extraction under umask 022
  };
  // The restored mode is the stored one without set-id and sticky bits and without the bits of the
  // umask. So 0666 becomes 0644, 04755 becomes 0755, and 01777 loses the sticky bit and then the
  // write bits of group and others, which gives 0755.
  const Case cases[] = {
      {"run.sh", 0755, 0755}, {"secret.key", 0600, 0600}, {"ro.txt", 0444, 0444},  {"group.txt", 0640, 0640},
      {"shared.txt", 0666, 0644}, {"setuid", 04755, 0755}, {"setgid", 02750, 0750}, {"sticky", 01777, 0755},
  };
  fs::create_directories("src");
  for (const auto& c : cases) {
    write_file(fs::path("src") / c.name, c.name);
    // chmod comes after the write for two reasons: it is not reduced by the umask, and writing to
    // a file can clear its set-id bits.
    ASSERT_EQ(::chmod((fs::path("src") / c.name).c_str(), c.mode), 0) << c.name;
  }
  Outcome a = orvex({"a", "-m1", "p.orv", "src"});
  ASSERT_EQ(a.code, 0) << a.err;
  Outcome x = orvex({"x", "-d", "out", "p.orv"});
  ASSERT_EQ(x.code, 0) << x.err;
  for (const auto& c : cases) {
    EXPECT_EQ(mode_of(fs::path("out/src") / c.name), c.restored) << c.name << std::oct << " stored from " << c.mode;
    EXPECT_EQ(read_file(fs::path("out/src") / c.name), c.name);
  }
  EXPECT_EQ(mode_of("out/src"), 0755u);
}

TEST_F(LinuxTest, ArchivesMadeElsewhereExtractAsBefore) {
  // Windows writers store 0644, or 0444 for a read-only file; a hostile
  // archive may ask for set-id bits, which are never given.
  build_archive("w.orv", {Item("plain.txt", "p", 0644), Item("readonly.txt", "r", 0444), Item("evil", "e", 06777),
                          Item("dir", true), Item("dir/in.txt", "i", 0644)});
  Outcome x = orvex({"x", "-d", "out", "w.orv"});
  ASSERT_EQ(x.code, 0) << x.err;
  EXPECT_EQ(mode_of("out/plain.txt"), 0644u);
  EXPECT_EQ(mode_of("out/readonly.txt"), 0444u);
  EXPECT_EQ(mode_of("out/evil"), 0755u);
  EXPECT_EQ(mode_of("out/dir"), 0755u);
  EXPECT_EQ(read_file("out/evil"), "e");
}

// Delete and overwrite both build a new file that takes the place of the old one, so the mode must
// be carried over or a private archive would become readable to others.
TEST_F(LinuxTest, ARewrittenArchiveKeepsItsMode) {
  write_file("one.txt", "1");
  write_file("two.txt", "2");
  Outcome a = orvex({"a", "-m1", "k.orv", "one.txt", "two.txt"});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_EQ(mode_of("k.orv"), 0644u) << "a new archive gets the usual mode";
  ASSERT_EQ(::chmod("k.orv", 0600), 0);
  Outcome d = orvex({"d", "k.orv", "one.txt"});
  ASSERT_EQ(d.code, 0) << d.err;
  EXPECT_EQ(mode_of("k.orv"), 0600u);
  Outcome replace = orvex({"a", "-o+", "-m1", "k.orv", "one.txt"});
  ASSERT_EQ(replace.code, 0) << replace.err;
  EXPECT_EQ(mode_of("k.orv"), 0600u);
  // A second mode shows that the old one is really carried over. With 0600 alone, a temporary file
  // that is simply created private would pass as well.
  ASSERT_EQ(::chmod("k.orv", 0640), 0);
  replace = orvex({"a", "-o+", "-m0", "k.orv", "two.txt"});
  ASSERT_EQ(replace.code, 0) << replace.err;
  EXPECT_EQ(mode_of("k.orv"), 0640u);
  EXPECT_TRUE(temp_leftovers(".").empty());
}

// The script starts the long add, waits for big.orv.tmp, and then runs the command after "--then".
// The first report is that of the second writer, which is refused at once, and the second report
// is that of the add, which must finish undisturbed.
TEST_F(LinuxTest, ASecondWriterIsRefusedAndTouchesNothing) {
  make_input("in");
  write_file("other.txt", "other");
  struct Case {
    const char* what;
    std::vector<std::string> second;
  };
  const Case cases[] = {
      {"add", {ORVEX, "a", "-o+", "-m1", "big.orv", "other.txt"}},
      {"delete", {ORVEX, "d", "big.orv", "in/b.txt"}},
  };
  for (const auto& c : cases) {
    Outcome first = orvex({"a", "-o+", "-m1", "big.orv", "in"});  // the archive the delete reads
    ASSERT_EQ(first.code, 0) << first.err;
    std::vector<std::string> args{"meanwhile", "big.orv.tmp", ORVEX, "a", "-o+", "-p", "-m1", "big.orv", "in", "--then"};
    args.insert(args.end(), c.second.begin(), c.second.end());
    auto ended = drive(args, true);
    ASSERT_EQ(ended.size(), 2u) << c.what;
    EXPECT_EQ(ended[0].word, "exit") << c.what;
    EXPECT_EQ(ended[0].code, 2) << c.what;
    EXPECT_EQ(ended[0].text,
              "ERROR: Archive 'big.orv' is being written by another process (its temporary file 'big.orv.tmp' is "
              "locked); nothing was changed.\n")
        << c.what;
    EXPECT_EQ(ended[1].code, 0) << c.what << ": " << ended[1].text;
    // The archive must be the one from the first writer: it opens with the password and has three
    // entries, the folder in and its two files. The add of other.txt would have left a single one.
    RunEnv env;
    env.set = {{"ORVEX_PASSWORD", PASSWORD}};
    Outcome t = orvex({"t", "big.orv"}, env);
    EXPECT_EQ(t.code, 0) << c.what << ": " << t.err;
    EXPECT_NE(t.out.find("All OK (3 entries)"), std::string::npos) << t.out;
    EXPECT_TRUE(temp_leftovers(".").empty()) << c.what;
  }
}

// The mere presence of a temporary archive must not block an add. What refuses a second writer is
// the lock on that file, and a lock ends with the process that held it.
TEST_F(LinuxTest, ALeftOverTemporaryArchiveIsReused) {
  write_file("one.txt", "1");
  write_file("r.orv.tmp", "left behind by a crash");
  Outcome a = orvex({"a", "-m1", "r.orv", "one.txt"});
  ASSERT_EQ(a.code, 0) << a.err;
  EXPECT_FALSE(fs::exists("r.orv.tmp"));
  EXPECT_EQ(orvex({"t", "r.orv"}).code, 0);
}

TEST_F(LinuxTest, ASignalDuringAddLeavesNothing) {
  make_input("in");
  for (const char* sig : {"SIGTERM", "SIGINT", "SIGHUP"}) {
    // The signal is sent once the temporary archive exists, so there is something to clean up. The
    // word "exit" with code 2 shows that orvex ended by itself and was not killed by the signal.
    auto ended = drive({"signal", sig, "big.orv.tmp", ORVEX, "a", "-p", "-m1", "big.orv", "in"}, true);
    ASSERT_EQ(ended.size(), 1u) << sig;
    EXPECT_EQ(ended[0].word, "exit") << sig;
    EXPECT_EQ(ended[0].code, 2) << sig;
    EXPECT_TRUE(ended[0].text.ends_with("ERROR: Cancelled.\n")) << sig << ": " << ended[0].text;
    EXPECT_FALSE(fs::exists("big.orv")) << sig;
    EXPECT_TRUE(temp_leftovers(".").empty()) << sig;
  }
}

TEST_F(LinuxTest, ASignalDuringExtractLeavesNothing) {
  std::string data;
  // Gives 8 MiB of hex digits in blocks of 16. The multiplier is odd, so the products modulo 2^64
  // do not repeat, and a block in the wrong place would differ.
  for (int i = 0; data.size() < (std::size_t(8) << 20); ++i) data += fmt::format("{:016x}", std::uint64_t(i) * 0x9E3779B97F4A7C15ULL);
  write_file("big.bin", data);
  Outcome a = orvex({"a", "-m0", "s.orv", "big.bin"});
  ASSERT_EQ(a.code, 0) << a.err;
  for (const char* sig : {"SIGTERM", "SIGINT", "SIGHUP"}) {
    // orvex reads the archive from a FIFO and is waiting for its second half,
    // with the first half of the file written, when the signal comes.
    auto ended = drive({"feed-signal", sig, "fifo.orv", "s.orv", "out/.*.orvex-part", ORVEX, "x", "-d", "out", "fifo.orv"});
    ASSERT_EQ(ended.size(), 1u) << sig;
    EXPECT_EQ(ended[0].word, "exit") << sig;
    EXPECT_EQ(ended[0].code, 2) << sig;
    EXPECT_EQ(ended[0].text, "ERROR: Cancelled.\n") << sig;
    EXPECT_TRUE(tree_of("out").empty()) << sig;
    fs::remove("fifo.orv");
  }
}

TEST_F(LinuxTest, CtrlCAtAPasswordPromptLeavesEchoOn) {
  write_file("one.txt", "1");
  Outcome a = orvex({"a", "-m1", "-p" + PASSWORD, "e.orv", "one.txt"});
  ASSERT_EQ(a.code, 0) << a.err;
  struct Case {
    const char* what;
    std::vector<std::string> argv;
  };
  const Case cases[] = {
      {"reading", {ORVEX, "x", "-d", "out", "e.orv"}},
      {"new archive", {ORVEX, "a", "-p", "n.orv", "one.txt"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"prompt-interrupt"};
    args.insert(args.end(), c.argv.begin(), c.argv.end());
    // No password is passed on, so both commands have to ask for one on the terminal, which is
    // where the interrupt reaches them.
    auto ended = drive(args);
    ASSERT_EQ(ended.size(), 1u) << c.what;
    EXPECT_EQ(ended[0].code, 2) << c.what << ": " << ended[0].text;
    EXPECT_TRUE(ended[0].text.starts_with("echo after: on\n")) << c.what << ": " << ended[0].text;
    // The terminal turns a line feed into carriage return and line feed, hence "\r\n" here. The
    // echo line checked above it is added by the script and ends in a plain "\n".
    EXPECT_TRUE(ended[0].text.ends_with("ERROR: Cancelled.\r\n")) << c.what << ": " << ended[0].text;
  }
  EXPECT_FALSE(fs::exists("out/one.txt"));
  EXPECT_FALSE(fs::exists("n.orv"));
  EXPECT_TRUE(temp_leftovers(".").empty());
}

TEST_F(LinuxTest, MediaTestSkipsAFifo) {
  // Opening a FIFO for reading waits until somebody opens it for writing, and nobody does here.
  // orvex must therefore recognise it before opening it. The time limit turns a wait into a failed
  // test.
  ASSERT_EQ(::mkfifo("pipe.wav", 0600), 0);
  write_file("text.txt", "not media");
  platform::ProcessOptions options;
  options.kill_after_ms = 60000;
  auto r = platform::run_process({ORVEX, "mt", "pipe.wav", "text.txt"}, options);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->killed_by_deadline) << "mt waited on the FIFO";
  EXPECT_EQ(r->exit_code, 1);
  EXPECT_EQ(r->stderr_text, "WARNING: Skipping special file 'pipe.wav'\n");
  // text.txt comes after the FIFO on the command line, so its name in the output shows that the
  // run went on.
  EXPECT_NE(r->stdout_text.find("text.txt"), std::string::npos) << r->stdout_text;
}

}  // namespace
}  // namespace orvex::test

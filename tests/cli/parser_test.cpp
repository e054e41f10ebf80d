/*
 * Feeds argument lists to the command-line parser and checks the resulting options, outcome kind
 * or exact error text. Three helpers unwrap the parser's variant result, so a table row needs only
 * its arguments and the expected values. The fixture near the end writes list files to a temporary
 * directory, has them read directly and through an @ argument, and removes them afterwards.
 * Messages are compared whole, so rewording one in the parser means changing it here as well.
 */
#include "cli/parser.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

#include "util/utf8.h"
#include "platform/files.h"
#include "platform/system.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

using Args = std::vector<std::string>;

// A parse error, or a help or version outcome, is recorded as a failure but does not stop the
// test. After an error the caller goes on with default options, so later mismatches in the same
// test may only follow from the first one.
CommandOptions run_ok(const Args& args) {
  auto r = parse_command_line(args);
  if (auto* e = std::get_if<CommandError>(&r)) {
    ADD_FAILURE() << "unexpected error: " << e->message;
    return {};
  }
  auto& o = std::get<ParseOutcome>(r);
  EXPECT_EQ(o.kind, ParseOutcome::Kind::Run);
  return o.options;
}

// The class and its exit code 7 are checked here, so each message obtained this way, including
// those about unreadable list files, is also pinned as a usage error.
std::string error_of(const Args& args) {
  auto r = parse_command_line(args);
  auto* e = std::get_if<CommandError>(&r);
  if (!e) {
    ADD_FAILURE() << "expected an error";
    return {};
  }
  EXPECT_EQ(e->error_class, ErrorClass::Usage);
  EXPECT_EQ(exit_code_of(e->error_class), 7);
  return e->message;
}

// Run is also the fallback after an error; the recorded failure marks the test as failed, not the
// returned kind.
ParseOutcome::Kind kind_of(const Args& args) {
  auto r = parse_command_line(args);
  if (auto* e = std::get_if<CommandError>(&r)) {
    ADD_FAILURE() << "unexpected error: " << e->message;
    return ParseOutcome::Kind::Run;
  }
  return std::get<ParseOutcome>(r).kind;
}

struct ErrorCase {
  Args args;
  const char* message;
};

TEST(ParserTest, UsageMessages) {
  // Several rows fix which error comes first: add without files reports the missing files even
  // when -d is present. The very long thread count does not fit in 64 bits and must be rejected,
  // not wrap round to a valid number. Command words are echoed as typed, so Add keeps its capital
  // in the usage line.
  const ErrorCase cases[] = {
      {{"x", "a.orv", "-P"}, "Option -P needs a password argument."},
      {{"x", "a.orv", "-d"}, "Option -d needs a directory argument."},
      {{"l", "a.orv", "-x"}, "Option -x needs a pattern argument."},
      {{"a", "-mt0", "a.orv", "f"}, "Invalid thread count in option '-mt0' (use -mt1 .. -mt256)."},
      {{"a", "-mt257", "a.orv", "f"}, "Invalid thread count in option '-mt257' (use -mt1 .. -mt256)."},
      {{"a", "-mt", "a.orv", "f"}, "Invalid thread count in option '-mt' (use -mt1 .. -mt256)."},
      {{"a", "-mt8x", "a.orv", "f"}, "Invalid thread count in option '-mt8x' (use -mt1 .. -mt256)."},
      {{"a", "-mt-8", "a.orv", "f"}, "Invalid thread count in option '-mt-8' (use -mt1 .. -mt256)."},
      {{"a", "-mt99999999999999999999999", "a.orv", "f"},
       "Invalid thread count in option '-mt99999999999999999999999' (use -mt1 .. -mt256)."},
      {{"a", "-m6", "a.orv", "f"}, "Invalid compression level '-m6' (use -m0 .. -m5)."},
      {{"a", "-m9", "a.orv", "f"}, "Invalid compression level '-m9' (use -m0 .. -m5)."},
      {{"a", "-Y", "a.orv", "f"}, "Unknown option '-Y'. Use 'orvex -help' to see all options."},
      {{"-zz"}, "Unknown option '-zz'. Use 'orvex -help' to see all options."},
      {{"--all-users"}, "Unknown option '--all-users'. Use 'orvex -help' to see all options."},
      {{},
       "Missing command.\nUsage: orvex <command> [options] <archive.orv> [files...]\n"
       "Use 'orvex -help' for the full list of commands and options."},
      {{"-y", "-q"},
       "Missing command.\nUsage: orvex <command> [options] <archive.orv> [files...]\n"
       "Use 'orvex -help' for the full list of commands and options."},
      {{"zip", "a.orv"},
       "Unknown command 'zip'. Valid commands: a, x, e, l, v, lb, t, d, p.\nUse 'orvex -help' for details."},
      {{"ZiP"}, "Unknown command 'ZiP'. Valid commands: a, x, e, l, v, lb, t, d, p.\nUse 'orvex -help' for details."},
      {{""}, "Unknown command ''. Valid commands: a, x, e, l, v, lb, t, d, p.\nUse 'orvex -help' for details."},
      {{"mt"}, "Missing file names.\nUsage: orvex mt [options] <file.wav|file.mod|file.bmp|...>..."},
      {{"Add"}, "Missing archive name for command 'Add'.\nUsage: orvex Add [options] <archive.orv> <files...>"},
      {{"l"}, "Missing archive name for command 'l'.\nUsage: orvex l [options] <archive.orv>"},
      {{"X", "-y"}, "Missing archive name for command 'X'.\nUsage: orvex X [options] <archive.orv>"},
      {{"x", "a.orv", "out/", "more\\"}, "More than one destination directory specified."},
      {{"x", "a.orv", "-d", "dir", "out/"}, "More than one destination directory specified."},
      {{"d", "a.orv"}, "Name the files or folders to delete.\nUsage: orvex d <archive.orv> <name|folder|wildcard>..."},
      {{"a", "a.orv"}, "No files specified to add.\nUsage: orvex a [options] <archive.orv> <file|dir|wildcard>..."},
      {{"a", "a.orv", "-d", "out"},
       "No files specified to add.\nUsage: orvex a [options] <archive.orv> <file|dir|wildcard>..."},
      {{"a", "a.orv", "f", "-d", "out"}, "A destination directory only makes sense when extracting."},
      // A switch error wins over a wrong command word: switches are examined first.
      {{"bogus", "-m7"}, "Invalid compression level '-m7' (use -m0 .. -m5)."},
      // An error before a help switch is reported; the help switch is never reached.
      {{"-Q", "-h"}, "Unknown option '-Q'. Use 'orvex -help' to see all options."},
  };
  for (const auto& c : cases) {
    // Brackets keep empty arguments and the borders between arguments visible in a failure: x and
    // a.orv print as [x][a.orv].
    std::string joined;
    for (const auto& a : c.args) joined += "[" + a + "]";
    EXPECT_EQ(error_of(c.args), c.message) << joined;
  }
}

TEST(ParserTest, HelpAndVersion) {
  using K = ParseOutcome::Kind;
  // The first help or version switch decides: -V before -h gives the version, the reverse gives
  // help. Bad switches after it raise no error, as -m9 and -zz show, and neither does an unknown
  // command word before it.
  const std::pair<Args, K> cases[] = {
      {{"-h"}, K::ShowHelp},
      {{"-H"}, K::ShowHelp},
      {{"-?"}, K::ShowHelp},
      {{"-help"}, K::ShowHelp},
      {{"--help"}, K::ShowHelp},
      {{"bogus", "-h"}, K::ShowHelp},
      {{"a", "-h", "-m9", "-zz"}, K::ShowHelp},
      {{"-V"}, K::ShowVersion},
      {{"-version"}, K::ShowVersion},
      {{"--version"}, K::ShowVersion},
      {{"-V", "-h"}, K::ShowVersion},
      {{"-h", "-V"}, K::ShowHelp},
  };
  for (const auto& [args, kind] : cases) EXPECT_EQ(kind_of(args), kind) << args.front();
  // "-v" is an ignored switch, not the version.
  EXPECT_EQ(run_ok({"-v", "l", "a.orv"}).command, CommandKind::List);
}

TEST(ParserTest, CommandWords) {
  // Words match without regard to case, and several share one command. The extra name is needed
  // because add and delete report an error without one.
  const std::pair<const char*, CommandKind> cases[] = {
      {"a", CommandKind::Add},          {"ADD", CommandKind::Add},          {"x", CommandKind::Extract},
      {"Extract", CommandKind::Extract}, {"e", CommandKind::ExtractFlat},  {"l", CommandKind::List},
      {"list", CommandKind::List},      {"v", CommandKind::ListVerbose},   {"vl", CommandKind::ListVerbose},
      {"lb", CommandKind::ListBare},    {"t", CommandKind::Test},          {"TEST", CommandKind::Test},
      {"d", CommandKind::Delete},       {"delete", CommandKind::Delete},   {"p", CommandKind::Print},
      {"print", CommandKind::Print},    {"cat", CommandKind::Print},
  };
  for (const auto& [word, kind] : cases) {
    auto o = run_ok({word, "arch.orv", "name"});
    EXPECT_EQ(o.command, kind) << word;
    EXPECT_EQ(o.names, Args{"name"});
  }
  // The media test has no archive, so its first positional argument is already a file name.
  auto mt = run_ok({"media", "a.wav", "b.bmp"});
  EXPECT_EQ(mt.command, CommandKind::MediaTest);
  EXPECT_EQ(mt.archive, "");
  EXPECT_EQ(mt.names, (Args{"a.wav", "b.bmp"}));
  // No trailing-separator rule for the media test.
  EXPECT_EQ(run_ok({"mt", "dir/"}).names, Args{"dir/"});
}

// These are the values the switch tests compare against to show that a switch changes nothing but
// its own setting. Zero threads means that no count was given, since -mt accepts only 1 to 256.
TEST(ParserTest, Defaults) {
  auto o = run_ok({"l", "a.orv"});
  EXPECT_EQ(o.archive, "a.orv");
  EXPECT_TRUE(o.names.empty());
  EXPECT_TRUE(o.exclusions.empty());
  EXPECT_FALSE(o.destination);
  EXPECT_EQ(o.password.kind, PasswordChoice::Kind::NotGiven);
  EXPECT_EQ(o.method, 2u);
  EXPECT_EQ(o.threads, 0u);
  EXPECT_FALSE(o.quiet);
  EXPECT_EQ(o.path_mode, PathMode::Full);
  EXPECT_EQ(o.filter_mode, FilterMode::Auto);
  EXPECT_EQ(o.overwrite, OverwriteMode::Ask);
}

TEST(ParserTest, SwitchesAnywhere) {
  // Switches are taken out wherever they stand, and what remains fills command, archive and names
  // in order. Here x, a.orv and name are left over, while -xskip carries its pattern attached.
  auto o = run_ok({"-q", "x", "-y", "a.orv", "-xskip", "name", "-ep1"});
  EXPECT_EQ(o.command, CommandKind::Extract);
  EXPECT_EQ(o.archive, "a.orv");
  EXPECT_EQ(o.names, Args{"name"});
  EXPECT_EQ(o.exclusions, Args{"skip"});
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.overwrite, OverwriteMode::Overwrite);
  EXPECT_EQ(o.path_mode, PathMode::NoBaseFolder);
}

TEST(ParserTest, DoubleDashEndsSwitches) {
  // After "--" even the command word can look like a switch.
  auto r = parse_command_line({"--", "-y"});
  ASSERT_TRUE(std::holds_alternative<CommandError>(r));
  EXPECT_EQ(std::get<CommandError>(r).message,
            "Unknown command '-y'. Valid commands: a, x, e, l, v, lb, t, d, p.\nUse 'orvex -help' for details.");
  // Only the first -- ends the switches; the second is kept as a name. The overwrite mode staying
  // at Ask shows that -y was not also acted on.
  auto l = run_ok({"l", "a.orv", "--", "-y", "-h", "--"});
  EXPECT_EQ(l.names, (Args{"-y", "-h", "--"}));
  EXPECT_EQ(l.overwrite, OverwriteMode::Ask);
  // "-" alone is positional.
  EXPECT_EQ(run_ok({"l", "a.orv", "-"}).names, Args{"-"});
}

TEST(ParserTest, ExclusionsAndDestination) {
  // A separate -x takes the next argument whatever it looks like, so -- is a pattern here and does
  // not end the switches. That is why the last argument still works as an attached -x and yields
  // *.tmp.
  auto o = run_ok({"l", "a.orv", "-x", "--", "-x", "-y", "-x*.tmp"});
  EXPECT_EQ(o.exclusions, (Args{"--", "-y", "*.tmp"}));
  EXPECT_EQ(o.overwrite, OverwriteMode::Ask);
  // A repeated -d replaces the earlier value and is no error, unlike -d together with a name
  // ending in a separator. Its value may begin with a dash.
  auto d = run_ok({"x", "a.orv", "-d", "first", "-d", "-weird"});
  ASSERT_TRUE(d.destination);
  EXPECT_EQ(*d.destination, "-weird");
  // An empty directory still counts as given: the optional holds an empty string, which is not the
  // same as having no -d.
  auto empty = run_ok({"x", "a.orv", "-d", ""});
  ASSERT_TRUE(empty.destination);
  EXPECT_EQ(*empty.destination, "");
  // For x and e, a name ending in a slash or backslash becomes the destination and leaves the list
  // of names. For l it stays a name, as checked below.
  auto x = run_ok({"x", "a.orv", "a.txt", "out\\"});
  EXPECT_EQ(x.names, Args{"a.txt"});
  ASSERT_TRUE(x.destination);
  EXPECT_EQ(*x.destination, "out\\");
  auto e = run_ok({"e", "a.orv", "*.jpg", "pics/"});
  EXPECT_EQ(*e.destination, "pics/");
  auto l = run_ok({"l", "a.orv", "out\\"});
  EXPECT_EQ(l.names, Args{"out\\"});
  EXPECT_FALSE(l.destination);
  // The test command accepts -d, while add rejects it in the usage table above.
  auto t = run_ok({"t", "a.orv", "-d", "somewhere"});
  EXPECT_EQ(*t.destination, "somewhere");
}

TEST(ParserTest, Passwords) {
  using K = PasswordChoice::Kind;
  struct Case {
    Args args;
    K kind;
    const char* text;
  };
  // -P takes the next argument even if that is empty or looks like a switch, while -p takes only
  // attached text and otherwise asks. The last password switch wins and must clear earlier text:
  // -pabc followed by -p leaves Ask with an empty string, not abc.
  const Case cases[] = {
      {{"-p"}, K::Ask, ""},
      {{"-e"}, K::Ask, ""},
      {{"-hp"}, K::Ask, ""},
      {{"-pabc"}, K::Given, "abc"},
      {{"-hpsecret"}, K::Given, "secret"},
      {{"-P", "-y"}, K::Given, "-y"},
      {{"-P", ""}, K::Given, ""},
      {{"-pabc", "-p"}, K::Ask, ""},
  };
  for (const auto& c : cases) {
    Args args = {"l", "a.orv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    auto o = run_ok(args);
    EXPECT_EQ(o.password.kind, c.kind) << c.args.front();
    EXPECT_EQ(o.password.text, c.text) << c.args.front();
    // In the row with -P and -y, the second argument is the password, so it must not change the
    // overwrite mode as well.
    EXPECT_EQ(o.overwrite, OverwriteMode::Ask);
  }
  // Unlike -p, -P has no attached form.
  EXPECT_EQ(error_of({"l", "a.orv", "-Pxyz"}), "Unknown option '-Pxyz'. Use 'orvex -help' to see all options.");
}

TEST(ParserTest, ModeSwitches) {
  struct Case {
    const char* sw;
    OverwriteMode overwrite;
    PathMode path;
    FilterMode filter;
    bool quiet;
  };
  using O = OverwriteMode;
  using P = PathMode;
  using F = FilterMode;
  // Each row states all four settings, so a switch that also disturbs one of the others fails. The
  // pairs -ep and -ep1, and -o and -or, check that a shorter switch is not mistaken for a longer
  // one that begins the same way.
  const Case cases[] = {
      {"-y", O::Overwrite, P::Full, F::Auto, false},    {"-o", O::Overwrite, P::Full, F::Auto, false},
      {"-o+", O::Overwrite, P::Full, F::Auto, false},   {"-n", O::Skip, P::Full, F::Auto, false},
      {"-o-", O::Skip, P::Full, F::Auto, false},        {"-or", O::Rename, P::Full, F::Auto, false},
      {"-j", O::Ask, P::NamesOnly, F::Auto, false},     {"-ep", O::Ask, P::NamesOnly, F::Auto, false},
      {"-ep1", O::Ask, P::NoBaseFolder, F::Auto, false}, {"-q", O::Ask, P::Full, F::Auto, true},
      {"-iq", O::Ask, P::Full, F::Auto, true},          {"-idq", O::Ask, P::Full, F::Auto, true},
      {"-inul", O::Ask, P::Full, F::Auto, true},        {"-mc-", O::Ask, P::Full, F::Off, false},
      {"-mc+", O::Ask, P::Full, F::Always, false},      {"-mc", O::Ask, P::Full, F::Auto, false},
  };
  for (const auto& c : cases) {
    auto o = run_ok({"l", "a.orv", c.sw});
    EXPECT_EQ(o.overwrite, c.overwrite) << c.sw;
    EXPECT_EQ(o.path_mode, c.path) << c.sw;
    EXPECT_EQ(o.filter_mode, c.filter) << c.sw;
    EXPECT_EQ(o.quiet, c.quiet) << c.sw;
  }
  // Auto is also the default, so the -mc row above would pass even if the switch did nothing.
  // After -mc- it has to set the mode back.
  EXPECT_EQ(run_ok({"l", "a.orv", "-mc-", "-mc"}).filter_mode, F::Auto);
}

TEST(ParserTest, ThreadsAndLevels) {
  // A plus sign and leading zeros are accepted, so +8 is 8 and 007 is 7, whereas the usage table
  // rejects -8.
  EXPECT_EQ(run_ok({"l", "a.orv", "-mt+8"}).threads, 8u);
  EXPECT_EQ(run_ok({"l", "a.orv", "-mt1"}).threads, 1u);
  EXPECT_EQ(run_ok({"l", "a.orv", "-mt256"}).threads, 256u);
  EXPECT_EQ(run_ok({"l", "a.orv", "-mt007"}).threads, 7u);

  // Method and level are separate results. The -m digits and the bare digits use different scales:
  // -m3 gives level 9, -3 gives level 3, and -7 gives level 9 again.
  struct Case {
    Args switches;
    std::uint32_t method;
    std::optional<std::int32_t> level;
  };
  // -m5 and -m0 change the method but leave the level alone, so -m3 then -m5 ends at method 2 with
  // level 9, and -m4 then -m0 at method 0 with level 15. Switches such as -md64 and -ma5 leave
  // both at their defaults, and -ms after -m2 keeps method 1 and level 3.
  const Case cases[] = {
      {{"-m0"}, 0, std::nullopt}, {{"-0"}, 0, std::nullopt}, {{"-m1"}, 1, 1},    {{"-1"}, 1, 1},
      {{"-m2"}, 1, 3},            {{"-m3"}, 1, 9},           {{"-m4"}, 1, 15},   {{"-m5"}, 2, std::nullopt},
      {{"-9"}, 2, std::nullopt},  {{"-2"}, 1, 2},            {{"-3"}, 1, 3},     {{"-4"}, 1, 4},
      {{"-5"}, 1, 5},             {{"-6"}, 1, 6},            {{"-7"}, 1, 9},     {{"-8"}, 1, 12},
      {{"-m3", "-m5"}, 2, 9},     {{"-m4", "-m0"}, 0, 15},   {{"-m+"}, 2, std::nullopt},
      {{"-m"}, 2, std::nullopt},  {{"-md64"}, 2, std::nullopt}, {{"-m2", "-ms"}, 1, 3},
      {{"-ma5"}, 2, std::nullopt}, {{"-mx9"}, 2, std::nullopt},
  };
  for (const auto& c : cases) {
    Args args = {"l", "a.orv"};
    args.insert(args.end(), c.switches.begin(), c.switches.end());
    auto o = run_ok(args);
    EXPECT_EQ(o.method, c.method) << c.switches.front();
    EXPECT_EQ(o.level, c.level) << c.switches.front();
  }
}

TEST(ParserTest, IgnoredSwitches) {
  // The list is declared by an included header, so a switch added there is tested here too.
  // Putting the switch before the archive name shows that it does not swallow the next argument.
  for (auto sw : IGNORED_SWITCHES) {
    auto o = run_ok({"l", std::string(sw), "a.orv"});
    EXPECT_EQ(o.archive, "a.orv") << sw;
    EXPECT_TRUE(o.names.empty()) << sw;
  }
  // These carry any value inside the same argument, so a.orv must still be read as the archive.
  for (const char* sw : {"-ts", "-tsm", "-rr5%", "-ri1", "-agYYMMDD", "-ap", "-scUTF8", "-ilogx", "-ierrx",
                         "-ioff", "-ioff1", "-w/tmp", "-wx"}) {
    auto o = run_ok({"l", sw, "a.orv"});
    EXPECT_EQ(o.archive, "a.orv") << sw;
  }
  // Prefixes only count from their length on; and matching is case-sensitive.
  for (const char* sw : {"-io", "-iof", "-il", "-R", "-S", "-TS"}) {
    EXPECT_EQ(error_of({"l", sw, "a.orv"}),
              std::string("Unknown option '") + sw + "'. Use 'orvex -help' to see all options.");
  }
}

TEST(ParserTest, ArchiveExtensionForAdd) {
  // Add appends .orv only if the last path component has no extension. A dot at its start does not
  // count as one, so .cfg becomes .cfg.orv, but a dot at its end does, so backup. stays unchanged.
  // The dot in dir.d belongs to a folder and is not considered.
  const std::pair<const char*, const char*> cases[] = {
      {"backup", "backup.orv"},       {".cfg", ".cfg.orv"},          {"backup.", "backup."},
      {"backup.zip", "backup.zip"},   {"dir.d/backup", "dir.d/backup.orv"}, {"a.orv", "a.orv"},
      {"dir/.hidden", "dir/.hidden.orv"},
  };
  for (const auto& [typed, stored] : cases) EXPECT_EQ(run_ok({"a", typed, "f"}).archive, stored) << typed;
  EXPECT_EQ(run_ok({"l", "backup"}).archive, "backup");
}

class ListFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The test name keeps the directories of this fixture's tests apart.
    dir_ = platform::temp_dir() + "/orvex-parser-test-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
           "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    // A fatal failure in SetUp keeps the test body from running without its directory.
    ASSERT_TRUE(platform::make_dirs(dir_));
  }
  void TearDown() override {
    // Files go first because the directory is then removed as an empty one.
    for (const auto& f : files_) (void)platform::remove_file(f);
    (void)platform::remove_empty_dir(dir_);
  }
  // Stores the bytes unchanged and adds the path to files_, since TearDown deletes only what is
  // listed there. A test that creates a file in some other way must add it too.
  std::string write(const std::string& name, const std::string& bytes) {
    std::string path = dir_ + "/" + name;
    auto f = platform::create_truncate_nofollow(path);
    EXPECT_TRUE(f);
    EXPECT_TRUE(f->write_all({reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()}));
    files_.push_back(path);
    return path;
  }
  std::string dir_;
  std::vector<std::string> files_;
};

TEST_F(ListFileTest, TrimsAndSplits) {
  // Ten lines give seven names. Both leading byte order marks go, carriage returns go with the
  // line end, and blank lines and an empty pair of quotes yield nothing. Spaces, including U+00A0
  // and U+3000, are trimmed outside the quotes, and the quotes are then removed. A byte that is
  // not UTF-8 becomes U+FFFD, and the last line needs no line feed.
  std::string path = write("list.txt",
                           "\xEF\xBB\xBF\xEF\xBB\xBF" "first.txt\r\n"
                           "\r\n"
                           "   \t\r\n"
                           "  \"my file.txt\"  \r\n"
                           "\xC2\xA0" "nbsp.txt\xE3\x80\x80\n"
                           "bad\xFF" "byte\n"
                           "\"\"\n"
                           "dir/\n"
                           "@nested\n"
                           "last");
  auto r = read_list_file(path);
  ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(r));
  // The literal is split before byte because a hex escape would otherwise take the letter b as one
  // more digit.
  EXPECT_EQ(std::get<std::vector<std::string>>(r),
            (Args{"first.txt", "my file.txt", "nbsp.txt", "bad\xEF\xBF\xBD" "byte", "dir/", "@nested", "last"}));

  // Entries are names, whatever they look like, also for extraction.
  auto o = run_ok({"x", "a.orv", "before", "@" + path, "after"});
  // The entries appear where the @ argument stood, between before and after. Typed directly, dir/
  // would become the destination; read from a list it stays a name, and @nested is not opened as
  // another list.
  EXPECT_EQ(o.names, (Args{"before", "first.txt", "my file.txt", "nbsp.txt", "bad\xEF\xBF\xBD" "byte", "dir/",
                           "@nested", "last", "after"}));
  EXPECT_FALSE(o.destination);
  auto m = run_ok({"mt", "@" + path});
  EXPECT_EQ(m.names.size(), 7u);
  // "@" alone is a name.
  EXPECT_EQ(run_ok({"l", "a.orv", "@"}).names, Args{"@"});
}

TEST_F(ListFileTest, EmptyFileAndFinalLineFeed) {
  // If the read failed, std::get would throw and the test would fail, so the alternative is not
  // checked separately.
  auto empty = read_list_file(write("empty.txt", ""));
  EXPECT_TRUE(std::get<std::vector<std::string>>(empty).empty());
  // A final line feed ends the last line and does not begin an empty one.
  auto one = read_list_file(write("one.txt", "a\n"));
  EXPECT_EQ(std::get<std::vector<std::string>>(one), Args{"a"});
  // An empty list leaves add without files.
  EXPECT_EQ(error_of({"a", "x.orv", "@" + dir_ + "/empty.txt"}),
            "No files specified to add.\nUsage: orvex a [options] <archive.orv> <file|dir|wildcard>...");
}

TEST_F(ListFileTest, HostileBytes) {
  // Random bytes, heavy on the characters the reader cares about.
  const char alphabet[] = "\n\r\"\t @-/\\\xEF\xBB\xBF\xC2\xA0\xFF\x80\xE3\x80" "a";
  // The fixed starting state produces the same bytes on each run, so a failing round can be
  // repeated.
  std::uint32_t state = 12345;
  for (int round = 0; round < 20; ++round) {
    std::string bytes;
    for (int i = 0; i < 2000; ++i) {
      state = state * 1103515245u + 12345u;
      // The upper half of the state is used because the low bits of such a generator repeat after
      // short periods. One is subtracted because sizeof counts the terminating zero, which must
      // not be picked.
      bytes.push_back(alphabet[(state >> 16) % (sizeof alphabet - 1)]);
    }
    auto r = read_list_file(write("hostile" + std::to_string(round), bytes));
    ASSERT_TRUE(std::holds_alternative<std::vector<std::string>>(r));
    for (const auto& e : std::get<std::vector<std::string>>(r)) {
      // The expected names are not known for random input, so only rules that hold for whatever
      // was read are checked: no empty entry, valid UTF-8 after replacement, no line feed inside
      // and no quote at either end.
      EXPECT_FALSE(e.empty());
      EXPECT_TRUE(is_valid_utf8(e));
      EXPECT_EQ(e.find('\n'), std::string::npos);
      EXPECT_NE(e.front(), '"');
      EXPECT_NE(e.back(), '"');
    }
  }
}

TEST_F(ListFileTest, MissingFile) {
  ORVEX_SKIP_ON_WINDOWS("checks the C library's error texts of Linux; Windows has its own");
  std::string missing = dir_ + "/missing.txt";
  // Error numbers 2 and 21 are ENOENT and EISDIR on Linux. A missing file and a directory share
  // one message format: path, system text, number.
  EXPECT_EQ(error_of({"a", "x.orv", "@" + missing}),
            "Cannot read list file '" + missing + "': No such file or directory (os error 2)");
  EXPECT_EQ(error_of({"mt", "@" + missing}),
            "Cannot read list file '" + missing + "': No such file or directory (os error 2)");
  EXPECT_EQ(error_of({"l", "x.orv", "@" + dir_}),
            "Cannot read list file '" + dir_ + "': Is a directory (os error 21)");
}

}  // namespace
}  // namespace orvex

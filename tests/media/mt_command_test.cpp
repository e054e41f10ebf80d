// The media-test command: its table, its warnings and its exit code.
#include "cli/commands.h"
#include "media_test_util.h"

namespace orvex::test {
namespace {

// code stays at -1 unless the command returned an int, so a check for 0 or 1 also fails when the
// result holds its other alternative.
struct MtRun {
  std::string out, err;
  int code = -1;
};

// Runs the command in this process with both output streams captured. The captures end before any
// caller makes a check, so the text a failed check prints is not swallowed.
MtRun run_mt(std::vector<std::string> names, std::uint32_t method = 2) {
  CommandOptions o;
  o.command = CommandKind::MediaTest;
  o.names = std::move(names);
  o.method = method;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  auto r = run_media_test_command(o);
  MtRun m;
  m.out = testing::internal::GetCapturedStdout();
  m.err = testing::internal::GetCapturedStderr();
  if (auto* code = std::get_if<int>(&r)) m.code = *code;
  return m;
}

// Splits at each newline and drops it. Blank lines are kept: "a\n\nb\n" gives "a", "" and "b",
// while an empty string gives no lines at all.
std::vector<std::string> lines(const std::string& s) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < s.size()) {
    std::size_t nl = s.find('\n', pos);
    out.push_back(s.substr(pos, nl - pos));
    pos = nl + 1;
  }
  return out;
}

TEST(MediaTestCommand, TableAndSummary) {
  std::string wav8 = temp_path("mt8.wav"), wav16 = temp_path("mt16.wav"), bmp = temp_path("mt.bmp");
  std::string text = temp_path("mt.txt");
  WavSpec s8;
  s8.channels = 1;
  s8.bits = 8;
  write_file(wav8, make_wav(s8, signal_bytes(20000)));
  write_file(wav16, make_wav(WavSpec{}, signal_bytes(40000)));
  write_file(bmp, make_bmp({128, 128, 24, 0, 40}));
  write_file(text, Bytes(300, 'a'));
  MtRun r = run_mt({wav8, wav16, bmp, text});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err, "");
  auto l = lines(r.out);
  // Two header lines, four file rows, a closing rule and the summary make eight. This must stop
  // the test on a mismatch, because the checks below index up to l[7].
  ASSERT_EQ(l.size(), 8u) << r.out;
  EXPECT_EQ(l[0], "File                         Type      Samples      zstd-3  Filters (size)               Best");
  EXPECT_EQ(l[1], std::string(110, '-'));
  // Names longer than 28 characters are shown as "..." and their last 25.
  std::string shown8 = "..." + wav8.substr(wav8.size() - 25);
  // The 3 dots and 25 characters fill the 28-character column, and the 29th character is the space
  // before the next one.
  EXPECT_EQ(l[2].substr(0, 29), shown8 + " ");
  EXPECT_NE(l[2].find("WAV   "), std::string::npos);
  EXPECT_NE(l[2].find("OAC "), std::string::npos);
  // The leading comma shows that another filter is listed before this one.
  EXPECT_NE(l[2].find(", Shuf+Delta "), std::string::npos);
  EXPECT_EQ(l[2].find("Shuffle "), std::string::npos);  // not a candidate for 8-bit audio
  EXPECT_NE(l[3].find("OAC "), std::string::npos);
  EXPECT_NE(l[3].find(", Shuffle "), std::string::npos);
  EXPECT_NE(l[4].find("BMP   "), std::string::npos);
  EXPECT_NE(l[4].find("MED "), std::string::npos);
  EXPECT_NE(l[4].find("% of zstd-3)"), std::string::npos);
  EXPECT_NE(l[5].find("-             300  not a supported uncompressed media file (WAV/AIFF/MOD/BMP)"), std::string::npos);
  EXPECT_EQ(l[6], std::string(110, '-'));
  // rfind with position 0 can match only at the start of the line. The text file has a row above
  // but is not counted, hence 3 and not 4.
  EXPECT_EQ(l[7].rfind("3 media file(s): plain zstd-3 ", 0), 0u) << l[7];
}

TEST(MediaTestCommand, NotMediaOnlyAndMissingFiles) {
  std::string text = temp_path("only.txt");
  write_file(text, Bytes(10, 'x'));
  MtRun r = run_mt({text});
  EXPECT_EQ(r.code, 0);
  // The three lines are the header, the rule and the row of the text file.
  EXPECT_EQ(lines(r.out).size(), 3u);  // no summary without media
  MtRun m = run_mt({temp_path("missing.wav"), text});
  // A file that cannot be opened sets the exit code to 1 but does not end the run. The text file
  // after it still gets its row, and the missing one appears only in the warning.
  EXPECT_EQ(m.code, 1);
  EXPECT_EQ(m.err.rfind("WARNING: cannot open '", 0), 0u) << m.err;
  EXPECT_EQ(lines(m.out).size(), 3u);
}

TEST(MediaTestCommand, NoiseShowsPlainCompression) {
  std::string noise = temp_path("noise16.wav");
  write_file(noise, make_wav(WavSpec{}, random_bytes(60000)));
  MtRun r = run_mt({noise}, 1);
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("none (plain compression)"), std::string::npos) << r.out;
}

}  // namespace
}  // namespace orvex::test

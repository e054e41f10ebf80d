// Media made by Debian tools in the test: sox audio, ImageMagick bitmaps,
// espeak-ng speech, and the tracker modules of the tecnoballz-data package.
#include "media/audio_codec.h"
#include "media_test_util.h"
#include "../windows_skip.h"

namespace orvex::test {
namespace {

// Absolute paths, so PATH has no say in which program runs. Each test checks that its tool exists
// and skips itself when it does not.
const char* SOX = "/usr/bin/sox";
const char* CONVERT = "/usr/bin/convert";  // ImageMagick itself, not a stand-in earlier on PATH
const char* ESPEAK = "/usr/bin/espeak-ng";
const char* MODULE_DIR = "/usr/share/games/tecnoballz/musics";

// Lists the audio filters to try on this file. A sample of 8 bits is a single byte, so there are
// no byte planes to separate and plain Shuffle is left out. OAC joins only when its codec is
// available.
std::vector<std::uint8_t> methods_for(const MediaInfo& m) {
  std::vector<std::uint8_t> v;
  v.reserve(3);
  v.push_back(AUDIO_METHOD_SHUF_DELTA);
  if (m.bits != 8) v.push_back(AUDIO_METHOD_SHUFFLE);
  if (oac_codec_available()) v.push_back(AUDIO_METHOD_OAC);
  return v;
}

// Every filter of the file's kind restores it exactly, and the trial runs.
void check_media_file(const std::string& path, MediaContainer container) {
  Bytes file = read_file(path);
  MediaInfo m = sniff_bytes(file);
  // A failed ASSERT leaves only this helper, not the test that called it, so a loop in the caller
  // goes on to its next file. It has to come before the round trips, which need a recognised kind.
  ASSERT_NE(m.kind, MediaKind::None) << path;
  EXPECT_EQ(m.container, container) << path;
  if (m.kind == MediaKind::Audio)
    for (std::uint8_t method : methods_for(m)) expect_round_trip(file, m, method, 1);
  else
    expect_round_trip(file, m, IMAGE_METHOD_MED);
  MemoryRandomReader r(file);
  auto t = choose_media_filter_trial(r, m, 0, false);
  ASSERT_TRUE(t.has_value()) << path << ": " << t.error().text();
  // The trial must have measured each candidate for this kind of file and dropped none along the
  // way.
  EXPECT_EQ(t->candidates.size(), filter_candidates(m).size());
}

TEST(RealMedia, SoxWavAndAiff) {
  ORVEX_SKIP_ON_WINDOWS("needs Linux tools (sox, ImageMagick, espeak, zip, gzip) that a Windows program cannot start");
  if (!tool_exists(SOX)) GTEST_SKIP() << "sox is not installed (scripts/setup --test)";
  // Two containers, four widths and five channel counts make 40 files, each with its own name so
  // that none overwrites another.
  for (const char* ext : {"wav", "aiff"})
    for (unsigned bits : {8u, 16u, 24u, 32u})
      for (unsigned ch : {1u, 2u, 3u, 6u, 8u}) {
        std::string path = temp_path("sox-" + std::to_string(bits) + "-" + std::to_string(ch) + "." + ext);
        // -n gives sox no input file, so the synth effect makes the sound itself: one second at
        // 11025 Hz, which is where the 11025 frames checked below come from.
        std::string cmd = std::string(SOX) + " -n -r 11025 -b " + std::to_string(bits) + " -c " + std::to_string(ch) +
                          " " + path + " synth 1 pluck C3 pluck E4 sine 440 vol 0.6";
        ASSERT_EQ(run(cmd), 0) << cmd;
        check_media_file(path, std::string(ext) == "wav" ? MediaContainer::Wav : MediaContainer::Aiff);
        MediaInfo m = sniff_bytes(read_file(path));
        EXPECT_EQ(m.channels, ch);
        EXPECT_EQ(m.bits, bits);
        EXPECT_EQ(m.frames, 11025u);
      }
}

TEST(RealMedia, EspeakSpeech) {
  ORVEX_SKIP_ON_WINDOWS("needs Linux tools (sox, ImageMagick, espeak, zip, gzip) that a Windows program cannot start");
  if (!tool_exists(ESPEAK)) GTEST_SKIP() << "espeak-ng is not installed";
  std::string path = temp_path("speech.wav");
  // The sentence is in single quotes so that the shell passes it as one argument.
  ASSERT_EQ(run(std::string(ESPEAK) + " -w " + path + " 'The archive keeps every byte of this sentence.'"), 0);
  check_media_file(path, MediaContainer::Wav);
}

TEST(RealMedia, TrackerModules) {
  // The path checked here is a directory. Iterating over it when it does not exist would throw, so
  // this test has to come first.
  if (!tool_exists(MODULE_DIR)) GTEST_SKIP() << "tecnoballz-data is not installed (scripts/setup --test)";
  // Counts the modules that went through the full check. Without the minimum after the loop, a
  // directory with no .mod files would pass without testing anything.
  int modules = 0;
  for (const auto& entry : std::filesystem::directory_iterator(MODULE_DIR)) {
    std::string path = entry.path().string();
    if (entry.path().extension() != ".mod") continue;
    Bytes file = read_file(path);
    MediaInfo m = sniff_bytes(file);
    if (entry.path().filename() == "area1-game2.mod") {
      // Named .mod but another format: detection looks at the content only.
      EXPECT_EQ(m.kind, MediaKind::None) << path;
      continue;
    }
    ASSERT_EQ(m.kind, MediaKind::Audio) << path;
    EXPECT_EQ(m.container, MediaContainer::TrackerModule);
    // The samples of a module are treated as one run of signed mono audio, however many channels
    // the music plays on.
    EXPECT_EQ(m.channels, 1);
    EXPECT_TRUE(m.is_signed);
    check_media_file(path, MediaContainer::TrackerModule);
    ++modules;
  }
  EXPECT_GE(modules, 10);
}

TEST(RealMedia, ImageMagickBitmaps) {
  ORVEX_SKIP_ON_WINDOWS("needs Linux tools (sox, ImageMagick, espeak, zip, gzip) that a Windows program cannot start");
  if (!tool_exists(CONVERT)) GTEST_SKIP() << "ImageMagick is not installed (scripts/setup --test)";
  // bpp is the depth the sniffer must report. The plasma images have a fixed seed, so that their
  // random pattern repeats from run to run.
  struct Case {
    const char* name;
    const char* args;
    unsigned bpp;
  } cases[] = {
      {"rgb24.bmp", "-size 320x203 gradient:red-blue -type TrueColor", 24},
      {"pal8.bmp", "-seed 4 -size 301x200 plasma:fractal -type Palette -colors 200 -compress None", 8},
      {"argb32.bmp", "-size 100x80 gradient:yellow-green -alpha set -channel A -evaluate set 50% +channel "
                     "-define bmp3:alpha=true", 32},
      {"big24.bmp", "-seed 5 -size 1400x1100 plasma:fractal -type TrueColor", 24},  // over 4 MiB
  };
  for (const Case& c : cases) {
    std::string path = temp_path(c.name);
    // The BMP3: prefix makes ImageMagick write version 3 of the format, whatever the file name or
    // its own default would suggest.
    ASSERT_EQ(run(std::string(CONVERT) + " " + c.args + " BMP3:" + path), 0) << c.name;
    Bytes file = read_file(path);
    MediaInfo m = sniff_bytes(file);
    ASSERT_EQ(m.kind, MediaKind::Image) << c.name;
    EXPECT_EQ(m.bits_per_pixel, c.bpp) << c.name;
    check_media_file(path, MediaContainer::Bmp);
    // A row takes 1400 * 3 = 4200 bytes, so 1100 rows come to 4620000 bytes, more than the trial
    // reads from an image.
    if (std::string(c.name) == "big24.bmp") {
      EXPECT_GT(m.run_bytes(), TRIAL_IMAGE_BYTES);
      MemoryRandomReader r(file);
      auto t = choose_media_filter_trial(r, m, 0, false);
      ASSERT_TRUE(t.has_value());
      // Only whole rows are sampled, so the limit is rounded down to a multiple of the stride.
      // With 4 MiB and 4200 bytes per row that is 998 rows, or 4191600 bytes.
      EXPECT_EQ(t->sampled_bytes, (TRIAL_IMAGE_BYTES / m.stride) * m.stride);
    }
  }
}

// The file is built in memory, so this test needs no installed tool and is not skipped.
TEST(RealMedia, HandBuiltSowtAifcIsPlain) {
  // Little-endian AIFC is not taken for big-endian PCM.
  Bytes aifc = make_aiff(2, 16, signal_bytes(20000), "sowt");
  EXPECT_EQ(sniff_bytes(aifc).kind, MediaKind::None);
}

}  // namespace
}  // namespace orvex::test

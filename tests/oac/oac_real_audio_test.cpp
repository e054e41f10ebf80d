// Real recordings and tool-made signals: WAV files made by sox (widths 8 to
// 32, one to eight channels) and speech from espeak-ng come back exactly.
// Each case is skipped with a message when its tool is not installed.
#include <gtest/gtest.h>

#include "oac/oac.h"
#include "oac_test_util.h"
#include "platform/files.h"

namespace orvex {
namespace {

// The name serves three ends: it is the WAV file's base name, the gtest name suffix and the key
// for the size exemption in the test. It must therefore be unique and hold only letters, digits
// and underscores. The channels and bits fields are what the read file is checked against, so they
// have to agree with what the command makes.
struct ToolCase {
  const char* name;
  const char* tool;
  std::string command;  // {} is replaced by the output path
  unsigned channels;
  unsigned bits;
};

// Only the first {} is replaced, and the path is put in single quotes so that a space in it stays
// within one shell argument. A command without {} makes replace throw std::out_of_range, since
// find then returns npos.
std::string fill(std::string command, const std::string& path) {
  const auto at = command.find("{}");
  return command.replace(at, 2, "'" + path + "'");
}

std::vector<ToolCase> cases() {
  return {
      {"sox_mono_8", "sox", "sox -n -r 8000 -b 8 -c 1 {} synth 0.6 sine 300 sine 440 2>/dev/null", 1, 8},
      {"sox_stereo_16", "sox", "sox -n -r 44100 -b 16 -c 2 {} synth 0.5 sine 440 pluck 220 2>/dev/null", 2, 16},
      {"sox_3ch_24", "sox", "sox -n -r 48000 -b 24 -c 3 {} synth 0.3 sine 500 square 60 pinknoise 2>/dev/null", 3, 24},
      {"sox_6ch_16", "sox", "sox -n -r 48000 -b 16 -c 6 {} synth 0.2 sine 100 sine 200 sine 300 sine 400 brownnoise whitenoise 2>/dev/null", 6, 16},
      {"sox_8ch_32", "sox", "sox -n -r 44100 -b 32 -c 8 {} synth 0.15 sine 1000 2>/dev/null", 8, 32},
      {"espeak_speech", "espeak-ng", "espeak-ng -w {} 'Every sample of this sentence must come back exactly.'", 1, 16},
  };
}

// gtest finds this by argument-dependent lookup and prints the name instead of dumping the
// struct's bytes.
void PrintTo(const ToolCase& c, std::ostream* os) { *os << c.name; }

class OacRealAudio : public ::testing::TestWithParam<ToolCase> {};

// One WAV is made and read once, then cut, encoded and decoded again for each effort.
TEST_P(OacRealAudio, RoundTripsExactly) {
  const ToolCase& c = GetParam();
  if (!oac_test::have_tool(c.tool)) GTEST_SKIP() << c.tool << " is not installed (Debian package " << c.tool << ")";
  const std::string path = oac_test::scratch_dir() + "/" + c.name + ".wav";
  ASSERT_TRUE(oac_test::run_command(fill(c.command, path))) << c.command;
  const auto wav = oac_test::read_wav(path);
  (void)platform::remove_file(path);
  (void)platform::remove_empty_dir(oac_test::scratch_dir());
  ASSERT_TRUE(wav) << "cannot read " << path;
  ASSERT_EQ(wav->channels, c.channels);
  ASSERT_EQ(wav->bits, c.bits);
  const std::size_t frames = wav->samples[0].size();
  // The shortest sox case is 0.6 s at 8000 Hz, 4800 frames, so 1000 catches a tool that wrote a
  // truncated file.
  ASSERT_GT(frames, 1000u);
  const double pcm = static_cast<double>(frames) * c.channels * (c.bits / 8);
  for (unsigned effort = 0; effort <= OAC_MAX_EFFORT; ++effort) {
    SCOPED_TRACE(testing::Message() << c.name << " effort " << effort);
    // Through the checked encoder on two threads, decoded block by block.
    std::vector<OacSamples> blocks;
    // The last block holds whatever remains, so its length is taken from the block itself when
    // decoding.
    for (std::size_t s = 0; s < frames; s += OAC_BLOCK_FRAMES) {
      const std::size_t n = std::min(OAC_BLOCK_FRAMES, frames - s);
      OacSamples b(c.channels);
      for (unsigned ch = 0; ch < c.channels; ++ch)
        b[ch].assign(wav->samples[ch].begin() + static_cast<std::ptrdiff_t>(s),
                     wav->samples[ch].begin() + static_cast<std::ptrdiff_t>(s + n));
      blocks.push_back(std::move(b));
    }
    auto encoded = oac_encode_blocks_checked(blocks, c.bits, effort, 2);
    ASSERT_TRUE(encoded) << encoded.error().message;
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < blocks.size(); ++i) {
      auto back = oac_decode_block((*encoded)[i], c.channels, c.bits, blocks[i][0].size());
      ASSERT_TRUE(back) << back.error().message;
      ASSERT_EQ(*back, blocks[i]) << "block " << i;
      bytes += (*encoded)[i].size();
    }
    // Tool-made tones and speech are far from noise.
    if (std::string(c.name) != "sox_6ch_16" && std::string(c.name) != "sox_3ch_24") {
      // The two exempt cases contain noise generators, which compress poorly. For 4800 mono 8-bit
      // frames pcm is 4800 bytes, and the blocks together must stay below 3600.
      EXPECT_LT(static_cast<double>(bytes), 0.75 * pcm);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Tools, OacRealAudio, ::testing::ValuesIn(cases()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace orvex

// The twelve sound images (sizes, headers, samples; measured again by sox) and
// the rules of playing them, against a sink that records what it is given.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <thread>

#include "settings/settings.h"
#include "platform/process.h"
#include "platform/session.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "../env_guard.h"
#include "sfx/sfx.h"
#include "util/fault.h"
#include "../windows_skip.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

const char* SOX = "/usr/bin/sox";
const char* ENV = "/usr/bin/env";

// The sample count of each sound: the length of its longest part plus 20 ms at 44.1 kHz.
constexpr std::size_t SAMPLES[SOUND_COUNT] = {2425, 11907, 11907, 3969, 10584, 17199,
                                              32634, 18963, 11466, 10143, 21168, 4851};

std::int16_t sample(const Bytes& wav, std::size_t i) {
  return std::int16_t(wav[44 + 2 * i] | (wav[45 + 2 * i] << 8));
}

using test::EnvGuard;

class RecordingSink final : public platform::SoundSink {
 public:
  void play(std::span<const std::uint8_t> wav) override { played.emplace_back(wav.begin(), wav.end()); }
  std::vector<Bytes> played;
};

fs::path scratch_dir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  fs::path dir = fs::path(platform::temp_dir()) / ("orvex-sfx-" + std::to_string(::getpid()) + "-" + info->name());
  fs::remove_all(dir);
  fs::create_directories(dir);
  return dir;
}

TEST(SoundImages, SizesAndHeaders) {
  const SoundTable& table = prepare_sounds();
  EXPECT_EQ(&table, &prepare_sounds());
  for (std::size_t id = 0; id < SOUND_COUNT; ++id) {
    const Bytes& wav = table[id];
    const std::size_t n = SAMPLES[id];
    ASSERT_EQ(wav.size(), 44 + 2 * n) << "sound " << id;
    EXPECT_EQ(wav, synth_sound(id)) << "sound " << id;
    Bytes header(wav.begin(), wav.begin() + 44);
    Bytes want = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0, 1, 0,
                  1,   0,   0x44, 0xAC, 0, 0, 0x88, 0x58, 1, 0, 2, 0, 16, 0, 'd', 'a', 't', 'a', 0, 0, 0, 0};
    std::uint32_t riff = std::uint32_t(36 + 2 * n), data = std::uint32_t(2 * n);
    for (int i = 0; i < 4; ++i) {
      want[4 + i] = std::uint8_t(riff >> (8 * i));
      want[40 + i] = std::uint8_t(data >> (8 * i));
    }
    EXPECT_EQ(header, want) << "sound " << id;
    EXPECT_EQ(sample(wav, n - 1), 0) << "sound " << id;  // faded out to an exact zero
    int peak = 0;
    for (std::size_t i = 0; i < n; ++i) peak = std::max(peak, std::abs(int(sample(wav, i))));
    EXPECT_LE(peak, 32000) << "sound " << id;
    EXPECT_GT(peak, 1000) << "sound " << id;  // audible
  }
  EXPECT_EQ(table[0].size(), 4894u);
  EXPECT_EQ(table[6].size(), 65312u);
  // Every sound starts from silence (the attack begins at zero); the phase moves
  // before a sample is taken, so the second sample of a sine is already off zero.
  for (std::size_t id = 0; id < SOUND_COUNT; ++id) {
    if (!SOUND_DEFS[id].noise.on) {
      EXPECT_EQ(sample(table[id], 0), 0) << "sound " << id;
    }
  }
  EXPECT_NE(sample(table[1], 1), 0);
}

TEST(SoundImages, RenderRules) {
  // A held 441 Hz tone: 100 samples per cycle, the envelope starting from zero.
  Tone t{441.0f, 441.0f, 0.0f, 0.1f, 0.5f, 0.01f, 0.0f};
  std::vector<float> s = render_tones(std::span<const Tone>(&t, 1), NoiseBurst{});
  ASSERT_EQ(s.size(), std::size_t((0.1f + 0.02f) * 44100.0f));
  EXPECT_FLOAT_EQ(s[0], 0.0f);  // the attack starts at t = 0
  EXPECT_EQ(s.back(), 0.0f);
  for (std::size_t i = 4410; i < s.size(); ++i) EXPECT_EQ(s[i], 0.0f) << i;  // nothing after the tone
  // Noise alone: heard from the first sample, gone after its duration.
  NoiseBurst noise{true, 0.01f, 0.2f};
  std::vector<float> ns = render_tones({}, noise);
  ASSERT_EQ(ns.size(), std::size_t((0.01f + 0.02f) * 44100.0f));
  EXPECT_NE(ns[0], 0.0f);
  for (std::size_t i = 441; i < ns.size(); ++i) EXPECT_EQ(ns[i], 0.0f) << i;
  // Nothing at all: only the 20 ms tail of silence.
  EXPECT_EQ(render_tones({}, NoiseBurst{}), std::vector<float>(882, 0.0f));
}

TEST(SoundImages, OutOfRangeIdIsAFault) {
  for (std::size_t id : {SOUND_COUNT, SOUND_COUNT + 1, std::size_t(-1)}) {
    EXPECT_THROW(synth_sound(id), InternalFault);
    EXPECT_THROW(play_sound(id), InternalFault);
  }
}

TEST(SoundImages, SoxMeasuresTheSame) {
  ORVEX_SKIP_ON_WINDOWS("needs Linux tools (sox, ImageMagick, espeak, zip, gzip) that a Windows program cannot start");
  if (access(SOX, X_OK) != 0) GTEST_SKIP() << "sox is not installed (scripts/setup --test)";
  fs::path dir = scratch_dir();
  const SoundTable& table = prepare_sounds();
  for (std::size_t id = 0; id < SOUND_COUNT; ++id) {
    fs::path file = dir / ("sound-" + std::to_string(id) + ".wav");
    {
      std::ofstream out(file, std::ios::binary);
      out.write(reinterpret_cast<const char*>(table[id].data()), std::streamsize(table[id].size()));
    }
    auto info = platform::run_process({SOX, "--i", file.string()});
    ASSERT_TRUE(info && info->exit_code == 0) << id;
    const std::string& text = info->stdout_text;
    EXPECT_NE(text.find("Channels       : 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Sample Rate    : 44100"), std::string::npos) << text;
    EXPECT_NE(text.find("Precision      : 16-bit"), std::string::npos) << text;
    EXPECT_NE(text.find("= " + std::to_string(SAMPLES[id]) + " samples"), std::string::npos) << text;
    EXPECT_NE(text.find("Signed Integer PCM"), std::string::npos) << text;

    auto stat = platform::run_process({SOX, file.string(), "-n", "stat"});
    ASSERT_TRUE(stat && stat->exit_code == 0) << id;
    // "Name:   value" lines of the report.
    auto field = [&](const std::string& name) {
      std::size_t at = stat->stderr_text.find(name + ":");
      EXPECT_NE(at, std::string::npos) << name << "\n" << stat->stderr_text;
      return at == std::string::npos ? 0.0 : std::strtod(stat->stderr_text.c_str() + at + name.size() + 1, nullptr);
    };
    int lo = 0, hi = 0;
    for (std::size_t i = 0; i < SAMPLES[id]; ++i) {
      lo = std::min(lo, int(sample(table[id], i)));
      hi = std::max(hi, int(sample(table[id], i)));
    }
    EXPECT_EQ(field("Samples read"), double(SAMPLES[id]));
    EXPECT_NEAR(field("Length (seconds)"), double(SAMPLES[id]) / 44100.0, 1e-6);
    EXPECT_NEAR(field("Maximum amplitude"), hi / 32768.0, 1e-4) << id;
    EXPECT_NEAR(field("Minimum amplitude"), lo / 32768.0, 1e-4) << id;
    EXPECT_LE(field("Maximum amplitude"), 32000 / 32768.0 + 1e-6);
  }
  fs::remove_all(dir);
}

class Playing : public ::testing::Test {
 protected:
  void SetUp() override {
    set_sound_sink(&sink_);
    SOUNDS_ENABLED = true;
    env_.set("ORVEX_GUI_MUTE", std::nullopt);
    env_.set("ORVEX_SFX_SWITCHED", std::nullopt);
    dir_ = scratch_dir();
    env_.set("ORVEX_GUI_SETTINGS", (dir_ / "settings.txt").string());
  }
  void TearDown() override {
    set_sound_sink(nullptr);
    SOUNDS_ENABLED = true;
    fs::remove_all(dir_);
  }
  RecordingSink sink_;
  EnvGuard env_;
  fs::path dir_;
};

TEST_F(Playing, PlaysTheImageOfTheId) {
  for (std::size_t id : {0u, 6u, 11u, 3u}) play_sound(id);
  ASSERT_EQ(sink_.played.size(), 4u);
  EXPECT_EQ(sink_.played[0], prepare_sounds()[0]);
  EXPECT_EQ(sink_.played[1], prepare_sounds()[6]);
  EXPECT_EQ(sink_.played[2], prepare_sounds()[11]);
  EXPECT_EQ(sink_.played[3], prepare_sounds()[3]);
}

TEST_F(Playing, MuteRules) {
  ORVEX_SKIP_ON_WINDOWS("sets a variable to the empty text, which a Windows environment does not keep");
  struct Case {
    bool enabled;
    std::optional<std::string> mute;
    bool heard;
  } cases[] = {
      {true, std::nullopt, true}, {false, std::nullopt, false}, {true, "", false}, {true, "0", false},
      {false, "1", false},
  };
  for (const auto& c : cases) {
    sink_.played.clear();
    SOUNDS_ENABLED = c.enabled;
    env_.set("ORVEX_GUI_MUTE", c.mute);
    play_sound(1);
    EXPECT_EQ(sink_.played.size(), c.heard ? 1u : 0u) << c.enabled << " " << c.mute.value_or("-");
    EXPECT_EQ(SOUNDS_ENABLED.load(), c.enabled);  // muting never touches the switch
  }
}

TEST_F(Playing, StartReadsTheSoundsSetting) {
  struct Case {
    std::optional<std::string> value;
    bool enabled;
  } cases[] = {
      {"off", false}, {"on", true}, {"Off", true}, {" off", true}, {"off ", true}, {"", true}, {std::nullopt, true},
  };
  for (const auto& c : cases) {
    fs::remove(dir_ / "settings.txt");
    if (c.value) settings_set("sounds", *c.value);
    SOUNDS_ENABLED = !c.enabled;
    start_sounds();
    EXPECT_EQ(SOUNDS_ENABLED.load(), c.enabled) << c.value.value_or("(missing)");
  }
  EXPECT_TRUE(sink_.played.empty());  // nothing plays unless the other program started this one
}

TEST_F(Playing, ArrivalFromTheOtherProgram) {
  ORVEX_SKIP_ON_WINDOWS("sets a variable to the empty text, which a Windows environment does not keep");
  env_.set("ORVEX_SFX_SWITCHED", "");
  start_sounds();
  ASSERT_EQ(sink_.played.size(), 1u);
  EXPECT_EQ(sink_.played[0], prepare_sounds()[10]);
  EXPECT_EQ(platform::env_get("ORVEX_SFX_SWITCHED"), std::nullopt);
  // A program started afterwards does not inherit it.
  auto child = platform::run_process({ENV});
  ASSERT_TRUE(child && child->exit_code == 0);
  EXPECT_EQ(child->stdout_text.find("ORVEX_SFX_SWITCHED"), std::string::npos);
  // Once only: a second start finds it gone.
  start_sounds();
  EXPECT_EQ(sink_.played.size(), 1u);

  // Switched while the sounds are off: removed all the same, nothing heard.
  settings_set("sounds", "off");
  env_.set("ORVEX_SFX_SWITCHED", "1");
  start_sounds();
  EXPECT_EQ(sink_.played.size(), 1u);
  EXPECT_EQ(platform::env_get("ORVEX_SFX_SWITCHED"), std::nullopt);
}

TEST_F(Playing, ManyThreadsShareOneTable) {
  std::vector<std::thread> threads;
  std::vector<const SoundTable*> seen(8);
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { seen[i] = &prepare_sounds(); });
  for (auto& t : threads) t.join();
  for (const SoundTable* t : seen) EXPECT_EQ(t, &prepare_sounds());
}

TEST(SoundStart, ExitWhileTheTableIsBuilt) {
  // A program that starts the sounds and returns at once: the detached thread
  // may still be synthesising while static objects are destroyed. Run as a child
  // so that a crash at exit shows as its exit code.
  if (platform::env_get("ORVEX_SFX_EXIT_CHILD")) {
    start_sounds();  // and return: main ends while the thread may still be building
    return;
  }
  std::string self = platform::exe_path();
  for (int round = 0; round < 5; ++round) {
    platform::ProcessOptions opts;
    opts.env_set = {{"ORVEX_SFX_EXIT_CHILD", "1"}, {"ORVEX_GUI_SETTINGS", ""}};
    auto r = platform::run_process({self, "--gtest_filter=SoundStart.ExitWhileTheTableIsBuilt"}, opts);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->exit_code, 0) << r->stderr_text;
  }
}

}  // namespace
}  // namespace orvex

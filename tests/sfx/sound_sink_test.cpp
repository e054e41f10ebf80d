// The SDL audio sink without a sound card: the disk driver writes what it plays
// to a file, the dummy driver plays into nothing, an unknown driver opens nothing.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "../windows_skip.h"
#include "platform_sound/audio.h"
#include "platform/system.h"
#include "sfx/sfx.h"

namespace orvex {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

Bytes read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

bool contains(const Bytes& hay, std::span<const std::uint8_t> needle) {
  return std::search(hay.begin(), hay.end(), needle.begin(), needle.end()) != hay.end();
}

// Waits, within a generous limit that only guards against a hang, until the
// file holds the bytes.
bool wait_for_bytes(const fs::path& file, std::span<const std::uint8_t> bytes) {
  for (int i = 0; i < 3000; ++i) {
    if (contains(read_all(file), bytes)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

TEST(SoundSink, DiskDriverPlaysTheSamplesExactly) {
  ORVEX_SKIP_ON_WINDOWS("SDL opens the disk driver's file on Windows without sharing it, so nothing can read the samples while the sink plays");
  fs::path out = fs::path(platform::temp_dir()) / ("orvex-audio-" + std::to_string(::getpid()) + ".raw");
  platform::env_set("SDL_AUDIODRIVER", "disk");
  platform::env_set("SDL_DISKAUDIOFILE", out.string());
  {
    auto sink = platform::open_audio_sink();
    ASSERT_NE(sink, nullptr);
    const SoundTable& table = prepare_sounds();
    // A long sound replaced at once by a short one: the short one is played whole.
    sink->play(table[6]);
    sink->play(table[3]);
    EXPECT_TRUE(wait_for_bytes(out, std::span(table[3]).subspan(44)));
    sink->play(table[11]);
    EXPECT_TRUE(wait_for_bytes(out, std::span(table[11]).subspan(44)));
    // Something that is not a WAV image is ignored.
    const std::uint8_t junk[] = {'R', 'I', 'F', 'F', 1, 2, 3};
    sink->play(junk);
    sink->play({});
  }
  platform::env_unset("SDL_AUDIODRIVER");
  platform::env_unset("SDL_DISKAUDIOFILE");
  fs::remove(out);
}

TEST(SoundSink, UnknownDriverOpensNothing) {
  platform::env_set("SDL_AUDIODRIVER", "no-such-driver");
  EXPECT_EQ(platform::open_audio_sink(), nullptr);
  platform::env_unset("SDL_AUDIODRIVER");
}

TEST(SoundSink, SystemSinkThroughTheDummyDriver) {
  platform::env_set("SDL_AUDIODRIVER", "dummy");
  platform::env_unset("ORVEX_GUI_MUTE");
  set_sound_sink(&platform::system_sound_sink());
  SOUNDS_ENABLED = true;
  for (std::size_t id = 0; id < SOUND_COUNT; ++id) play_sound(id);
  set_sound_sink(nullptr);
  platform::env_unset("SDL_AUDIODRIVER");
}

}  // namespace
}  // namespace orvex

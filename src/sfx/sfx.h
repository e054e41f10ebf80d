// The windows' twelve sound effects, synthesised at start from a few numbers
// each (one to four tones and an optional noise burst) into 16-bit mono WAV
// images in memory, and played through a sound sink.
//
// Ownership: SOUND_TABLE is built once (prepare_sounds) and never moved or
// freed, so a sink may read an image while it plays, also during process exit.
// Threads: prepare_sounds and play_sound may be called from any thread; the
// first caller builds the table and others wait. SOUNDS_ENABLED is written by
// start_sounds and the windows' sound switches, read by play_sound.
// Errors: playing reports nothing; an id of SOUND_COUNT or more is an internal
// fault.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace orvex::platform {
class SoundSink;
}

namespace orvex {

inline constexpr std::size_t SOUND_COUNT = 12;
inline constexpr std::uint32_t SOUND_SAMPLE_RATE = 44100;

// Times in seconds from the start of the sound, frequencies in Hz, volume as
// peak amplitude where 1 is full scale. The definitions are frozen: changing a
// number changes what users hear.
struct Tone {
  float start_freq;
  float end_freq;  // an exponential glide from start_freq; equal for a held tone
  float start;
  float duration;
  float volume;
  float attack;
  float harmonics;  // 0 for a pure sine
};

struct NoiseBurst {
  bool on = false;
  float duration = 0;  // always starts at time 0
  float amplitude = 0;
};

struct SoundDef {
  std::array<Tone, 4> tones;
  std::uint8_t tone_count;
  NoiseBurst noise;
};

extern const std::array<SoundDef, SOUND_COUNT> SOUND_DEFS;

using SoundTable = std::array<std::vector<std::uint8_t>, SOUND_COUNT>;

// Samples at SOUND_SAMPLE_RATE, unclamped, the last one 0.
std::vector<float> render_tones(std::span<const Tone> tones, const NoiseBurst& noise);
// The WAV image of one sound: 44-byte header, then signed 16-bit samples in -32000..32000.
std::vector<std::uint8_t> synth_sound(std::size_t id);
SoundTable build_sound_table();
// Builds SOUND_TABLE unless it is built; waits while another thread builds it.
const SoundTable& prepare_sounds();

// On at load. The `sounds` setting and the windows' switches set it.
extern std::atomic<bool> SOUNDS_ENABLED;

// Where play_sound sends its images; a silent sink until one is set. The sink
// must live until the process ends (platform::system_sound_sink() does).
void set_sound_sink(platform::SoundSink* sink);

// Plays one sound and returns at once; silent while SOUNDS_ENABLED is off or
// ORVEX_GUI_MUTE is set (any value).
void play_sound(std::size_t id);

// The start-up step of a window program, called once before the window opens
// (after set_sound_sink): reads the `sounds` setting ("off" silences), starts
// the thread that builds the sound table and, when ORVEX_SFX_SWITCHED is set
// (the other program started this one), removes it and plays the arrival sound.
void start_sounds();

}  // namespace orvex

// Playing short sounds: a sink takes a complete WAV image and plays it without
// waiting; a new sound replaces one that is still playing. The system's sink is
// SDL2 audio, opened once on first use; where no audio device opens it plays
// nothing. This header needs no SDL: the implementation is the separate library
// orvex_platform_sound, so console-only code does not link audio.
// Threads: play may be called from any thread; sinks serialise their own calls.
// Errors: none are reported; a sound that cannot be played is not heard.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

namespace orvex::platform {

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // wav: a RIFF/WAVE image of PCM samples. The sink copies what it needs, so
  // the image may go away after the call.
  virtual void play(std::span<const std::uint8_t> wav) = 0;
};

// Opens the audio output now ($SDL_AUDIODRIVER picks the driver); nullptr when
// no device opens. Each sink has its own device, closed when it is destroyed.
std::unique_ptr<SoundSink> open_audio_sink();

// The process's sink: opens the audio output on its first sound and keeps it
// until the process ends (never destroyed, so a sound started at exit is safe);
// when that first opening fails it stays silent.
SoundSink& system_sound_sink();

}  // namespace orvex::platform

// Playing short sounds: a sink takes a complete WAV image and plays it without
// waiting; a new sound replaces one that is still playing. The system's sink
// (SDL2 audio) is the module platform_sound, so console-only code does not
// link audio.
// Threads: play may be called from any thread; sinks serialise their own calls.
// Errors: none are reported; a sound that cannot be played is not heard.
#pragma once

#include <cstdint>
#include <span>

namespace orvex::platform {

class SoundSink {
 public:
  virtual ~SoundSink() = default;
  // wav: a RIFF/WAVE image of PCM samples. The sink copies what it needs, so
  // the image may go away after the call.
  virtual void play(std::span<const std::uint8_t> wav) = 0;
};

}  // namespace orvex::platform

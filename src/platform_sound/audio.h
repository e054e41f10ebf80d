// The system's sound output: SDL2 audio behind platform::SoundSink, opened once
// on first use; where no audio device opens it plays nothing. Only the window
// programs link it.
// Threads: play may be called from any thread; each sink serialises its calls.
#pragma once

#include <memory>

#include "platform/sound.h"

namespace orvex::platform {

// Opens the audio output now ($SDL_AUDIODRIVER picks the driver); nullptr when
// no device opens. Each sink has its own device, closed when it is destroyed.
std::unique_ptr<SoundSink> open_audio_sink();

// The process's sink: opens the audio output on its first sound and keeps it
// until the process ends (never destroyed, so a sound started at exit is safe);
// when that first opening fails it stays silent.
SoundSink& system_sound_sink();

}  // namespace orvex::platform

#include <SDL.h>

#include <mutex>

#include "platform_sound/audio.h"

namespace orvex::platform {
namespace {

// One SDL audio device fed by queueing: play() drops what is still queued and
// queues the new samples, converted to the device's format when they differ.
class SdlSoundSink final : public SoundSink {
 public:
  static std::unique_ptr<SdlSoundSink> open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return nullptr;
    SDL_AudioSpec want{};
    want.freq = 44100;
    want.format = AUDIO_S16SYS;
    want.channels = 1;
    want.samples = 1024;
    SDL_AudioSpec have{};
    SDL_AudioDeviceID dev = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (dev == 0) {
      SDL_QuitSubSystem(SDL_INIT_AUDIO);
      return nullptr;
    }
    SDL_PauseAudioDevice(dev, 0);
    return std::unique_ptr<SdlSoundSink>(new SdlSoundSink(dev, have));
  }

  ~SdlSoundSink() override {
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  void play(std::span<const std::uint8_t> wav) override {
    SDL_RWops* rw = SDL_RWFromConstMem(wav.data(), int(wav.size()));
    if (!rw) return;
    SDL_AudioSpec spec{};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(rw, 1, &spec, &samples, &length)) return;
    SDL_AudioCVT cvt{};
    int need = SDL_BuildAudioCVT(&cvt, spec.format, spec.channels, spec.freq, spec_.format, spec_.channels, spec_.freq);
    std::lock_guard<std::mutex> lock(mutex_);
    SDL_ClearQueuedAudio(device_);
    if (need == 0) {
      SDL_QueueAudio(device_, samples, length);
    } else if (need > 0) {
      std::unique_ptr<Uint8[]> buf(new Uint8[std::size_t(length) * std::size_t(cvt.len_mult)]);
      SDL_memcpy(buf.get(), samples, length);
      cvt.buf = buf.get();
      cvt.len = int(length);
      if (SDL_ConvertAudio(&cvt) == 0) SDL_QueueAudio(device_, buf.get(), Uint32(cvt.len_cvt));
    }
    SDL_FreeWAV(samples);
  }

 private:
  SdlSoundSink(SDL_AudioDeviceID device, SDL_AudioSpec spec) : device_(device), spec_(spec) {}

  SDL_AudioDeviceID device_;
  SDL_AudioSpec spec_;
  std::mutex mutex_;  // serialises clear-and-queue, so two sounds never interleave
};

class LazySystemSink final : public SoundSink {
 public:
  void play(std::span<const std::uint8_t> wav) override {
    std::call_once(opened_, [this] { sink_ = open_audio_sink(); });
    if (sink_) sink_->play(wav);
  }

 private:
  std::once_flag opened_;
  std::unique_ptr<SoundSink> sink_;  // written once under opened_
};

}  // namespace

std::unique_ptr<SoundSink> open_audio_sink() { return SdlSoundSink::open(); }

SoundSink& system_sound_sink() {
  // Deliberately never destroyed: sounds may still be asked for while the
  // process's static objects are being torn down.
  static LazySystemSink* const SINK = new LazySystemSink;
  return *SINK;
}

}  // namespace orvex::platform

// The sound table's lifetime, the mute rules and the start-up step.
#include <mutex>
#include <system_error>
#include <thread>

#include "settings/settings.h"
#include "platform/sound.h"
#include "platform/system.h"
#include "sfx/sfx.h"
#include "util/fault.h"

namespace orvex {

std::atomic<bool> SOUNDS_ENABLED{true};

namespace {

// The table is built on the heap and never freed, and both guards are trivially
// destructible: the start-up thread is detached and may still be building when
// the process exits, so it must touch nothing that static destruction tears down.
constinit std::once_flag TABLE_ONCE;
constinit const SoundTable* SOUND_TABLE = nullptr;  // written once under TABLE_ONCE

// Written by set_sound_sink (the entry point, before start_sounds), read by play_sound.
constinit std::atomic<platform::SoundSink*> SOUND_SINK{nullptr};

}  // namespace

const SoundTable& prepare_sounds() {
  std::call_once(TABLE_ONCE, [] { SOUND_TABLE = new SoundTable(build_sound_table()); });
  return *SOUND_TABLE;
}

void set_sound_sink(platform::SoundSink* sink) { SOUND_SINK.store(sink); }

void play_sound(std::size_t id) {
  // Checked before the switches: a wrong id is a bug whether or not sound is on.
  ORVEX_CHECK(id < SOUND_COUNT);
  if (!SOUNDS_ENABLED.load()) return;
  if (platform::env_get("ORVEX_GUI_MUTE")) return;
  const SoundTable& table = prepare_sounds();
  if (platform::SoundSink* sink = SOUND_SINK.load()) sink->play(table[id]);
}

void start_sounds() {
  SOUNDS_ENABLED.store(settings_get("sounds") != "off");
  // Taken out of the environment before any thread exists: changing the
  // environment while another thread reads it is not safe, and programs started
  // later must not inherit it.
  bool switched = platform::env_get("ORVEX_SFX_SWITCHED").has_value();
  if (switched) platform::env_unset("ORVEX_SFX_SWITCHED");
  try {
    std::thread([] {
      try {
        prepare_sounds();
      } catch (...) {
        // Nothing to report from here: play_sound builds the table itself when
        // this did not.
      }
    }).detach();
  } catch (const std::system_error&) {
    internal_fault("failed to spawn thread");
  }
  if (switched) play_sound(10);
}

}  // namespace orvex

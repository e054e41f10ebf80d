// The two-second follow of the shared settings both windows run: the read on
// a task, its result applied by the frame that drains it.
#include <cmath>
#include <limits>

#include "gui/gui.h"
#include "i18n/i18n.h"
#include "platform/system.h"
#include "settings/settings.h"
#include "sfx/sfx.h"

namespace orvex::gui {
namespace {

// Reads the settings file (and the skins folder when the stored skin is not
// known yet): the part of the follow that may wait on the disk.
SharedSettingsRead read_shared_settings(bool follow_skin, bool follow_language) {
  SharedSettingsRead r;
  auto sounds = settings_get("sounds");
  r.sounds_off = sounds && *sounds == "off";
  if (follow_skin) {
    r.skin = settings_get("skin");
    if (r.skin && !skin::has_skin(*r.skin)) r.skins_found = skin::scan_skins_folder();
  }
  if (follow_language) r.language = settings_get("language");
  return r;
}

// Whether the language changed.
bool apply_shared_settings(SharedSettingsRead r) {
  SOUNDS_ENABLED.store(!r.sounds_off);
  // Not while a skin is previewed: the person is choosing one here.
  if (r.skin && skin::shown_skin() == skin::current_skin() && *r.skin != skin::current_skin()->id) {
    if (!r.skins_found.empty()) skin::merge_skins(std::move(r.skins_found));
    // A stored id that names no skin leaves the current one in place.
    if (skin::has_skin(*r.skin)) skin::adopt_skin(*r.skin);
  }
  if (r.language) {
    if (auto lang = parse_language_tag(*r.language); lang && *lang != current_language()) {
      set_current_language(*lang);
      return true;
    }
  }
  return false;
}

// The two-second period an input time falls in, counted from 1 so that the
// first frame (at time 0) differs from the period nothing was read in yet.
std::uint64_t two_second_tick(double input_seconds) {
  const double t = input_seconds * 0.5;
  std::uint64_t tick = 0;
  if (t > 0 && std::isfinite(t)) {
    tick = t >= double(std::numeric_limits<std::uint64_t>::max()) ? std::numeric_limits<std::uint64_t>::max()
                                                                  : std::uint64_t(t);
  } else if (t > 0) {
    tick = std::numeric_limits<std::uint64_t>::max();
  }
  return tick + 1;  // wrapping at the very end of the clock: one more read
}

}  // namespace

SharedSettingsFollower::Step SharedSettingsFollower::follow(double input_seconds) {
  Step step;
  for (TaskResult<SharedSettingsRead>& done : reader_.drain())
    if (done.value && apply_shared_settings(std::move(*done.value))) step.language_changed = true;
  const std::uint64_t tick = two_second_tick(input_seconds);
  if (read_once_ && tick_ == tick) return step;
  if (reader_.busy()) return step;  // the last read has not ended: the next tick reads
  tick_ = tick;
  const bool follow_skin = !platform::env_get("ORVEX_GUI_SKIN");
  const bool follow_language = !platform::env_get("ORVEX_GUI_LANG");
  if (!read_once_) {
    read_once_ = true;
    if (apply_shared_settings(read_shared_settings(follow_skin, follow_language))) step.language_changed = true;
    return step;
  }
  reader_.start([follow_skin, follow_language](const CancelFlag&) {
    return read_shared_settings(follow_skin, follow_language);
  });
  step.read_started = true;
  return step;
}

}  // namespace orvex::gui

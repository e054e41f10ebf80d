// The Windows-only steps of orvex's window start: an administrator's start
// comes back once unelevated, and a console that only this process uses is
// let go. On Linux both do nothing.
#pragma once

#include <cstdint>

namespace orvex::platform {

enum class RelaunchOutcome : std::uint8_t {
  NotElevated,     // nothing to do (always on Linux); a left-over marker was removed
  MarkerFresh,     // elevated, but this is the relaunched copy (or a loop): go on elevated
  Relaunched,      // an unelevated copy was started through the shell: end with 0
  RelaunchFailed,  // elevated; the copy could not be started: go on elevated
};

// The markers that tell a relaunched copy it was relaunched, one per program, in
// the temporary folder, fresh for 20 seconds after they were written.
inline constexpr const char* UNELEVATED_MARKER_NAME = "orvex-unelevated.marker";
inline constexpr const char* ORVIEW_UNELEVATED_MARKER_NAME = "orview-unelevated.marker";
inline constexpr std::int64_t UNELEVATED_MARKER_MAX_AGE_100NS = 200'000'000;

// Whether a marker written at marker_time is fresh at now (both in 100 ns
// units of the same clock): a time in the future counts as fresh.
constexpr bool unelevated_marker_is_fresh(std::int64_t marker_time, std::int64_t now) {
  return now < marker_time || now - marker_time < UNELEVATED_MARKER_MAX_AGE_100NS;
}

// Whether this process runs with an administrator's elevated rights, which on
// Windows keep drops from Explorer (a process of lower rights) away from its
// windows. Never on Linux: root's windows get drops like any other.
bool runs_elevated();

// Elevated: a fresh marker (of the given name) is removed and the start goes
// on; otherwise the marker is written and this program is started again
// through Explorer, which starts it with the user's own (unelevated) rights.
// Not elevated: a marker left behind is removed. Under wine every process is
// elevated, the relaunched copy too: its fresh marker ends the round there.
RelaunchOutcome relaunch_unelevated(const char* marker_name = UNELEVATED_MARKER_NAME);

// Frees the console when this process is the only one attached to it (started
// from Explorer, which made the console for it); keeps a console shared with
// the shell that started it. true: the console was freed.
bool free_console_when_alone();

}  // namespace orvex::platform

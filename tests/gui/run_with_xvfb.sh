#!/usr/bin/env bash
# Runs a window test program under its own Xvfb server (software GL), on a
# display number the server picks itself, and stops the server afterwards.
# Without Xvfb the program runs on SDL's offscreen driver, which renders the
# same pixels.
set -euo pipefail
# Mesa's GL driver and D-Bus (opened by SDL) keep a few allocations until the
# process ends; leak checks of our own code run in the headless tests.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
# Without a session bus libdbus forks to start one, and a fork of a threaded
# process can stop for good inside the sanitizers' allocator. The windows need
# no bus: an address where none listens fails at once instead.
export DBUS_SESSION_BUS_ADDRESS="${DBUS_SESSION_BUS_ADDRESS:-unix:path=/nonexistent/orvex-test-bus}"
if ! command -v Xvfb >/dev/null 2>&1; then
  echo "Xvfb not found: using SDL's offscreen video driver" >&2
  exec env -u DISPLAY SDL_VIDEODRIVER=offscreen "$@"
fi
fifo_dir=$(mktemp -d)
trap 'rm -rf "$fifo_dir"' EXIT
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3>"$fifo_dir/display" 2>"$fifo_dir/log" &
xvfb=$!
for _ in $(seq 1 100); do
  [[ -s "$fifo_dir/display" ]] && break
  sleep 0.05
done
if [[ ! -s "$fifo_dir/display" ]]; then
  kill "$xvfb" 2>/dev/null || true
  cat "$fifo_dir/log" >&2
  echo "Xvfb did not start" >&2
  exit 1
fi
display=":$(tr -d '\n' <"$fifo_dir/display")"
status=0
DISPLAY="$display" SDL_AUDIODRIVER=dummy "$@" || status=$?
kill "$xvfb" 2>/dev/null || true
wait "$xvfb" 2>/dev/null || true
exit "$status"

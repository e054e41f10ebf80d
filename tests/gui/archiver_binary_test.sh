#!/usr/bin/env bash
# orvex without arguments, as a person starts it: with ORVEX_GUI_DEMO it
# compresses two folders into the destination and shows Done, and its close
# button ends it with exit code 0; closed in the middle of a job it leaves
# neither the archive nor its temporary file; without a display it prints the
# notice and the short usage and exits with 7. Runs under run_with_xvfb.sh.
set -euo pipefail
orvex=$(realpath "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
export ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_SETTINGS="$work/settings.txt"
unset ORVEX_GUI_LANG ORVEX_GUI_SKIN ORVEX_GUI_MODAL ORVEX_GUI_LANGMENU ORVEX_GUI_SKINMENU

# No display: notice, usage, exit 7.
set +e
env -u DISPLAY -u WAYLAND_DISPLAY "$orvex" >"$work/usage.out" 2>"$work/usage.err"
rc=$?
set -e
[[ $rc == 7 ]] || fail "no display: exit $rc"
grep -qx '(No graphical display available - showing the command-line usage.)' "$work/usage.err" || fail "no notice"
[[ -s "$work/usage.out" ]] || fail "no usage"

command -v xdotool >/dev/null || { echo "xdotool missing: window part skipped"; echo "1 passed, 0 failed"; exit 0; }

window_of() {  # waits for the window of process $1
  for _ in $(seq 1 200); do
    id=$(xdotool search --pid "$1" --name '^Orvex$' 2>/dev/null | head -1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
click_close() {  # the close button: 26 points from the right edge, 26 from the top
  xdotool mousemove --window "$1" 472 27
  sleep 0.2
  xdotool click 1
}
wait_exit() {  # waits up to 150 s for process $1; its exit code in $rc
  rc=timeout
  for _ in $(seq 1 1500); do
    if ! kill -0 "$1" 2>/dev/null; then
      set +e; wait "$1"; rc=$?; set -e
      return 0
    fi
    sleep 0.1
  done
  kill "$1"
}

# A demo job with relative paths, to Done, closed with the close button.
mkdir -p "$work/demo/dir/a" "$work/demo/dir/b" "$work/out"
seq 1 30000 >"$work/demo/dir/a/numbers.txt"
cp "$0" "$work/demo/dir/b/script.sh"
printf 'destination=%s\n' "$work/out" >"$ORVEX_GUI_SETTINGS"
( cd "$work/demo" && ORVEX_GUI_DEMO="dir/a;dir/b" exec "$orvex" ) &
pid=$!
win=$(window_of $pid) || fail "no window"
for _ in $(seq 1 600); do [[ -f "$work/out/dir.orv" ]] && break; sleep 0.1; done
[[ -f "$work/out/dir.orv" ]] || fail "no archive"
sleep 1
[[ ! -e "$work/out/dir.orv.tmp" ]] || fail "temporary file left"
# The title strip moves the window.
position() { xdotool getwindowgeometry "$win" | sed -n 's/.*Position: \([0-9-]*,[0-9-]*\).*/\1/p'; }
before=$(position)
after=$before
# Without a window manager the window has the focus only after a click, and
# the toolkit follows the pointer only with focus: a click first, as a
# person's pointer rests there before a drag. A loaded machine draws slowly:
# a few tries.
for attempt in 1 2 3; do
  xdotool mousemove --window "$win" 120 80
  sleep 0.5
  xdotool click 1
  sleep 0.5
  xdotool mousedown 1
  sleep 0.5
  for step in 1 2 3 4 5 6; do xdotool mousemove_relative -- 10 6; sleep 0.2; done
  xdotool mouseup 1
  sleep 0.5
  after=$(position)
  [[ "$before" != "$after" ]] && break
done
[[ "$before" != "$after" ]] || fail "dragging the title strip did not move the window ($before)"
click_close "$win"
wait_exit $pid
[[ $rc == 0 ]] || fail "closing after Done: exit $rc"
"$orvex" t "$work/out/dir.orv" >/dev/null || fail "archive does not test"
"$orvex" lb "$work/out/dir.orv" | grep -qx 'a/numbers.txt' || fail "a/numbers.txt not in the archive"

# Closed in the middle of a job: nothing is left.
mkdir -p "$work/big" "$work/out2"
head -c $((16 << 20)) /dev/urandom >"$work/big/noise.bin"
printf 'destination=%s\n' "$work/out2" >"$ORVEX_GUI_SETTINGS"
ORVEX_GUI_DEMO="$work/big" "$orvex" &
pid=$!
win=$(window_of $pid) || fail "no window for the second job"
for _ in $(seq 1 300); do [[ -e "$work/out2/big.orv.tmp" ]] && break; sleep 0.05; done
[[ -e "$work/out2/big.orv.tmp" ]] || fail "the job never started writing"
click_close "$win"
for _ in $(seq 1 50); do xdotool search --onlyvisible --pid $pid --name '^Orvex$' >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --onlyvisible --pid $pid --name '^Orvex$' >/dev/null 2>&1 && fail "the window stayed after its close button"
wait_exit $pid
[[ $rc == 0 ]] || fail "closing mid-job: exit $rc"
left=$(ls -A "$work/out2")
[[ -z "$left" ]] || fail "left behind: $left"
echo "1 passed, 0 failed"

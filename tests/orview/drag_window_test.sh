#!/usr/bin/env bash
# Files dragged over orview's start screen by a real XDND source (a separate
# X client, as a file manager is): while they hover the screen shows its
# release look ("Release to open"); when they leave without dropping it is
# back as it was and nothing happened; then a dropped archive opens.
# The main text line is compared between screenshots (it holds nothing that
# moves); the pictures stay in the build tree.
# usage: drag_window_test.sh ORVIEW ORVEX XDND_SOURCE SHOTS_DIR
set -euo pipefail
orview=$1 orvex=$2 source=$3 shots=$4
for tool in Xvfb xdotool import compare; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill ${app:-} ${xvfb:-} ${drag:-} 2>/dev/null || true; rm -rf "$work"' EXIT
# The per-user private folders the programs make (opened files, the right-click
# rendezvous) go into the scratch folder too.
mkdir -m 700 "$work/runtime" && export XDG_RUNTIME_DIR=$work/runtime
cd "$work"
mkdir -p "in" home
printf 'dragged\n' > "in/a file #1 100%.txt"
"$orvex" a -m1 -y "packed café.orv" in >/dev/null
export HOME=$work/home ORVEX_GUI_SETTINGS=$work/settings.txt ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_LANG=en

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' < "$work/display")"

wait_for() { for _ in $(seq 1 150); do eval "$1" && return 0; sleep 0.2; done; return 1; }
fail() { echo "FAIL: $*"; import -window root "$shots/drag-failure.png" || true; exit 1; }

"$orview" &
app=$!
win=
for _ in $(seq 1 300); do
  win=$(xdotool search --name '^Orview$' 2>/dev/null | head -1 || true)
  [[ -n $win ]] && break
  sleep 0.1
done
[[ -n $win ]] || fail "no window"
sleep 1.5
# The pointer away from the drop zone: only the drag makes it hot.
xdotool mousemove 1200 1000
sleep 0.5
eval "$(xdotool getwindowgeometry --shell "$win")"
text_line() { convert "$1" -crop "400x26+$((X + 50))+$((Y + 322))" +repage "$2"; }
differs() { [[ $(compare -metric AE "$1" "$2" null: 2>&1 || true) != 0 ]]; }

import -window root "$work/calm.png"
text_line "$work/calm.png" "$work/calm-line.png"

# Hover, then leave without dropping.
"$source" "$win" hover "$work/release" > "$work/hover.log" 2>&1 &
drag=$!
wait_for 'grep -q hovering "$work/hover.log"' || fail "the drag source got no status: $(cat "$work/hover.log")"
grep -q "accept=1" "$work/hover.log" || fail "the window did not accept the drag"
# Frames come late on a loaded machine: each look is waited for.
hovered() {
  import -window root "$shots/drag-hover-start-en.png"
  text_line "$shots/drag-hover-start-en.png" "$work/hover-line.png"
  differs "$work/calm-line.png" "$work/hover-line.png"
}
wait_for hovered || fail "nothing changed while files hovered"
touch "$work/release"
wait "$drag" || fail "the drag source failed: $(cat "$work/hover.log")"
drag=
calm_again() {
  import -window root "$work/left.png"
  text_line "$work/left.png" "$work/left-line.png"
  ! differs "$work/calm-line.png" "$work/left-line.png"
}
wait_for calm_again || fail "the release look stayed after the drag left"
[[ $(xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p') == 500x560 ]] || fail "a drag that left did something"

# Now a drop of the archive: it opens (the window takes the archive size).
"$source" "$win" drop "$work/packed café.orv" > "$work/drop.log" 2>&1 || fail "drop: $(cat "$work/drop.log")"
wait_for '[[ $(xdotool getwindowgeometry "$win" | sed -n "s/.*Geometry: //p") != 500x560 ]]' ||
  fail "the dropped archive did not open"
sleep 0.8
import -window root "$shots/drag-dropped-archive-en.png"
echo "OK"

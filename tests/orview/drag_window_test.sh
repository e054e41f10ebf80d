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
fail_shot=drag-failure
trap 'kill ${app:-} ${xvfb:-} ${drag:-} 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../gui/xwindow_lib.sh"
# A command that fails outside a step's own check names itself (and leaves the
# failure screenshot) instead of ending the script without a word.
trap 'fail "line $LINENO: $BASH_COMMAND"' ERR
# The per-user private folders the programs make (opened files, the right-click
# rendezvous) go into the scratch folder too.
mkdir -m 700 "$work/runtime" && export XDG_RUNTIME_DIR=$work/runtime
cd "$work"
mkdir -p "in" home
printf 'dragged\n' > "in/a file #1 100%.txt"
"$orvex" a -m1 -y "packed café.orv" in >/dev/null
export HOME=$work/home ORVEX_GUI_SETTINGS=$work/settings.txt ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_LANG=en

start_xvfb
# The drop zone turns and bobs all the time, so the window as a whole never
# holds still: the main text line does. The calm look is that line once it
# holds still (on a loaded machine the first frames come late), with the
# pointer away from the drop zone: only the drag makes it hot.
launch_window '^Orview$' "$orview"
# The window is found by its name as soon as it exists: its place is read once
# it shows at the start screen's size.
wait_for '[[ $(xdotool getwindowgeometry "$win" 2>/dev/null | sed -n "s/.*Geometry: //p") == 500x560 ]]' ||
  fail "the start screen never showed at its size"
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove 1200 1000
text_line() { convert "$1" -crop "400x26+$((X + 50))+$((Y + 322))" +repage "$2"; }
differs() { [[ $(compare -metric AE "$1" "$2" null: 2>&1 || true) != 0 ]]; }
line_now() {
  import -window root "$work/now.png"
  text_line "$work/now.png" "$1"
}
line_settled() {
  local same=0 _
  line_now "$work/last-line.png"
  for _ in $(seq 1 200); do
    sleep 0.15
    line_now "$work/next-line.png"
    if differs "$work/last-line.png" "$work/next-line.png"; then same=0; else same=$((same + 1)); fi
    mv "$work/next-line.png" "$work/last-line.png"
    ((same >= 3)) && { cp "$work/last-line.png" "$1"; return 0; }
  done
  return 1
}
line_settled "$work/calm-line.png" || fail "the start screen's text never held still"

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
settle "the opened archive did not settle"
import -window root "$shots/drag-dropped-archive-en.png"
echo "OK"

#!/usr/bin/env bash
# Drags over both Windows window programs under wine, on the X server of the
# run (scripts/test-windows): a real XDND source (a separate X client, as a
# file manager is; wine hands X drags to the windows' OLE drop targets) drags
# files over the window, which shows its hover look, leaves, then drops: the
# archiver compresses the dropped folder, orview opens the dropped archive.
# Wine runs every process elevated, so both start screens also show the
# administrator notice, and each program started plainly relaunches itself
# once.
# Screenshots of each step stay in the build tree.
# usage: windows_drag_test.sh WINE ORVEX_EXE ORVIEW_EXE SHOTS_DIR
set -euo pipefail
wine=$1 orvex_exe=$2 orview_exe=$3 shots=$4
[[ -n ${DISPLAY:-} && -n ${ORVEX_WINE_TEMP:-} ]] || { echo "SKIP: no X server (run through scripts/test-windows)"; exit 0; }
for tool in xdotool import c++; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill ${drag:-} ${app:-} 2>/dev/null || true; rm -rf "$work"' EXIT
fail_shot=windows-drag-failure
source "$(dirname "$0")/../gui/xwindow_lib.sh"
tree=$(cd "$(dirname "$0")/../.." && pwd)
c++ -std=c++20 -O1 -I"$tree/src" "$tree/tests/gui/xdnd_source.cpp" "$tree/src/util/file_uri.cpp" -lX11 \
  -o "$work/xdnd_source" || fail "cannot build the drag source"

winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
shot() { import -window "$win" "$shots/windows-$1.png"; }
# A fresh marker: the start goes on in this process instead of through Explorer.
fresh_marker() { printf 1 > "$ORVEX_WINE_TEMP/$1"; }
run_logged() { local name=$1; shift; exec "$@" > "$work/$name.log" 2>&1; }
# The drop zone's brightness (the disc around its centre, 500 by 560 window).
zone_light() {
  import -window "$win" "$work/zone.png"
  "$CONVERT" "$work/zone.png" -crop 264x264+118+77 -colorspace gray -format '%[fx:int(mean*1000)]' info:
}
# Starts a program and waits for its window to be drawn (its drop zone turns
# all the time, so it never holds still); sets app and win.
open_window() {
  launch_window "$@"
  wait_for '(( $(zone_light) > 20 ))' || fail "the window $1 was never drawn"
}
# Drags over the window until released: the hover look must show, then go.
hover_and_leave() {
  local what=$1 calm lit
  point 490 300  # the pointer off the drop zone (it lights it too)
  sleep 0.5
  calm=$(zone_light)
  rm -f "$work/release"
  "$work/xdnd_source" "$win" hover "$work/release" > "$work/hover.log" 2>&1 &
  drag=$!
  wait_for 'grep -q hovering "$work/hover.log"' || fail "the drag never got over the window ($what)"
  grep -q 'status accept=1' "$work/hover.log" || fail "the window refused the drag ($what): $(cat "$work/hover.log")"
  wait_for 'lit=$(zone_light); ((lit > calm + 5))' || fail "no hover look ($what): $calm, then $lit"
  shot "$what-drag-hover"
  touch "$work/release"
  wait "$drag" || fail "the drag source failed ($what)"
  drag=
  wait_for 'lit=$(zone_light); ((lit <= calm + 2))' || fail "the hover look stayed after the drag left ($what)"
}

export ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_SETTINGS=$(winpath "$work/settings.txt")
unset ORVEX_GUI_SKIN ORVEX_GUI_MODAL ORVEX_GUI_LANGMENU ORVEX_GUI_SKINMENU ORVEX_GUI_HOVER ORVEX_GUI_DEMO
mkdir -p "$work/out" "$work/drop/Fotos 2026"
seq 1 20000 > "$work/drop/Fotos 2026/numbers.txt"
printf 'first\n' > "$work/drop/Fotos 2026/Ärger.txt"

# The archiver: hover, leave, then the dropped folder is compressed.
for lang in en ar; do
  printf 'destination=%s\n' "$(winpath "$work/out")" > "$work/settings.txt"
  rm -f "$work/out/Fotos 2026.orv"
  fresh_marker orvex-unelevated.marker
  open_window '^Orvex$' run_logged orvex-$lang env ORVEX_GUI_LANG=$lang "$wine" "$orvex_exe"
  point 490 300
  shot "archiver-admin-$lang"
  hover_and_leave "archiver-$lang"
  "$work/xdnd_source" "$win" drop "$work/drop/Fotos 2026" > "$work/drop.log" 2>&1 || fail "the drop failed ($lang): $(cat "$work/drop.log")"
  wait_for '[[ -f "$work/out/Fotos 2026.orv" && ! -e "$work/out/Fotos 2026.orv.tmp" ]]' || fail "no archive of the dropped folder ($lang)"
  settle "the Done screen did not settle ($lang)"
  shot "archiver-dropped-$lang"
  stop_window
  "$wine" "$orvex_exe" lb "$(winpath "$work/out/Fotos 2026.orv")" | tr -d '\r' | grep -qx 'Fotos 2026/Ärger.txt' ||
    fail "the dropped folder's files are not in the archive ($lang)"
done

# orview: hover, leave, then the dropped archive opens (the window grows).
for lang in en ar; do
  : > "$work/settings.txt"
  fresh_marker orview-unelevated.marker
  open_window '^Orview$' run_logged orview-$lang env ORVEX_GUI_LANG=$lang "$wine" "$orview_exe"
  point 490 300
  shot "orview-admin-$lang"
  hover_and_leave "orview-$lang"
  "$work/xdnd_source" "$win" drop "$work/out/Fotos 2026.orv" > "$work/drop.log" 2>&1 || fail "the drop failed ($lang)"
  wait_for 'g=$(xdotool getwindowgeometry "$win" | sed -n "s/.*Geometry: //p"); ((${g%x*} >= 880))' ||
    fail "the dropped archive did not open ($lang)"
  settle "the archive did not settle ($lang)"
  shot "orview-dropped-$lang"
  stop_window
done
# Each program started as administrator without a fresh marker hands itself
# to Explorer once (exit 0, no window of its own); the copy Explorer starts is
# elevated again under wine, finds the marker fresh, removes it and opens the
# window, without handing itself over a second time.
relaunch_once() {
  local exe=$1 title=$2 marker=$ORVEX_WINE_TEMP/$3 name=$4
  rm -f "$marker"
  "$wine" "$exe" > "$work/relaunch.log" 2>&1 &
  app=$!
  wait_for '! kill -0 $app 2>/dev/null' || fail "$name did not hand itself over"
  set +e; wait "$app"; rc=$?; set -e
  app=
  [[ $rc == 0 ]] || fail "the relaunching $name ended with $rc"
  win=
  wait_for 'win=$(xdotool search --name "$title" 2>/dev/null | head -1 || true); [[ -n $win ]]' ||
    fail "the relaunched $name opened no window"
  wait_for '[[ ! -e $marker ]]' || fail "the relaunched $name left its marker"
  sleep 2  # a loop would hand over again: a new marker, a second window
  [[ ! -e $marker ]] || fail "$name relaunched itself again"
  (( $(xdotool search --name "$title" | wc -l) == 1 )) || fail "more than one $name window"
  shot "$name-relaunched"
  point 472 27  # its close button
  xdotool click 1
  wait_for '! xdotool search --name "$title" >/dev/null 2>&1' || fail "the relaunched $name did not close"
}
relaunch_once "$orvex_exe" '^Orvex$' orvex-unelevated.marker archiver
relaunch_once "$orview_exe" '^Orview$' orview-unelevated.marker orview
echo "1 passed, 0 failed"

#!/usr/bin/env bash
# Explorer's "Add to archive here" on twenty files at once, as Explorer does
# it: one orvex.exe per selected file, all started together under wine (on
# the X server of scripts/test-windows). They meet in the user's temporary
# folder; one gathers the twenty and compresses them in its window, the
# others hand their file over and end. One archive holds all twenty, every
# process ends with 0 (the window's after its close button), and the meeting
# place is left empty.
# usage: windows_add_gather_test.sh WINE ORVEX_EXE
set -euo pipefail
wine=$1 orvex_exe=$2
[[ -n ${DISPLAY:-} && -n ${ORVEX_WINE_TEMP:-} ]] || { echo "SKIP: no X server (run through scripts/test-windows)"; exit 0; }
command -v xdotool >/dev/null || { echo "SKIP: xdotool not installed"; exit 0; }
work=$(mktemp -d)
shots=$work
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
source "$(dirname "$0")/../gui/xwindow_lib.sh"
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
export ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_SETTINGS=$(winpath "$work/settings.txt")
unset ORVEX_GUI_DEMO
: > "$work/settings.txt"

folder="$work/Holiday Photos"
mkdir -p "$folder"
for i in $(seq 1 20); do printf 'picture number %d\n' "$i" > "$folder/photo $i.txt"; done
for i in $(seq 1 20); do
  "$wine" "$orvex_exe" --add-here "$(winpath "$folder/photo $i.txt")" > "$work/$i.log" 2>&1 &
  pids+=($!)
done
archive="$folder/Holiday Photos.orv"
wait_for '[[ -f $archive && ! -e $archive.tmp ]]' || fail "no archive of the selection"
win=
wait_for 'win=$(xdotool search --name "^Orvex$" 2>/dev/null | head -1 || true); [[ -n $win ]]' || fail "no window"
(( $(xdotool search --name "^Orvex$" | wc -l) == 1 )) || fail "more than one archiver window"
settle "the Done screen did not settle"
point 472 27  # the close button
xdotool click 1
for pid in "${pids[@]}"; do
  set +e; timeout 60 tail --pid="$pid" -f /dev/null; wait "$pid"; rc=$?; set -e
  [[ $rc == 0 ]] || fail "an orvex ended with $rc"
done
pids=()
[[ $(ls "$folder" | grep -c '\.orv$') == 1 ]] || fail "more than one archive: $(ls "$folder")"
names=$("$wine" "$orvex_exe" lb "$(winpath "$archive")" | tr -d '\r' | sort | tr '\n' '|')
expected=$(for i in $(seq 1 20); do echo "photo $i.txt"; done | sort | tr '\n' '|')
[[ $names == "$expected" ]] || fail "the archive holds $names"
[[ -z $(ls -A "$ORVEX_WINE_TEMP/orvex-shell" 2>/dev/null) ]] || fail "left in the meeting place: $(ls -A "$ORVEX_WINE_TEMP/orvex-shell")"
echo "1 passed, 0 failed"

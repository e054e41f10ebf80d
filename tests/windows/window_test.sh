#!/usr/bin/env bash
# Both Windows window programs under wine, on the X server of the run
# (scripts/test-windows), driven from outside with xdotool: the archiver
# window compresses a demo selection into a Windows path (drive Z:), shows
# Done and closes with its close button; orview.exe opens an archive, extracts
# it (files compared) and tests it (the intact mark), in English and Arabic.
# Screenshots of each step stay in the build tree.
# usage: window_test.sh WINE ORVEX_EXE ORVIEW_EXE SHOTS_DIR
set -euo pipefail
wine=$1 orvex_exe=$2 orview_exe=$3 shots=$4
[[ -n ${DISPLAY:-} ]] || { echo "SKIP: no X server (run through scripts/test-windows)"; exit 0; }
for tool in xdotool import; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill ${app:-} 2>/dev/null || true; rm -rf "$work"' EXIT
fail_shot=windows-failure
source "$(dirname "$0")/../gui/xwindow_lib.sh"

# A Unix path as the programs see it: drive Z: is the Unix root.
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
orvex() { "$wine" "$orvex_exe" "$@"; }
shot() { import -window "$win" "$shots/windows-$1.png"; }
size() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
# wine runs every process elevated, so the window road would relaunch itself
# through Explorer first; a fresh marker in the temporary folder makes it open
# its window in this process, whose exit code the test then sees.
fresh_marker() { [[ -n ${ORVEX_WINE_TEMP:-} ]] && printf 1 > "$ORVEX_WINE_TEMP/orvex-unelevated.marker"; }
# A program's output goes to a log: a process it starts (Explorer) may outlive
# it and would hold the test's own output open.
run_logged() { local name=$1; shift; exec "$@" > "$work/$name.log" 2>&1; }
wait_exit() {  # up to 60 s for the program; its exit code in rc
  rc=timeout
  local _
  for _ in $(seq 1 300); do
    if ! kill -0 "$app" 2>/dev/null; then
      set +e; wait "$app"; rc=$?; set -e
      app=
      return 0
    fi
    sleep 0.2
  done
}
# Pixels of a colour in the middle column of the window, where dialogs open.
ok_pixels() {
  import -window "$win" "$work/probe.png"
  "$CONVERT" "$work/probe.png" -crop "240x${height}+$((width / 2 - 120))+0" "$work/probe-mid.png"
  colour_count "$work/probe-mid.png" "$1"
}

export ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_SETTINGS=$(winpath "$work/settings.txt")
unset ORVEX_GUI_SKIN ORVEX_GUI_MODAL ORVEX_GUI_LANGMENU ORVEX_GUI_SKINMENU ORVEX_GUI_HOVER
mkdir -p "$work/demo/dir/a" "$work/demo/dir/b"
seq 1 30000 > "$work/demo/dir/a/numbers.txt"
printf 'first line\nsecond line\n' > "$work/demo/dir/b/readme.txt"

# Without a marker the elevated start relaunches itself through Explorer and
# ends with 0; the copy Explorer starts finds the marker, removes it and opens
# the window (with Explorer's environment: no demo job), which its close
# button closes.
rm -f "${ORVEX_WINE_TEMP:-/nonexistent}/orvex-unelevated.marker"
"$wine" "$orvex_exe" > "$work/relaunch.log" 2>&1 || fail "the relaunching start failed: $(cat "$work/relaunch.log")"
wait_for 'win=$(xdotool search --name "^Orvex$" 2>/dev/null | head -1 || true); [[ -n $win ]]' ||
  fail "no window came back through Explorer"
xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
if [[ -n ${ORVEX_WINE_TEMP:-} ]]; then
  wait_for '[[ ! -e $ORVEX_WINE_TEMP/orvex-unelevated.marker ]]' || fail "the relaunched copy left the marker"
fi
# The drop zone's ring turns while it waits, so this window never holds still:
# the close button is clicked until the window goes.
point 472 27
shot archiver-relaunched
wait_for 'xdotool click 1; sleep 0.3; ! xdotool search --onlyvisible --name "^Orvex$" > /dev/null 2>&1' ||
  fail "the relaunched window did not close"
win=

# The archiver window: the demo selection to Done, in each language.
for lang in en ar; do
  out=$work/out-$lang
  mkdir -p "$out"
  printf 'destination=%s\n' "$(winpath "$out")" > "$work/settings.txt"
  fresh_marker
  start_window '^Orvex$' run_logged orvex-$lang env ORVEX_GUI_LANG=$lang \
    ORVEX_GUI_DEMO="$(winpath "$work/demo/dir/a");$(winpath "$work/demo/dir/b")" "$wine" "$orvex_exe"
  wait_for '[[ -f $out/dir.orv && ! -e $out/dir.orv.tmp ]]' || fail "no archive in $out ($lang)"
  settle "the Done screen did not settle ($lang)"
  shot "archiver-done-$lang"
  # The close button: 26 points from the right edge, 26 from the top (in every language).
  point 472 27
  settle "the window did not settle under the close button"
  xdotool click 1
  wait_exit
  [[ $rc == 0 ]] || fail "closing after Done ($lang): exit $rc"
  orvex t "$(winpath "$out/dir.orv")" > /dev/null || fail "the archive does not test ($lang)"
  orvex lb "$(winpath "$out/dir.orv")" | tr -d '\r' | grep -qx 'a/numbers.txt' || fail "a/numbers.txt not in the archive"
done

# orview: open, extract all, test, in each language.
cd "$work"
mkdir -p src/docs
printf 'first line\nsecond line\n' > src/docs/readme.txt
seq 1 500 > src/docs/numbers.txt
orvex a -m1 -y t.orv src > /dev/null
for lang in en ar; do
  rm -rf "$work/t"
  : > "$work/settings.txt"  # the extract dialog's choices start from their defaults
  fresh_marker
  start_window '^Orview$' run_logged orview-$lang env ORVEX_GUI_LANG=$lang "$wine" "$orview_exe" "$(winpath "$work/t.orv")"
  # 1120 by 720, or less on a smaller screen (wine's screen may be 1024 by 768).
  wait_for 'width=$(size); width=${width%x*}; ((width >= 880))' || fail "archive window size $(size) ($lang)"
  settle "the archive window did not settle ($lang)"
  width=$(size) height=${width#*x} width=${width%x*}
  # The pointer off the toolbar (a tooltip would show in the screenshot).
  point $((width / 2)) $((height - 200))
  settle "the archive window did not settle ($lang)"
  shot "orview-panel-$lang"
  press "Ctrl+E showed no extract dialog ($lang)" ctrl+e
  shot "orview-extract-$lang"
  # "Show the files when done" off: Explorer's window would cover the browser
  # (wine's opens, empty, at the top left). Then the dialog's Extract, the
  # dialog centred (right to left it comes first, at the left).
  [[ $lang == ar ]] && x=$((width / 2 + 196)) || x=$((width / 2 - 196))
  click "$x" $((height / 2 + 101)) "the dialog's show-files box did not change ($lang)"
  [[ $lang == ar ]] && x=$((width / 2 - 106)) || x=$((width / 2 + 105))
  click "$x" $((height / 2 + 187)) "the dialog's Extract did nothing ($lang)"
  wait_for 'diff -rq src t/src > /dev/null 2>&1' || fail "nothing extracted ($lang)"
  diff -r src t/src || fail "extracted files differ ($lang)"
  settle "the window did not settle after extracting ($lang)"
  # Test (the mirrored toolbar puts it elsewhere in Arabic): the result shows the intact mark.
  ok_before=$(ok_pixels '#3DDC97')
  [[ $lang == ar ]] && x=$((width - 536)) || x=536
  click "$x" 125 "Test showed no result ($lang)"
  # The first change after the click may be the pressed button, not the result.
  wait_for 'ok_after=$(ok_pixels "#3DDC97"); ((ok_after > ok_before + 80))' ||
    fail "the test result shows no intact mark ($ok_before, then $ok_after pixels; $lang)"
  shot "orview-test-$lang"
  press "Return did not close the test result ($lang)" Return
  stop_window
done
echo "1 passed, 0 failed"

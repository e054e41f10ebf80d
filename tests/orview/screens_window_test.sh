#!/usr/bin/env bash
# orview in a real window under Xvfb, driven from outside with xdotool on
# archives made by `orvex a`: open, navigate, view a text file, extract with
# Ctrl+E (files compared), the toast's Show (a stub xdg-open records its
# argument), delete with confirmation (archive rewritten), test (the result
# shows the intact mark), and an
# encrypted archive through the password dialog. Screenshots of each step
# stay in the build tree.
# usage: screens_window_test.sh ORVIEW ORVEX SHOTS_DIR
set -euo pipefail
orview=$1 orvex=$2 shots=$3
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill ${app:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
# The per-user private folders the programs make (opened files, the right-click
# rendezvous) go into the scratch folder too.
mkdir -m 700 "$work/runtime" && export XDG_RUNTIME_DIR=$work/runtime
fail_shot=window-failure
source "$(dirname "$0")/../gui/xwindow_lib.sh"
cd "$work"
mkdir -p src/docs/sub bin home
printf 'first line\nsecond line\n' > src/docs/readme.txt
seq 1 500 > src/docs/sub/numbers.txt
printf 'top level file\n' > src/top.txt
"$orvex" a -m1 -y t.orv src >/dev/null
"$orvex" a -m1 -y -pSecret99x enc.orv src >/dev/null
cat > bin/xdg-open <<'STUB'
#!/bin/sh
printf '%s\n' "$1" >> "$OPENED_LOG"
STUB
chmod +x bin/xdg-open
export OPENED_LOG=$work/opened.log PATH=$work/bin:$PATH HOME=$work/home
export ORVEX_GUI_SETTINGS=$work/settings.txt ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_LANG=en
# Where the window laid out its controls (see control_centre).
export ORVEX_GUI_RECTS=$work/rects.txt
: > "$OPENED_LOG"

start_xvfb
shot() {
  import -window root "$shots/window-$1.png"
  [[ -s $ORVEX_GUI_RECTS ]] && cp "$ORVEX_GUI_RECTS" "$shots/window-$1.rects"
  return 0
}
size() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }
dclick() { click "$1" "$2" "$3" twice; }
# Clicks the control with the id wherever the window laid it out.
click_control() {
  find_control "$1"
  click ${at% *} ${at#* } "$2"
}
# Pixels of the ok colour in the middle column of the window, where dialogs open.
ok_pixels() { import -window "$win" "$work/probe.png"; "$CONVERT" "$work/probe.png" -crop 240x720+440+0 "$work/probe-mid.png"; colour_count "$work/probe-mid.png" "$1"; }

# Rows of the file list of the 1120 x 720 window: centre x 419, row i at 212 + 32 i.
start_window '^Orview$' "$orview" t.orv
wait_for '[[ $(size) == 1120x720 ]]' || fail "archive window size $(size)"
settle "the archive window did not settle"
# The window carries the programs' icon (64 x 64, drawn in code).
if command -v xprop >/dev/null; then
  wait_for 'xprop -id "$win" _NET_WM_ICON | grep -q "Icon (64 x 64)"' || fail "the window has no icon"
fi
shot panel
dclick 419 212 "double-clicking src did not open it"
dclick 419 244 "double-clicking top.txt showed no viewer"
shot viewer
press "Escape did not close the viewer" Escape
shot after-viewer
click_control a-all "Extract all showed no dialog"
shot extract
click_control x-go "the dialog's Extract did nothing"
wait_for 'diff -rq src t/src >/dev/null 2>&1 && grep -qx "$work/t" "$OPENED_LOG"' || fail "nothing extracted"
diff -r src t/src || fail "extracted files differ"
grep -qx "$work/t" "$OPENED_LOG" || fail "the folder was not shown: $(cat "$OPENED_LOG")"
# The toast's Show, where the toast's text (the destination's path) leaves
# it, at once: the toast times out, so the window does not hold still while
# it shows, and each try looks for the button again.
find_control toast-show
point ${at% *} ${at#* }
shot toast
wait_for 'at=$(control_centre toast-show) && point ${at% *} ${at#* } && xdotool click 1; sleep 0.2
  [[ $(grep -cx "$work/t" "$OPENED_LOG") -ge 2 ]]' || fail "Show did not open the folder"
settle "the window did not settle after the toast"
click 419 244 "clicking top.txt did not select it"
press "Delete showed no confirmation" Delete
shot delete
click_control del-ok "the confirmation's Delete did nothing"
wait_for '! "$orvex" l t.orv | grep -q top.txt' || fail "top.txt was not deleted"
settle "the window did not settle after deleting"
"$orvex" l t.orv > listing.txt
grep -q "docs/readme.txt" listing.txt || fail "the delete removed too much"
# Test: the result says the archive is intact (the ok colour's ring and tick).
ok_before=$(ok_pixels '#3DDC97')
click_control a-test "Test showed no result"
shot test
ok_after=$(ok_pixels '#3DDC97')
echo "ok pixels: $ok_before before, $ok_after with the result"
((ok_after > ok_before + 80)) || fail "the test result shows no intact mark ($ok_before, then $ok_after pixels)"
press "Return did not close the test result" Return
(($(ok_pixels '#3DDC97') <= ok_before + 20)) || fail "the test result stayed open"
stop_window

start_window '^Orview$' "$orview" enc.orv
shot password
act "typing the password changed nothing" xdotool type --delay 60 Secret99x
xdotool key Return
wait_for '[[ $(size) == 1120x720 ]]' || fail "the encrypted archive did not open"
settle "the encrypted archive did not settle"
shot encrypted
press "Ctrl+E showed no extract dialog" ctrl+e
click_control x-go "the dialog's Extract did nothing"
wait_for 'diff -rq src enc/src >/dev/null 2>&1' || fail "nothing extracted from the encrypted archive"
diff -r src enc/src || fail "encrypted extraction differs"
stop_window
echo "1 passed, 0 failed"

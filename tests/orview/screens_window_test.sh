#!/usr/bin/env bash
# orview in a real window under Xvfb, driven from outside with xdotool on
# archives made by `orvex a`: open, navigate, view a text file, extract with
# Ctrl+E (files compared), the toast's Show (a stub xdg-open records its
# argument), delete with confirmation (archive rewritten), test, and an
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
: > "$OPENED_LOG"

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' < "$work/display")"

# Waits up to 30 s for a condition (jobs take longer on a loaded machine).
wait_for() { for _ in $(seq 1 150); do eval "$1" && return 0; sleep 0.2; done; return 1; }
fail() { echo "FAIL: $*"; import -window root "$shots/window-failure.png" || true; exit 1; }
win=
start_app() {
  "$orview" "$@" &
  app=$!
  win=
  for _ in $(seq 1 300); do
    win=$(xdotool search --name '^Orview$' 2>/dev/null | head -1 || true)
    [[ -n $win ]] && break
    sleep 0.1
  done
  [[ -n $win ]] || fail "no window"
  sleep 1.5
  # Keys go through XTEST to the focused window (SDL ignores sent events).
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
}
click() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.15; xdotool click 1; sleep "${3:-0.4}"; }
dclick() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.15; xdotool click --repeat 2 --delay 80 1; sleep "${3:-0.6}"; }
key() { xdotool key "$@"; sleep 0.4; }
shot() { import -window root "$shots/window-$1.png"; }
size() { xdotool getwindowgeometry "$win" | sed -n 's/.*Geometry: //p'; }

# Rows of the file list of the 1120 x 720 window: centre x 419, row i at 212 + 32 i.
start_app t.orv
wait_for '[[ $(size) == 1120x720 ]]' || fail "archive window size $(size)"
# The window carries the programs' icon (64 x 64, drawn in code).
if command -v xprop >/dev/null; then
  xprop -id "$win" _NET_WM_ICON | grep -q 'Icon (64 x 64)' || fail "the window has no icon"
fi
sleep 0.5
shot panel
dclick 419 212                       # src
dclick 419 244 1.5                   # src/top.txt into the viewer
shot viewer
key Escape
shot after-viewer
click 60 124 0.8                     # Extract all
shot extract
click 600 547                        # Extract
wait_for 'diff -rq src t/src >/dev/null 2>&1 && grep -qx "$work/t" "$OPENED_LOG"' || fail "nothing extracted"
sleep 0.5
diff -r src t/src || fail "extracted files differ"
grep -qx "$work/t" "$OPENED_LOG" || fail "the folder was not shown: $(cat "$OPENED_LOG")"
shot toast
click 688 635                        # the toast's Show (its pill fits its text)
[[ $(grep -cx "$work/t" "$OPENED_LOG") -ge 2 ]] || fail "Show did not open the folder"
click 419 244                        # select top.txt
key Delete
shot delete
click 650 477                        # Delete
wait_for '! "$orvex" l t.orv | grep -q top.txt' || true
sleep 0.5
"$orvex" l t.orv > listing.txt
grep -q "docs/readme.txt" listing.txt || fail "the delete removed too much"
if grep -q "top.txt" listing.txt; then fail "top.txt was not deleted"; fi
click 536 125 3                      # Test
shot test
key Return
kill $app; wait $app 2>/dev/null || true

start_app enc.orv
shot password
xdotool type --delay 60 Secret99x
key Return
wait_for '[[ $(size) == 1120x720 ]]' || fail "the encrypted archive did not open"
sleep 0.8
shot encrypted
key ctrl+e
sleep 0.6
click 600 547
wait_for 'diff -rq src enc/src >/dev/null 2>&1' || fail "nothing extracted from the encrypted archive"
sleep 0.5
diff -r src enc/src || fail "encrypted extraction differs"
kill $app; wait $app 2>/dev/null || true
echo "1 passed, 0 failed"

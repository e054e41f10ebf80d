#!/usr/bin/env bash
# The windows' text fields used from outside with xdotool, through the X
# server's keyboard: Ctrl+F, a typed search, Down to the list and Ctrl+E
# extract exactly the entry found (names in Arabic, Hindi and Chinese around
# it); and the archiver's skins popup in Chinese over a dark skin listing a
# skin named 中国红. Screenshots stay in the build tree for a person to look at.
# Text in other scripts is typed in-process (gui_window_tests): characters
# outside the keyboard's map that xdotool types through a rebound key often
# never reach an SDL window at all (ImGui's own field lost them as well).
# usage: text_field_window_test.sh ORVIEW ORVEX SHOTS_DIR
set -euo pipefail
orview=$1 orvex=$2 shots=$3
for tool in Xvfb xdotool import; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill ${app:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
cd "$work"
mkdir -p src bin home
for name in "تقرير سنوي.txt" "रिपोर्ट फ़ाइल.txt" "中国红报告.txt" "report.txt"; do
  printf '%s\n' "$name" > "src/$name"
done
"$orvex" a -m1 -y n.orv src >/dev/null
cat > bin/xdg-open <<'STUB'
#!/bin/sh
exit 0
STUB
chmod +x bin/xdg-open
export PATH=$work/bin:$PATH HOME=$work/home
export ORVEX_GUI_SETTINGS=$work/settings.txt ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 1 100); do [[ -s $work/display ]] && break; sleep 0.05; done
export DISPLAY=":$(tr -d '\n' < "$work/display")"

wait_for() { for _ in $(seq 1 150); do eval "$1" && return 0; sleep 0.2; done; return 1; }
fail() { echo "FAIL: $*"; import -window root "$shots/text-field-failure.png" || true; exit 1; }
win=
start_app() {
  local name=$1
  shift
  "$@" &
  app=$!
  win=
  for _ in $(seq 1 300); do
    win=$(xdotool search --name "$name" 2>/dev/null | head -1 || true)
    [[ -n $win ]] && break
    sleep 0.1
  done
  [[ -n $win ]] || fail "no window"
  sleep 1.5
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
}
click() { xdotool mousemove --window "$win" "$1" "$2"; sleep 0.15; xdotool click 1; sleep "${3:-0.4}"; }
key() { xdotool key "$@"; sleep 0.4; }
shot() { import -window "$win" "$shots/$1.png"; }

# Search, then the first row, then extract it alone.
search_and_extract() {
  local query=$1 expected=$2
  rm -rf n
  ORVEX_GUI_LANG=en start_app '^Orview$' "$orview" n.orv
  sleep 0.5
  key ctrl+f
  xdotool type --delay 120 "$query"
  sleep 1
  shot text-field-search
  key Down
  key ctrl+e
  sleep 0.6
  shot text-field-extract
  click 600 547 # Extract
  wait_for '[[ -f "n/src/$expected" ]]' || fail "searching \"$query\" did not extract \"$expected\""
  sleep 0.5
  [[ $(find n -type f | wc -l) == 1 ]] || fail "searching \"$query\" extracted more: $(find n -type f)"
  kill $app; wait $app 2>/dev/null || true
}
search_and_extract "port.t" "report.txt"

# The archiver's skins popup in Chinese over a dark skin, with a skin named 中国红.
mkdir -p skins
cat > skins/red.json <<'JSON'
{"name": "中国红", "id": "china-red", "dark": true,
 "vars": {"bg": "#3a0606", "accent": "#e8b04a", "app-bg": "linear-gradient(180deg, #5a0b0b 0%, #2a0303 100%)"}}
JSON
ORVEX_GUI_LANG=zh ORVEX_GUI_SKINMENU=1 ORVEX_GUI_SKIN=china-red start_app '^Orvex$' "$orvex"
sleep 1
xdotool mousemove --window "$win" 250 300
for _ in $(seq 1 30); do xdotool click 5; sleep 0.03; done
sleep 0.8
shot text-field-skins-zh
kill $app; wait $app 2>/dev/null || true
echo "1 passed, 0 failed"

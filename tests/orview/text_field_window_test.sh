#!/usr/bin/env bash
# Text typed into the windows' fields as a person types it (xdotool, through
# the X server's keyboard), in Arabic, Hindi, Chinese and Latin: the
# browser's search field finds the one entry of that name, which Ctrl+E then
# extracts alone; the archiver window's skins popup lists a skin named 中国红
# in Chinese on a dark skin. Screenshots of each stay in the build tree for a
# person to look at.
# usage: text_field_window_test.sh ORVIEW ORVEX SHOTS_DIR
set -euo pipefail
orview=$1 orvex=$2 shots=$3
for tool in Xvfb xdotool import xkbcomp; do
  command -v $tool >/dev/null || { echo "SKIP: $tool not installed"; exit 0; }
done
mkdir -p "$shots"
work=$(mktemp -d)
trap 'kill ${app:-} ${xvfb:-} 2>/dev/null || true; rm -rf "$work"' EXIT
# The per-user private folders the programs make (opened files, the right-click
# rendezvous) go into the scratch folder too.
mkdir -m 700 "$work/runtime" && export XDG_RUNTIME_DIR=$work/runtime
fail_shot=text-field-failure
source "$(dirname "$0")/../gui/xwindow_lib.sh"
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
# Where the windows laid out their controls (see control_centre).
export ORVEX_GUI_RECTS=$work/rects.txt

queries=("تقرير" "रिपोर्ट" "红报" "port.t")
start_xvfb
bind_keys "${queries[@]}"
shot() { import -window "$win" "$shots/$1.png"; }

# Search, then the first row, then extract it alone.
search_and_extract() {
  local lang=$1 query=$2 expected=$3
  rm -rf n
  ORVEX_GUI_LANG=$lang start_window '^Orview$' "$orview" n.orv
  act "Ctrl+F showed no search field" xdotool key ctrl+f
  act "typing \"$query\" changed nothing" xdotool type --delay 60 "$query"
  # Characters the font atlas did not have yet show as boxes for a frame.
  settle "the window did not settle after typing \"$query\""
  shot "text-field-search-$lang"
  act "Down changed nothing after searching \"$query\"" xdotool key Down
  act "Ctrl+E showed no extract dialog" xdotool key ctrl+e
  shot "text-field-extract-$lang"
  # The dialog's Extract button, wherever the language and the destination's
  # path put it (right-to-left windows mirror it).
  find_control x-go
  click_at ${at% *} ${at#* }
  wait_for '[[ -f "n/src/$expected" ]]' || fail "searching \"$query\" did not extract \"$expected\""
  settle "the window did not settle after extracting"
  [[ $(find n -type f | wc -l) == 1 ]] || fail "searching \"$query\" extracted more: $(find n -type f)"
  stop_window
}
search_and_extract ar "${queries[0]}" "تقرير سنوي.txt"
search_and_extract hi "${queries[1]}" "रिपोर्ट फ़ाइल.txt"
search_and_extract zh "${queries[2]}" "中国红报告.txt"
search_and_extract en "${queries[3]}" "report.txt"

# The archiver's skins popup in Chinese over a dark skin, with a skin named 中国红.
mkdir -p skins
cat > skins/red.json <<'JSON'
{"name": "中国红", "id": "china-red", "dark": true,
 "vars": {"bg": "#3a0606", "accent": "#e8b04a", "app-bg": "linear-gradient(180deg, #5a0b0b 0%, #2a0303 100%)"}}
JSON
ORVEX_GUI_LANG=zh ORVEX_GUI_SKINMENU=1 ORVEX_GUI_SKIN=china-red start_window '^Orvex$' "$orvex"
point 250 300
settle "the skins popup did not settle under the pointer"
scroll() { local _; for _ in $(seq 1 30); do xdotool click 5; done; }
act "scrolling the skins popup changed nothing" scroll
shot text-field-skins-zh
# The dark skin's own background fills the window behind the popup.
[[ $(colour_count "$shots/text-field-skins-zh.png" '#3a0606') -gt 1000 ]] ||
  [[ $(colour_count "$shots/text-field-skins-zh.png" '#2a0303') -gt 1000 ]] || fail "the dark skin is not shown"
stop_window
echo "1 passed, 0 failed"

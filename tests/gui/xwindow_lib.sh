# Shared by the scripts that drive a real window under Xvfb with xdotool
# (sourced, not run). Every step waits for a state (a file, the window's
# pixels changing and then holding still) instead of sleeping a fixed time,
# and a wait that runs out fails the test.
#
# Characters outside the X keyboard map are typed by xdotool through a key it
# rebinds for each character and binds back at once; a program that reads its
# events after the rebinding sees no character at all (a bare SDL window
# polling every 100 ms loses most of them). bind_keys gives each character a
# key of its own before anything is typed, as a person's keyboard layout does.
#
# The caller sets: shots (folder for screenshots), work (scratch folder),
# fail_shot (name of the screenshot taken when a step fails), and after
# start_window: win, app.

export LC_ALL=C.UTF-8
CONVERT=/usr/bin/convert

fail() {
  echo "FAIL: $*"
  [[ -n ${win:-} ]] && echo "(window $win; focus on $(xdotool getwindowfocus 2>/dev/null || echo none))"
  import -window root "$shots/${fail_shot:-window-failure}.png" 2>/dev/null || true
  exit 1
}

# Up to 30 s for a shell condition (jobs take longer on a loaded machine).
wait_for() {
  local _
  for _ in $(seq 1 150); do eval "$1" && return 0; sleep 0.2; done
  return 1
}

# Starts Xvfb (kept from resetting between programs, so the key map stays).
start_xvfb() {
  Xvfb -displayfd 3 -noreset -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
  xvfb=$!
  wait_for '[[ -s $work/display ]]' || fail "Xvfb did not start"
  export DISPLAY=":$(tr -d '\n' < "$work/display")"
}

# Gives each distinct character of the arguments a spare key of the map.
bind_keys() {
  local spare=(I120 I149 I154 I168 I178 I183 I184 I217 I219 I222 I230 I248 AB11 AE13 FK19 FK24 JPCM)
  local chars="" lines="" s c i n=0
  for s in "$@"; do
    for ((i = 0; i < ${#s}; i++)); do
      c=${s:i:1}
      [[ $c == [[:print:]] && $(printf '%d' "'$c") -lt 128 ]] && continue
      [[ $chars == *"$c"* ]] && continue
      ((n < ${#spare[@]})) || fail "more characters to bind than spare keys"
      chars+=$c
      lines+=$(printf '    key <%s> { [ 0x%08X ] };\\n' "${spare[n]}" $((0x01000000 + $(printf '%d' "'$c"))))
      n=$((n + 1))
    done
  done
  xkbcomp -xkb "$DISPLAY" "$work/keymap.xkb" 2>/dev/null || fail "cannot read the key map"
  awk -v add="$lines" '/^xkb_symbols/ {s = 1} s && /^};/ {printf "%s", add; s = 0} {print}' "$work/keymap.xkb" \
    > "$work/keymap-bound.xkb"
  xkbcomp -w 0 "$work/keymap-bound.xkb" "$DISPLAY" 2>/dev/null || fail "cannot load the key map"
}

# Starts a program and waits for its window (named by the first argument)
# to show; sets app and win.
launch_window() {
  local name=$1
  shift
  # A control list left by the last window is not this one's.
  [[ -n ${ORVEX_GUI_RECTS:-} ]] && rm -f "$ORVEX_GUI_RECTS"
  "$@" &
  app=$!
  win=
  wait_for 'win=$(xdotool search --name "$name" 2>/dev/null | head -1 || true); [[ -n $win ]]' ||
    fail "no window named $name"
}

# The same, then waits for the window to hold still.
start_window() {
  launch_window "$@"
  # Keys go through XTEST to the focused window (SDL ignores sent events).
  xdotool windowfocus --sync "$win" 2>/dev/null || xdotool windowfocus "$win"
  settle "the window did not settle after it opened"
}

stop_window() {
  kill "$app" 2>/dev/null || true
  wait "$app" 2>/dev/null || true
  app=
}

# A fingerprint of the window's pixels.
window_hash() { import -window "$win" rgb:- 2>/dev/null | md5sum | cut -d' ' -f1; }

# Waits until the window shows the same pixels for about half a second.
settle() {
  local last="" now same=0 _
  for _ in $(seq 1 200); do
    now=$(window_hash)
    if [[ $now == "$last" ]]; then
      same=$((same + 1))
      ((same >= 3)) && return 0
    else
      same=0
    fi
    last=$now
    sleep 0.15
  done
  fail "$1"
}

# Runs a command (an input), then waits for the window to change from what
# it showed before and to settle; fails with the message if it never changes.
act() {
  local message=$1 before
  shift
  before=$(window_hash)
  "$@"
  wait_for '[[ $(window_hash) != "$before" ]]' || fail "$message"
  settle "$message (the window never settled)"
}

point() { xdotool mousemove --window "$win" "$1" "$2"; }

# With ORVEX_GUI_RECTS naming a file, the window writes there where its last
# frame laid out each control ("x0 y0 x1 y1 id" lines): a control whose place
# depends on the length of a text (a path, a translation) is found there, not
# at a fixed point. control_centre prints the centre "x y" of the control with
# the id, or fails while the window shows none.
control_centre() {
  [[ -s ${ORVEX_GUI_RECTS:-} ]] || return 1
  awk -v id="$1" '{ rest = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ [^ ]+ /, "", rest)
    if (rest == id && $3 > $1 && $4 > $2) { printf "%d %d\n", ($1 + $3) / 2, ($2 + $4) / 2; found = 1 } }
    END { exit !found }' "$ORVEX_GUI_RECTS"
}
# Waits for the window to lay out the control; sets at to its centre ("x y").
find_control() {
  local id=$1
  wait_for 'at=$(control_centre "$id")' || fail "the window shows no control $id"
}
# Moves the pointer first and lets the hover show, so only the click's effect
# counts as the change.
click_at() {
  point "$1" "$2"
  settle "the window did not settle under the pointer"
  xdotool click 1
}
double_click_at() {
  point "$1" "$2"
  settle "the window did not settle under the pointer"
  xdotool click --repeat 2 --delay 80 1
}

# How many pixels of a window screenshot are within 12% of a colour.
colour_count() {
  "$CONVERT" "$1" -alpha off -fuzz 12% -fill black +opaque "$2" -fill white -opaque "$2" \
    -format '%[fx:int(mean*w*h+0.5)]' info:
}

# Clicks at the point (twice with a fourth argument), then waits for the
# window to show the click's effect: fails with the message if it never does.
click() {
  local x=$1 y=$2 message=$3 before
  point "$x" "$y"
  settle "the window did not settle under the pointer"
  before=$(window_hash)
  xdotool click ${4:+--repeat 2 --delay 80} 1
  wait_for '[[ $(window_hash) != "$before" ]]' || fail "$message"
  settle "$message (the window never settled)"
}
# Keys, then the wait for their effect.
press() { local message=$1; shift; act "$message" xdotool key "$@"; }

#!/usr/bin/env bash
# Files dragged over a bare window with a DragWatch by a real XDND source (a
# separate X client, as a file manager is): the watch reports the hover while
# the drag is over the window and stops when it leaves without a drop; then a
# drop of two files (one with a name beyond ASCII) arrives as the window's
# drop events, by their full paths. Runs under its own X server
# (run_with_xvfb.sh). With a third argument (wine) the probe is the Windows
# build, whose drop target wine feeds from the X drag.
#   drag_test.sh <drag_probe> <xdnd_source> [<wine>]
set -euo pipefail
probe=$1 source=$2 wine=${3:-}
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  if [[ -n $wine ]]; then  # the test's own wine server goes with its prefix
    for server in "${wine%/*}/wineserver64" "${wine%/*}/wineserver"; do
      [[ -x $server ]] && { WINEPREFIX=$work/prefix "$server" -k 2>/dev/null || true; break; }
    done
  fi
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "drag_test: $*" >&2; echo "--- probe said:" >&2; cat "$work/out" >&2; exit 1; }
wait_for() {  # a line in the probe's output, for up to 60 s
  for _ in $(seq 1 600); do
    # (A Windows program's lines end with CR LF.)
    tr -d '\r' <"$work/out" 2>/dev/null | grep -qx -- "$1" && return 0
    sleep 0.1
  done
  fail "no '$1'"
}

title="orvex drag probe $$"
: >"$work/out"
if [[ -n $wine ]]; then
  # A wine prefix of the test's own, so no other run's wine server is shared.
  export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
  mkdir -p "$WINEPREFIX"
  "$wine" "$probe" "$title" >"$work/out" 2>"$work/err" &
else
  SDL_VIDEODRIVER=x11 "$probe" "$title" >"$work/out" 2>"$work/err" &
fi
pid=$!
wait_for ready
window=
for _ in $(seq 1 100); do
  window=$(xdotool search --name "^$title\$" 2>/dev/null | head -1) && [[ -n $window ]] && break
  sleep 0.1
done
[[ -n $window ]] || fail "the probe's window was not found"

"$source" "$window" hover "$work/release" >"$work/hover" &
hover=$!
wait_for hovering
grep -q "status accept=1" "$work/hover" || fail "the window did not accept the drag: $(cat "$work/hover")"
touch "$work/release"
wait "$hover" || fail "the hover ended badly"
wait_for "not hovering"

mkdir -p "$work/dropped"
printf 'one\n' >"$work/dropped/Ärger one.txt"
printf 'two\n' >"$work/dropped/two.txt"
"$source" "$window" drop "$work/dropped/Ärger one.txt" "$work/dropped/two.txt" >"$work/drop" || fail "the drop failed"
wait_for complete
wait "$pid" || fail "the probe ended with an error"
pid=
# Windows paths (wine's drive Z: is the Unix root) compare by their last names.
mapfile -t files < <(tr -d '\r' <"$work/out" | sed -n 's/^file //p' | tr '\\' '/')
[[ ${#files[@]} == 2 ]] || fail "expected two dropped files"
[[ ${files[0]##*/} == "Ärger one.txt" && ${files[1]##*/} == "two.txt" ]] || fail "wrong names: ${files[*]}"
[[ -z $wine ]] && { [[ ${files[0]} == "$work/dropped/Ärger one.txt" ]] || fail "wrong path: ${files[0]}"; }
echo "drag_test: hover, leave and drop seen by the window"

#!/usr/bin/env bash
# Files dragged over a bare window with a DragWatch by a real XDND source (a
# separate X client, as a file manager is): the watch reports the hover while
# the drag is over the window and stops when it leaves without a drop; then a
# drop of two files (one with a name beyond ASCII) arrives as the window's
# drop events, by their full paths. With a third argument (wine) the probe is
# the Windows build, whose drop target wine feeds from the X drag; it runs on
# the display (and in the wine prefix) it is given, else under its own X
# server and prefix.
#   drag_test.sh <drag_probe> <xdnd_source | build> [<wine>]
# "build" makes the source for this machine from the tree first.
set -euo pipefail
probe=$1 source=$2 wine=${3:-}
if [[ -z ${DISPLAY:-} ]]; then
  command -v Xvfb >/dev/null || { echo "SKIP: no X server"; exit 0; }
  exec "$(dirname "$0")/../gui/run_with_xvfb.sh" "$0" "$@"
fi
work=$(mktemp -d)
pid=
cleanup() {
  [[ -n $pid ]] && kill "$pid" 2>/dev/null || true
  if [[ -n ${own_prefix:-} ]]; then  # the test's own wine server goes with its prefix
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
if [[ $source == build ]]; then
  tree=$(cd "$(dirname "$0")/../.." && pwd)
  c++ -std=c++20 -O1 -I"$tree/src" "$tree/tests/gui/xdnd_source.cpp" "$tree/src/util/file_uri.cpp" -lX11 \
    -o "$work/xdnd_source" || fail "cannot build the drag source"
  source=$work/xdnd_source
fi
if [[ -n $wine ]]; then
  if [[ -z ${WINEPREFIX:-} ]]; then  # a prefix of the test's own
    export WINEPREFIX=$work/prefix
    own_prefix=1
    mkdir -p "$WINEPREFIX"
  fi
  export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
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

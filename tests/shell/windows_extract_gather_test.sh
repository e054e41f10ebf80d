#!/usr/bin/env bash
# Explorer's "Extract here" on three archives at once, as Explorer does it: one
# orview.exe per selected archive, all started together under wine (on the X
# server of scripts/test-windows). They meet in the user's temporary folder;
# one gathers the three, extracts each next to itself and closes its window;
# the others hand their archive over and end. Every process ends with 0,
# every archive is extracted once, and the meeting place is left empty.
# usage: windows_extract_gather_test.sh WINE ORVEX_EXE ORVIEW_EXE
set -euo pipefail
wine=$1 orvex_exe=$2 orview_exe=$3
[[ -n ${DISPLAY:-} && -n ${ORVEX_WINE_TEMP:-} ]] || { echo "SKIP: no X server (run through scripts/test-windows)"; exit 0; }
work=$(mktemp -d)
pids=()
trap 'kill "${pids[@]}" 2>/dev/null || true; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
winpath() { local p=${1//\//\\}; printf 'Z:%s' "$p"; }
export ORVEX_GUI_MUTE=1 SDL_AUDIODRIVER=dummy ORVEX_GUI_SETTINGS=$(winpath "$work/settings.txt")
: > "$work/settings.txt"

mkdir -p "$work/src" "$work/Archives"
cd "$work/src"
for n in one two three; do
  mkdir -p "$n"
  seq 1 $((RANDOM % 500 + 100)) > "$n/numbers-$n.txt"
  "$wine" "$orvex_exe" a -m1 -y "$(winpath "$work/Archives/$n.orv")" "$n" > /dev/null || fail "cannot make $n.orv"
done
for n in one two three; do
  "$wine" "$orview_exe" --extract-here "$(winpath "$work/Archives/$n.orv")" > "$work/$n.log" 2>&1 &
  pids+=($!)
done
for i in 0 1 2; do
  set +e; timeout 120 tail --pid="${pids[$i]}" -f /dev/null; wait "${pids[$i]}"; rc=$?; set -e
  [[ $rc == 0 ]] || fail "an orview ended with $rc: $(cat "$work"/*.log)"
done
pids=()
for n in one two three; do
  cmp "$work/src/$n/numbers-$n.txt" "$work/Archives/$n/numbers-$n.txt" || fail "$n.orv was not extracted next to itself"
done
[[ -z $(ls -A "$ORVEX_WINE_TEMP/orvex-shell" 2>/dev/null) ]] || fail "left in the meeting place: $(ls -A "$ORVEX_WINE_TEMP/orvex-shell")"
[[ $(ls "$work/Archives" | sort | tr '\n' ' ') == "one one.orv three three.orv two two.orv " ]] ||
  fail "extracted more than once: $(ls "$work/Archives")"
echo "1 passed, 0 failed"

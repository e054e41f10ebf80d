#!/usr/bin/env bash
# Compares orvex -m1 .. -m5 with 7-Zip (LZMA2 -mx9 and PPMd -mx9) on a folder,
# and with xz -9e and zstd -19 --long=27 on a tar of the same folder. Prints,
# for each: compressed bytes, ratio, compression and extraction wall time and
# peak memory (from /usr/bin/time -v). Installs nothing; says what is missing.
#
#   bench/engine_compare.sh <corpus-folder> [orvex-binary]
#
# The orvex binary defaults to build/release/bin/orvex, then build/ci/bin/orvex.
# ORVEX_THREADS (default: all) is passed as -mt<N> to orvex.
set -euo pipefail

if [[ $# -lt 1 || ! -d "$1" ]]; then
  echo "usage: $0 <corpus-folder> [orvex-binary]" >&2
  exit 2
fi
corpus=$(cd "$1" && pwd)
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
orvex=$(orvex_binary "${2:-}")

missing=()
[[ -x /usr/bin/time ]] || missing+=("time (Debian package time)")
command -v tar >/dev/null || missing+=("tar (Debian package tar)")
have_7zz=1; command -v 7zz >/dev/null || { have_7zz=0; missing+=("7zz (Debian package 7zip)"); }
have_xz=1; command -v xz >/dev/null || { have_xz=0; missing+=("xz (Debian package xz-utils)"); }
have_zstd=1; command -v zstd >/dev/null || { have_zstd=0; missing+=("zstd (Debian package zstd)"); }
have_orvex=1; [[ -n "$orvex" && -x "$orvex" ]] || { have_orvex=0; missing+=("orvex (build it: cmake --preset release && cmake --build --preset release)"); }
if ((${#missing[@]})); then
  echo "Missing, skipped:" >&2
  printf '  %s\n' "${missing[@]}" >&2
fi
[[ -x /usr/bin/time ]] || exit 2

work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

input_bytes=$(find "$corpus" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
parent=$(dirname "$corpus")
base=$(basename "$corpus")
tar -C "$parent" -cf "$work/corpus.tar" "$base"
echo "Corpus: $corpus ($input_bytes bytes in files; tar $(stat -c %s "$work/corpus.tar") bytes)"
echo

# Only regular files and folders take part; a folder with links makes the
# tools differ in what they store.
if [[ -n "$(find "$corpus" -type l -print -quit)" ]]; then
  echo "note: $corpus holds symbolic links; orvex skips them, the others may not" >&2
fi

# measure <label-file> <command...>: runs the command under /usr/bin/time -v and
# leaves "seconds peak_kib" in the label file.
measure() {
  local out=$1 rc=0; shift
  /usr/bin/time -v -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || rc=$?
  # 1 is a warning for orvex and 7-Zip (a file skipped); worse is a failure.
  if ((rc == 1)); then echo "warning (exit 1): $*" >&2; head -3 "$work/stderr.txt" >&2; fi
  if ((rc > 1)); then echo "FAILED ($rc): $*" >&2; cat "$work/stderr.txt" >&2; echo "0 0" >"$out"; return 0; fi
  awk -F': ' '
    /Elapsed \(wall clock\) time/ {
      n = split($2, p, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + p[i]; wall = s }
    /Maximum resident set size/ { rss = $2 }
    END { printf "%.2f %d\n", wall, rss }' "$work/time.txt" >"$out"
}

printf '%-28s %14s %8s %10s %10s %10s %10s\n' "tool" "bytes" "ratio" "comp s" "comp MiB" "extr s" "extr MiB"
report() {
  local label=$1 bytes=$2 cs cm es em
  read -r cs cm <"$work/c.txt"
  read -r es em <"$work/e.txt"
  awk -v l="$label" -v b="$bytes" -v i="$input_bytes" -v cs="$cs" -v cm="$cm" -v es="$es" -v em="$em" 'BEGIN {
    printf "%-28s %14d %8.3f %10.2f %10.1f %10.2f %10.1f\n", l, b, (b > 0 ? i / b : 0), cs, cm / 1024, es, em / 1024 }'
}

threads=${ORVEX_THREADS:-0}
mt=()
[[ "$threads" != 0 ]] && mt=("-mt$threads")

if ((have_orvex)); then
  for m in 1 2 3 4 5; do
    rm -rf "$work/out" "$work/a.orv"; mkdir "$work/out"
    (cd "$parent" && measure "$work/c.txt" "$orvex" a -m$m "${mt[@]}" -q -o+ "$work/a.orv" "$base")
    measure "$work/e.txt" "$orvex" x -q -o+ "$work/a.orv" -d "$work/out"
    if ! diff -rq "$corpus" "$work/out/$base" >/dev/null 2>&1; then echo "orvex -m$m: extracted files differ!" >&2; fi
    report "orvex a -m$m" "$(stat -c %s "$work/a.orv" 2>/dev/null || echo 0)"
  done
fi
if ((have_7zz)); then
  for variant in "-mx9" "-m0=PPMd -mx9"; do
    rm -rf "$work/out" "$work/a.7z"; mkdir "$work/out"
    # shellcheck disable=SC2086
    (cd "$parent" && measure "$work/c.txt" 7zz a $variant "$work/a.7z" "$base")
    measure "$work/e.txt" 7zz x -y -o"$work/out" "$work/a.7z"
    report "7zz a $variant" "$(stat -c %s "$work/a.7z")"
  done
fi
if ((have_xz)); then
  measure "$work/c.txt" sh -c "xz -9e -T0 -c '$work/corpus.tar' >'$work/c.tar.xz'"
  measure "$work/e.txt" sh -c "xz -d -T0 -c '$work/c.tar.xz' >'$work/d.tar'"
  report "xz -9e -T0 (tar)" "$(stat -c %s "$work/c.tar.xz")"
fi
if ((have_zstd)); then
  measure "$work/c.txt" sh -c "zstd -q -19 -T0 --long=27 -c '$work/corpus.tar' >'$work/c.tar.zst'"
  measure "$work/e.txt" sh -c "zstd -q -d --long=27 -c '$work/c.tar.zst' >'$work/d.tar'"
  report "zstd -19 -T0 --long=27 (tar)" "$(stat -c %s "$work/c.tar.zst")"
  for lvl in 1 3; do
    measure "$work/c.txt" sh -c "zstd -q -$lvl -T0 -c '$work/corpus.tar' >'$work/c.tar.zst'"
    measure "$work/e.txt" sh -c "zstd -q -d -c '$work/c.tar.zst' >'$work/d.tar'"
    report "zstd -$lvl -T0 (tar)" "$(stat -c %s "$work/c.tar.zst")"
  done
fi

#!/usr/bin/env bash
# The mixed folder and its Deflate subset (made by bench/make_mixed_corpus.sh):
# orvex at -m5, -m4 and -m2 with and without -mc-, 7-Zip -mx9, and zstd -3 and
# xz -9e on a tar of the folder. For each: archive bytes, ratio, compression
# wall time, CPU time (user + system) and peak memory, extraction wall time,
# CPU and peak memory (from /usr/bin/time). Every orvex extraction is compared
# with the input.
#
#   bench/deflate_compare.sh <corpus-dir> [orvex-binary]
#
# <corpus-dir> holds mixed/ and deflate/. ORVEX_BENCH_SETS (default
# "mixed deflate") picks the folders; ORVEX_BENCH_MT1=1 adds one-thread orvex
# runs (-mt1) of -m4 and -m5 for the Deflate set, the figures of a run without
# workers. ORVEX_BENCH_PROFILE=<path of the m5_profile program> prints, after
# each -m5 run, the time of its stages alone (the blocks' encoders included).
set -euo pipefail

if [[ $# -lt 1 || ! -d "$1" ]]; then
  echo "usage: $0 <corpus-dir> [orvex-binary]" >&2
  exit 2
fi
corpus_root=$(cd "$1" && pwd)
# shellcheck source=bench/common.sh
source "$(dirname "$0")/common.sh"
orvex=$(orvex_binary "${2:-}")
# The runs change folder: a program given by a relative path is made absolute.
profile=${ORVEX_BENCH_PROFILE:-}
[[ -n "$profile" && -x "$profile" ]] && profile=$(realpath "$profile")
for tool in /usr/bin/time tar 7zz xz zstd; do
  command -v "$tool" >/dev/null || { echo "missing: $tool (Debian packages time, tar, 7zip, xz-utils, zstd)" >&2; exit 2; }
done
[[ -x "$orvex" ]] || { echo "missing: orvex (cmake --preset release && cmake --build --preset release)" >&2; exit 2; }

work=$(mktemp -d "${TMPDIR:-/tmp}/orvex-dfl-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# measure <out-file> <command...>: "wall cpu peak_kib" of the command.
measure() {
  local out=$1 rc=0; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time.txt" "$@" >/dev/null 2>"$work/stderr.txt" || rc=$?
  if ((rc > 1)); then echo "FAILED ($rc): $*" >&2; cat "$work/stderr.txt" >&2; echo "0 0 0" >"$out"; return 0; fi
  awk '{ printf "%.2f %.2f %d\n", $1, $2 + $3, $4 }' "$work/time.txt" >"$out"
}

header() {
  printf '%-24s %12s %6s %9s %9s %8s %9s %9s %8s\n' "$1" "bytes" "ratio" "comp s" "comp CPU" "comp MiB" \
    "extr s" "extr CPU" "extr MiB"
}
report() {
  local label=$1 bytes=$2 input=$3 cw cc cm ew ec em
  read -r cw cc cm <"$work/c.txt"
  read -r ew ec em <"$work/e.txt"
  awk -v l="$label" -v b="$bytes" -v i="$input" -v cw="$cw" -v cc="$cc" -v cm="$cm" -v ew="$ew" -v ec="$ec" \
    -v em="$em" 'BEGIN {
    printf "%-24s %12d %6.2f %9.2f %9.2f %8.0f %9.2f %9.2f %8.0f\n", l, b, (b > 0 ? i / b : 0), cw, cc, cm / 1024,
      ew, ec, em / 1024 }'
}

run_orvex() {  # <set-dir> <input-bytes> <label> <switches...>
  local set=$1 input=$2 label=$3; shift 3
  local parent base
  parent=$(dirname "$set"); base=$(basename "$set")
  rm -rf "$work/out" "$work/a.orv"; mkdir "$work/out"
  (cd "$parent" && measure "$work/c.txt" "$orvex" a "$@" -q -o+ "$work/a.orv" "$base")
  measure "$work/e.txt" "$orvex" x -q -o+ "$work/a.orv" -d "$work/out"
  if ! diff -rq "$set" "$work/out/$base" >/dev/null 2>&1; then echo "$label: extracted files differ!" >&2; fi
  report "$label" "$(stat -c %s "$work/a.orv" 2>/dev/null || echo 0)" "$input"
}

echo "machine: $(nproc) processors, $(awk '/MemTotal/ {printf "%.0f GiB", $2 / 1048576}' /proc/meminfo);" \
  "load average at start: $(cut -d' ' -f1-3 /proc/loadavg)"
for name in ${ORVEX_BENCH_SETS:-mixed deflate}; do
  set=$corpus_root/$name
  [[ -d "$set" ]] || { echo "no $set" >&2; continue; }
  input=$(find "$set" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')
  files=$(find "$set" -type f | wc -l)
  echo
  echo "$name: $files files, $input bytes"
  header "$name"
  run_orvex "$set" "$input" "orvex a -m5" -m5
  if [[ -n "$profile" && -x "$profile" ]]; then
    # Where the time of that -m5 run went, stage by stage (bench/m5_profile.cpp).
    "$profile" "$set" "$work/a.orv" | sed 's/^/  profile: /'
  fi
  run_orvex "$set" "$input" "orvex a -m5 -mc-" -m5 -mc-
  run_orvex "$set" "$input" "orvex a -m4" -m4
  run_orvex "$set" "$input" "orvex a -m4 -mc-" -m4 -mc-
  run_orvex "$set" "$input" "orvex a -m2" -m2
  run_orvex "$set" "$input" "orvex a -m2 -mc-" -m2 -mc-
  if [[ "${ORVEX_BENCH_MT1:-0}" == 1 && "$name" == deflate ]]; then
    run_orvex "$set" "$input" "orvex a -m4 -mt1" -m4 -mt1
    run_orvex "$set" "$input" "orvex a -m5 -mt1" -m5 -mt1
  fi

  parent=$(dirname "$set"); base=$(basename "$set")
  rm -rf "$work/out" "$work/a.7z"; mkdir "$work/out"
  (cd "$parent" && measure "$work/c.txt" 7zz a -mx9 "$work/a.7z" "$base")
  measure "$work/e.txt" 7zz x -y -o"$work/out" "$work/a.7z"
  report "7zz a -mx9" "$(stat -c %s "$work/a.7z")" "$input"

  tar -C "$parent" -cf "$work/set.tar" "$base"
  measure "$work/c.txt" sh -c "zstd -q -3 -T0 -c '$work/set.tar' >'$work/s.tar.zst'"
  measure "$work/e.txt" sh -c "zstd -q -d -c '$work/s.tar.zst' | tar -C '$work/out' -xf -"
  report "zstd -3 -T0 (tar)" "$(stat -c %s "$work/s.tar.zst")" "$input"
  rm -rf "$work/out"; mkdir "$work/out"
  measure "$work/c.txt" sh -c "xz -9e -T0 -c '$work/set.tar' >'$work/s.tar.xz'"
  measure "$work/e.txt" sh -c "xz -d -T0 -c '$work/s.tar.xz' | tar -C '$work/out' -xf -"
  report "xz -9e -T0 (tar)" "$(stat -c %s "$work/s.tar.xz")" "$input"
  rm -f "$work/set.tar" "$work/s.tar.zst" "$work/s.tar.xz"
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

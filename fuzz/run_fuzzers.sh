#!/usr/bin/env bash
# Builds the fuzz preset and fuzzes every target for a bounded time, all
# targets at once (one process each), starting from the generated seed
# corpora of the ci build (build/ci/fuzz-corpora, made by its test run or
# here; $ORVEX_FUZZ_SEEDS names another folder of them). Fails when any target reports a crash, a hang, a leak or an
# allocation above the limit; the reproducer is left in build/fuzz/findings.
# Leaks are looked for once, in a replay of the inputs each target added,
# after the timed run: checking after every input would cost a quarter of the
# time of the cheap targets.
#   fuzz/run_fuzzers.sh [seconds per target, default 50]
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$root"
seconds=${1:-50}
targets=(header operations store_reader zstd_reader decrypt block_reader media_entry listfile cmdline oac_decoder ppmd_decoder media deftrace recomp skin_file textshape)

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "${ORVEX_FUZZ_BUILD_JOBS:-8}" --target "${targets[@]/%/_fuzz}"

seeds=${ORVEX_FUZZ_SEEDS:-build/ci/fuzz-corpora}
if [ ! -d "$seeds" ]; then
  cmake --build --preset ci -j 8 --target orvex fuzz_seed_tool
  /usr/bin/python3 tools/make_fuzz_corpora.py --orvex build/ci/bin/orvex \
    --seed-tool build/ci/fuzz-replay/fuzz_seed_tool --out "$seeds"
fi

out=${ORVEX_FUZZ_RUNS:-build/fuzz/runs}
findings=build/fuzz/findings
rm -rf "$out"
mkdir -p "$out" "$findings"
# The targets' scratch files go into one folder in memory, removed at the end
# (libFuzzer ends its process without the targets' own clean-up).
scratch=$(mktemp -d /dev/shm/orvex-fuzz-run.XXXXXX)
trap 'rm -rf "$scratch"' EXIT
asan=allocator_may_return_null=0
ubsan=print_stacktrace=1:halt_on_error=1
pids=()
for t in "${targets[@]}"; do
  mkdir -p "$out/$t/corpus"
  # The commands' listings go to /dev/null: a closed standard output would stop
  # each command at its first line, before it reads the archive.
  # 2560 MiB: a block may legitimately ask for a 1 GiB PPMd model.
  # The subshell keeps the processor time the target had (on a busy machine
  # far less than its wall time), to give its inputs per processor second.
  ( TMPDIR="$scratch" ASAN_OPTIONS="detect_leaks=0:$asan" UBSAN_OPTIONS="$ubsan" \
      "build/fuzz/fuzz/${t}_fuzz" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2560 -detect_leaks=0 \
        -print_final_stats=1 -artifact_prefix="$findings/${t}-" \
        "$out/$t/corpus" "$seeds/$t" >/dev/null 2>"$out/$t/log"
    rc=$?
    times > "$out/$t/times"
    exit $rc ) &
  pids+=($!)
done
status=0
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if wait "${pids[$i]}"; then
    runs=$(grep -m1 'stat::number_of_executed_units' "$out/$t/log" | awk '{print $2}')
    # The second line of times: user and system time of the target, as 1m2.345s.
    cpu=$(tail -n 1 "$out/$t/times" | awk '{ s = 0; for (i = 1; i <= 2; i++) { split($i, a, /[ms]/); s += a[1] * 60 + a[2] }; printf "%.1f", s }')
    rate=$(awk -v r="${runs:-0}" -v c="$cpu" 'BEGIN { if (c > 0) printf "%d", r / c; else print "?" }')
    echo "fuzz $t: ok, ${runs:-?} executions in ${cpu} s of processor time ($rate a second)"
  else
    echo "fuzz $t: FAILED (log: $out/$t/log)"
    grep -m5 -E 'ERROR|SUMMARY|fuzz finding|Test unit written' "$out/$t/log" || true
    status=1
  fi
done
[ $status -eq 0 ] || exit $status

# The leak replay: each input the run added, once, with leak detection (the
# seeds are replayed so by the sanitizer suite).
pids=()
for t in "${targets[@]}"; do
  (
    cd "$out/$t/corpus"
    find . -type f -print0 | TMPDIR="$scratch" ASAN_OPTIONS="detect_leaks=1:$asan" UBSAN_OPTIONS="$ubsan" \
      xargs -0 -r "$root/build/fuzz/fuzz/${t}_fuzz" -timeout=25 -rss_limit_mb=2560 \
        -artifact_prefix="$root/$findings/${t}-leak-"
  ) >/dev/null 2>"$out/$t/leak-log" &
  pids+=($!)
done
for i in "${!targets[@]}"; do
  t=${targets[$i]}
  if ! wait "${pids[$i]}"; then
    echo "fuzz $t: FAILED in the leak replay (log: $out/$t/leak-log)"
    grep -m5 -E 'ERROR|SUMMARY|fuzz finding|Test unit written' "$out/$t/leak-log" || true
    status=1
  fi
done
[ $status -ne 0 ] || echo "fuzz: the inputs the run added leak nothing"
exit $status

#!/usr/bin/env bash
# OAC against flac -8 on 16-bit speech and music made with espeak-ng and sox.
# Usage: bench/oac_vs_flac.sh [build-dir]   (the build needs -DORVEX_BUILD_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
if [[ ! -x $build/bench/oac_bench ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_BENCH=ON -DORVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j8 --target oac_bench >/dev/null
fi
for t in espeak-ng sox flac; do
  command -v $t >/dev/null || { echo "missing $t (Debian package $t)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
text="The quick brown fox jumps over the lazy dog. A serious archiver keeps every sample of every \
recording exactly as it was, and it should still be small and fast. Speech has pauses, breath and \
consonants, which makes it a fair test of a lossless audio coder."
espeak-ng -w "$dir/speech22k.wav" "$text"
sox "$dir/speech22k.wav" -r 44100 -b 16 "$dir/speech44k.wav"
sox "$dir/speech22k.wav" -r 44100 -b 16 -c 2 "$dir/speech44k_stereo.wav" remix 1 1v0.8 reverb 30
# Music: a chord progression of plucked strings with a bass line, in stereo, with reverb.
sox -n -r 44100 -b 16 -c 2 "$dir/music_pluck.wav" synth 2 pluck C3 pluck E4 pluck G4 \
  synth 2 pluck A2 pluck C4 pluck E4 : synth 2 pluck F2 pluck A3 pluck C4 : synth 2 pluck G2 pluck B3 pluck D4 \
  remix 1,2 2,3 reverb 50 gain -n -3
sox -n -r 44100 -b 16 -c 2 "$dir/music_tones.wav" synth 8 sine 220-880 square 110 triangle 330 \
  remix 1,2v0.3 2v0.3,3 tremolo 5 40 reverb 40 gain -n -6
sox -n -r 48000 -b 16 -c 2 "$dir/music_noise.wav" synth 6 pinknoise : synth 6 brownnoise gain -n -10 \
  remix 1 1 lowpass 4000
files=("$dir"/speech44k.wav "$dir"/speech44k_stereo.wav "$dir"/speech22k.wav "$dir"/music_*.wav)
printf '%-28s %12s %12s\n' file "wav bytes" "flac -8"
flac_total=0
for f in "${files[@]}"; do
  flac -8 -s -f -o "${f%.wav}.flac" "$f"
  size=$(stat -c %s "${f%.wav}.flac"); flac_total=$((flac_total + size))
  printf '%-28s %12s %12s\n' "$(basename "$f")" "$(stat -c %s "$f")" "$size"
done
echo "flac -8 total: $flac_total bytes"
t0=$(date +%s.%N)
for f in "${files[@]}"; do flac -8 -s -f -o "$dir/x.flac" "$f"; done
t1=$(date +%s.%N)
for f in "${files[@]}"; do flac -d -s -f -o "$dir/x.wav" "${f%.wav}.flac"; done
t2=$(date +%s.%N)
pcm=0; for f in "${files[@]}"; do pcm=$((pcm + $(stat -c %s "$f"))); done
echo "flac -8 encode: $(echo "scale=1; $pcm / 1000000 / ($t1 - $t0)" | bc) MB/s, decode: $(echo "scale=1; $pcm / 1000000 / ($t2 - $t1)" | bc) MB/s (one thread, including process start)"
echo "--- OAC, one thread (sizes include the 4-byte block lengths)"
"$build/bench/oac_bench" -t 1 "${files[@]}"
echo "--- OAC, $(nproc) threads (encode only is parallel)"
"$build/bench/oac_bench" -t "$(nproc)" "${files[@]}"

#!/usr/bin/env bash
# MED against plain zstd and xz on a set of bitmaps made with ImageMagick
# (gradients, fractal plasma, a photo-like blurred noise field, a palette image,
# a 32-bit image with alpha), with optipng -o2 and 7zz -mx9 beside them when present.
# Usage: bench/med_vs_plain.sh [build-dir]   (the build needs -DORVEX_BUILD_BENCH=ON)
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${1:-$root/build/bench}
if [[ ! -x $build/bench/media_bench ]]; then
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVEX_BUILD_BENCH=ON -DORVEX_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build" -j8 --target media_bench >/dev/null
fi
convert=/usr/bin/convert  # ImageMagick itself
[[ -x $convert ]] || { echo "missing ImageMagick (Debian package imagemagick)" >&2; exit 1; }
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
$convert -size 1600x1200 gradient:navy-orange -type TrueColor BMP3:"$dir/gradient24.bmp"
$convert -seed 11 -size 1600x1200 plasma:fractal -type TrueColor BMP3:"$dir/plasma24.bmp"
$convert -seed 12 -size 1600x1200 xc: +noise Random -blur 0x6 -normalize -type TrueColor BMP3:"$dir/photo24.bmp"
$convert -seed 13 -size 1200x900 plasma:fractal -blur 0x2 -type TrueColor BMP3:"$dir/plasma_soft24.bmp"
$convert -seed 14 -size 1200x900 plasma:fractal -type Palette -colors 256 -compress None BMP3:"$dir/palette8.bmp"
$convert -seed 15 -size 1000x800 plasma:fractal -alpha set -channel A -fx 'i/w' +channel \
  -define bmp3:alpha=true BMP3:"$dir/alpha32.bmp"
$convert -seed 16 -size 2400x2000 plasma:fractal -blur 0x1 -type TrueColor BMP3:"$dir/big24.bmp"
"$build/bench/media_bench" "$dir"/*.bmp
if command -v optipng >/dev/null; then
  total=0
  for f in "$dir"/*.bmp; do
    optipng -quiet -o2 -out "$f.png" "$f" && total=$((total + $(stat -c %s "$f.png")))
  done
  echo "optipng -o2 total: $total"
fi
if command -v 7zz >/dev/null; then
  7zz a -mx9 "$dir/set.7z" "$dir"/*.bmp >/dev/null && echo "7zz -mx9 (solid) total: $(stat -c %s "$dir/set.7z")"
fi

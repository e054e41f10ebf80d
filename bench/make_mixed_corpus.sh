#!/usr/bin/env bash
# Builds the mixed benchmark folder from Debian packages, outside the repo:
#   <dir>/mixed/text     kernel sources and documentation, Perl modules, Python docs
#   <dir>/mixed/bin      ELF shared libraries from /usr/lib
#   <dir>/mixed/media    WAV files of game-data packages, BMP files converted from their images
#   <dir>/mixed/deflate  PDFs of *-doc packages, Java jars, Python wheels, gzip files
#   <dir>/deflate        the same Deflate containers alone (hard links)
# Sizes aim at about 370 MB in all with about 45 MB of Deflate containers; the
# choice is by sorted path, so the same packages give the same folder.
#
#   bench/make_mixed_corpus.sh <dir>
# Installs the packages it needs with apt (as root); set ORVEX_BENCH_NO_APT=1
# to use what is there.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <dir>" >&2
  exit 2
fi
dir=$1
mkdir -p "$dir"
dir=$(cd "$dir" && pwd)

packages=(linux-source python3-doc perl-modules-5.36
          frozen-bubble-data lbreakout2-data sound-icons pingus-data
          r-doc-pdf octave-doc gnuplot-doc python3-pip-whl libguava-java libcommons-lang3-java junit4
          imagemagick)
if [[ "${ORVEX_BENCH_NO_APT:-0}" != 1 ]]; then
  apt-get -o DPkg::Lock::Timeout=900 update -qq || true
  apt-get -o DPkg::Lock::Timeout=900 install -y -qq --no-install-recommends "${packages[@]}" >/dev/null
fi

rm -rf "$dir/mixed" "$dir/deflate"
mkdir -p "$dir/mixed/text" "$dir/mixed/bin" "$dir/mixed/media" "$dir/mixed/deflate" "$dir/deflate"

# copy_up_to <dest> <budget-bytes> <find arguments...>: copies the matching
# regular files in sorted order, keeping their folders below the given root
# (the first find argument), until the budget is used.
copy_up_to() {
  local dest=$1 budget=$2 root=$3; shift 3
  find "$root" -type f "$@" -printf '%s %P\n' 2>/dev/null | sort -k2 | awk -v b="$budget" '
    { if (used + $1 > b) next; used += $1; sub(/^[0-9]+ /, ""); print }' |
    while IFS= read -r rel; do
      mkdir -p "$dest/$(dirname "$rel")"
      cp -p "$root/$rel" "$dest/$rel"
    done
}

MB=$((1024 * 1024))

# Text: a part of the kernel tree (sources and documentation), Perl's modules,
# Python's HTML documentation.
src_tar=$(ls /usr/src/linux-source-*.tar.xz | head -1)
tar -C "$dir/mixed/text" -xJf "$src_tar" --wildcards '*/Documentation/*' '*/kernel/*' '*/fs/ext4/*' '*/net/ipv4/*' \
  '*/mm/*' '*/include/linux/*' '*/drivers/net/ethernet/*' '*/arch/x86/*'
copy_up_to "$dir/mixed/text/perl" $((30 * MB)) /usr/share/perl
copy_up_to "$dir/mixed/text/python-doc" $((45 * MB)) /usr/share/doc/python3-doc/html
# Drop links and non-text leftovers of the tree (images and the like go in other parts).
find "$dir/mixed/text" -type l -delete
find "$dir/mixed/text" -type f \( -name '*.png' -o -name '*.jpg' -o -name '*.svg' -o -name '*.gif' -o -name '*.pdf' \) -delete

# Binaries: shared libraries.
copy_up_to "$dir/mixed/bin" $((80 * MB)) /usr/lib/x86_64-linux-gnu -maxdepth 1 -name '*.so*'

# Media: WAV files as shipped, BMP files converted from the packages' PNG images.
copy_up_to "$dir/mixed/media/wav" $((40 * MB)) /usr/share -name '*.wav'
mkdir -p "$dir/mixed/media/bmp"
find /usr/share/games/frozen-bubble /usr/share/games/pingus /usr/share/games/lbreakout2 -name '*.png' -size +20k \
  2>/dev/null | sort | head -150 | while IFS= read -r png; do
  out="$dir/mixed/media/bmp/$(echo "${png#/usr/share/games/}" | tr '/' '_').bmp"
  convert "$png" -alpha off "BMP3:$out" 2>/dev/null || true
done

# Deflate containers: PDFs, jars, wheels and gzip files.
# (r-doc-pdf keeps its manuals under /usr/share/R; refman.pdf is a copy of fullrefman.pdf.)
copy_up_to "$dir/mixed/deflate/pdf" $((26 * MB)) /usr/share/doc -name '*.pdf'
copy_up_to "$dir/mixed/deflate/pdf/R" $((26 * MB)) /usr/share/R/doc/manual -name '*.pdf' ! -name refman.pdf
copy_up_to "$dir/mixed/deflate/java" $((12 * MB)) /usr/share/java -name '*.jar'
copy_up_to "$dir/mixed/deflate/wheels" $((4 * MB)) /usr/share/python-wheels -name '*.whl'
copy_up_to "$dir/mixed/deflate/gzip" $((5 * MB)) /usr/share/doc -name '*.gz' -size +40k
cp -al "$dir/mixed/deflate/." "$dir/deflate/"

for part in text bin media deflate; do
  printf '%-8s %6d files %10d bytes\n' "$part" "$(find "$dir/mixed/$part" -type f | wc -l)" \
    "$(find "$dir/mixed/$part" -type f -printf '%s\n' | awk '{s += $1} END {print s + 0}')"
done

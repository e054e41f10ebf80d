#!/usr/bin/env bash
# Rebuilds fonts/: the faces that the windows embed, taken from Debian's font packages.
# The packages are large (several hundred MB), so their files are committed and a fresh
# clone builds without them; run this again after the translation tables change, so the
# Chinese face keeps every character they use.
#   tools/make_fonts.sh [DIR...]   (needs the packages below and libharfbuzz-bin)
# Each DIR is a further folder of translation sources whose CJK characters are kept
# (a branch's src/i18n before it is merged); src/i18n/ is always read.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
out="$root/fonts"
pkgs=(fonts-inter fonts-noto-core fonts-noto-extra fonts-noto-cjk fonts-jetbrains-mono
      libharfbuzz-bin)
for p in "${pkgs[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    echo "make_fonts: install the Debian package $p first" >&2
    exit 1
  fi
done

inter=/usr/share/fonts/opentype/inter
noto=/usr/share/fonts/truetype/noto
# Regular weight: the Thin face drew Chinese at a contrast far below the Latin text's.
cjk=/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc
mono=/usr/share/fonts/truetype/jetbrains-mono

mkdir -p "$out/licenses"
# Whole files: they are a few hundred KB each and Latin, Greek, Cyrillic and the three
# complex scripts are needed in full (file names can hold any of their characters).
cp "$inter/Inter-Light.otf" "$inter/Inter-Medium.otf" \
   "$inter/InterDisplay-ExtraLight.otf" "$inter/InterDisplay-Medium.otf" "$out/"
for s in Devanagari Bengali Arabic; do
  cp "$noto/NotoSans$s-Regular.ttf" "$noto/NotoSans$s-Medium.ttf" "$out/"
done
cp "$mono/JetBrainsMono-Regular.ttf" "$out/"

# The Chinese face: ASCII, the CJK characters of the translation sources and the
# common interface words of tools/cjk_ui_text.txt, nothing else (the whole face is 16 MB).
codes=$(python3 - "$root" "$@" <<'PY'
import os, sys
root = sys.argv[1]
def cjk(c):
    o = ord(c)
    return (0x2E80 <= o <= 0x9FFF or 0xF900 <= o <= 0xFAFF or 0xFE30 <= o <= 0xFE4F
            or 0xFF00 <= o <= 0xFFEF or o in (0x2014, 0x2018, 0x2019, 0x201C, 0x201D, 0x2026, 0x00B7))
chars = set(chr(c) for c in range(0x20, 0x7F))
sources = [os.path.join(root, "tools", "cjk_ui_text.txt")]
for i18n in [os.path.join(root, "src", "i18n")] + sys.argv[2:]:
    if os.path.isdir(i18n):
        for name in sorted(os.listdir(i18n)):
            if name.endswith((".cpp", ".h", ".inc", ".txt", ".json")):
                sources.append(os.path.join(i18n, name))
for path in sources:
    with open(path, encoding="utf-8") as f:
        for line in f:
            if path.endswith(".txt") and line.startswith("#"):
                continue
            chars.update(c for c in line if cjk(c))
print(",".join("%04X" % ord(c) for c in sorted(chars)))
PY
)
hb-subset --font-file="$cjk" --face-index=2 --unicodes="$codes" \
          --output-file="$out/NotoSansSC-Regular.otf"
# The code points kept, one per line, for the toolkit's glyph ranges.
tr ',' '\n' <<<"$codes" > "$out/NotoSansSC-Regular.codepoints"

cp /usr/share/doc/fonts-inter/copyright "$out/licenses/fonts-inter.copyright"
cp /usr/share/doc/fonts-noto-core/copyright "$out/licenses/fonts-noto-core.copyright"
cp /usr/share/doc/fonts-noto-extra/copyright "$out/licenses/fonts-noto-extra.copyright"
cp /usr/share/doc/fonts-noto-cjk/copyright "$out/licenses/fonts-noto-cjk.copyright"
cp /usr/share/doc/fonts-jetbrains-mono/copyright "$out/licenses/fonts-jetbrains-mono.copyright"
cp /usr/share/common-licenses/Apache-2.0 "$out/licenses/Apache-2.0"

{
  echo "# Embedded fonts"
  echo
  echo "Made by \`tools/make_fonts.sh\` from these Debian packages (do not edit by hand):"
  echo
  for p in "${pkgs[@]}"; do echo "- $(dpkg-query -W -f='${Package} ${Version}' "$p")"; done
  echo
  echo "| file | from | how |"
  echo "|---|---|---|"
  for f in Inter-Light.otf Inter-Medium.otf InterDisplay-ExtraLight.otf InterDisplay-Medium.otf; do
    echo "| $f | fonts-inter | copied |"
  done
  for s in Devanagari Bengali Arabic; do
    echo "| NotoSans$s-Regular.ttf | fonts-noto-core | copied |"
    echo "| NotoSans$s-Medium.ttf | fonts-noto-extra | copied |"
  done
  echo "| NotoSansSC-Regular.otf | fonts-noto-cjk, NotoSansCJK-Regular.ttc face 2 | \`hb-subset --font-file=NotoSansCJK-Regular.ttc --face-index=2 --unicodes=<NotoSansSC-Regular.codepoints> --output-file=NotoSansSC-Regular.otf\` |"
  echo "| JetBrainsMono-Regular.ttf | fonts-jetbrains-mono | copied |"
  echo
  echo "NotoSansSC-Regular.codepoints lists the $(wc -l < "$out/NotoSansSC-Regular.codepoints") code points kept in the Chinese face:"
  echo "ASCII, the CJK characters found in src/i18n/ and those of tools/cjk_ui_text.txt."
  echo "Other characters come from the system's fonts at run time (fontconfig; Debian's"
  echo "fonts-noto-cjk for Chinese, Japanese and Korean)."
  echo
  echo "Licences: licenses/ holds each package's copyright file. The Inter, Noto and"
  echo "Noto CJK faces are under the SIL Open Font License 1.1 (its text is in their"
  echo "copyright files); JetBrains Mono, as Debian ships it, under the Apache License 2.0"
  echo "(licenses/Apache-2.0). The subset keeps the licence and its font names."
} > "$out/README.md"
echo "make_fonts: fonts written to $out" >&2

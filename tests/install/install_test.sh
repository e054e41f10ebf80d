#!/usr/bin/env bash
# Installs the build into a scratch prefix, as `cmake --install --prefix` does
# for a user, and uses the installed programs as a user would: the menus, an
# archive made by orvex and extracted by orview's right-click verb (no display),
# and the desktop files checked by the desktop's own tools.
#   install_test.sh BUILD_DIR VERSION
set -euo pipefail
build=$1 version=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

# Everything a program could write for this user goes under the scratch folder.
export HOME=$scratch/home XDG_DATA_HOME=$scratch/data XDG_CONFIG_HOME=$scratch/config \
  XDG_CACHE_HOME=$scratch/cache XDG_RUNTIME_DIR=$scratch/run
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY ORVEX_PASSWORD

cmake --install "$build" --prefix "$prefix" >"$scratch/install.log" 2>&1 || { cat "$scratch/install.log" >&2; fail "cmake --install"; }

# What the install holds.
share=$prefix/share
for f in bin/orvex bin/orview share/applications/orvex.desktop share/applications/orview.desktop \
         share/mime/packages/orvex-archive.xml share/man/man1/orvex.1.gz; do
  [[ -f $prefix/$f ]] || fail "missing $f"
done
[[ -x $prefix/bin/orvex && -x $prefix/bin/orview ]] || fail "programs not executable"
for size in 16 22 24 32 48 64 128 256; do
  for f in apps/orvex.png apps/orview.png mimetypes/application-x-orv.png; do
    png=$share/icons/hicolor/${size}x${size}/$f
    [[ -f $png ]] || fail "missing icon $png"
    # IHDR's width and height: the icon is drawn at its folder's size.
    read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4, $7*256+$8}')
    [[ $w == "$size" && $h == "$size" ]] || fail "$png is ${w}x$h"
  done
done

# One version: the program's, the manual page's (the package's is checked
# where the package is built).
[[ $("$prefix/bin/orvex" --version) == "orvex $version" ]] || fail "orvex --version is not $version"
zcat "$share/man/man1/orvex.1.gz" >"$scratch/orvex.1"
grep -q "^\.TH ORVEX 1 .*\"orvex $version\"" "$scratch/orvex.1" || fail "manual page header"
for section in NAME USAGE COMMANDS OPTIONS "EXIT CODES"; do
  grep -q "^\.SH \"\?$section" "$scratch/orvex.1" || fail "manual page lacks $section"
done
if command -v groff >/dev/null; then
  groff -man -Tutf8 -ww -z "$scratch/orvex.1" 2>"$scratch/groff.log"
  [[ ! -s $scratch/groff.log ]] || { cat "$scratch/groff.log" >&2; fail "groff warnings"; }
fi

# The desktop entries: valid, orview the handler of .orv with one file, each
# with its comment in the ten languages.
desktop-file-validate "$share/applications/orvex.desktop" "$share/applications/orview.desktop" ||
  fail "desktop-file-validate"
grep -qx "Exec=orview %f" "$share/applications/orview.desktop" || fail "orview's Exec line"
grep -qx "MimeType=application/x-orv;" "$share/applications/orview.desktop" || fail "orview's MimeType line"
grep -qx "Exec=orvex" "$share/applications/orvex.desktop" || fail "orvex's Exec line"
for entry in orvex orview; do
  for code in zh hi es ar fr bn pt ru id; do
    grep -q "^Comment\[$code\]=." "$share/applications/$entry.desktop" || fail "$entry.desktop lacks Comment[$code]"
  done
done

# The MIME type: well-formed XML, and the install step built the prefix's
# database from it, glob and signature included, and the handler cache.
xmllint --noout "$share/mime/packages/orvex-archive.xml" || fail "MIME XML"
grep -qx "50:application/x-orv:\*.orv" "$share/mime/globs2" || fail "globs2 lacks *.orv"
grep -aq "application/x-orv" "$share/mime/magic" || fail "magic lacks the signature"
grep -qx "application/x-orv=orview.desktop;" "$share/applications/mimeinfo.cache" || fail "mimeinfo.cache"

# The desktop's own look-up knows an archive by its name and, without one, by
# its signature (gio, where GLib's tools are installed).
if command -v gio >/dev/null; then
  mkdir -p "$scratch/typed"
  printf 'x\n' >"$scratch/typed/x.txt"
  "$prefix/bin/orvex" a -q "$scratch/typed/named.orv" "$scratch/typed/x.txt" || fail "orvex a"
  cp "$scratch/typed/named.orv" "$scratch/typed/nameless"
  for f in named.orv nameless; do
    type=$(XDG_DATA_DIRS="$share:/usr/share" gio info -a standard::content-type "$scratch/typed/$f" |
           sed -n 's/^ *standard::content-type: //p')
    [[ $type == application/x-orv ]] || fail "gio sees $f as $type"
  done
fi

# The installed orvex finds its orview and writes the menus with both paths.
out=$("$prefix/bin/orvex" --install-menu) || fail "orvex --install-menu: $out"
menu=$XDG_DATA_HOME/kio/servicemenus/orvex-archive.desktop
grep -q "^Exec=$prefix/bin/orview --extract %F" "$menu" || fail "the archive menu does not start the installed orview"
grep -q "^Exec=$prefix/bin/orvex --add %F" "$XDG_DATA_HOME/kio/servicemenus/orvex-add.desktop" ||
  fail "the add menu does not start the installed orvex"
"$prefix/bin/orvex" --uninstall-menu >/dev/null || fail "orvex --uninstall-menu"
[[ ! -e $menu ]] || fail "the menu stayed after --uninstall-menu"

# The same from the build folder, where every build puts both programs.
"$build/bin/orvex" --install-menu >/dev/null || fail "orvex --install-menu from the build folder"
grep -q "^Exec=$build/bin/orview --extract %F" "$menu" || fail "the build's menu does not start the build's orview"
"$build/bin/orvex" --uninstall-menu >/dev/null || fail "orvex --uninstall-menu from the build folder"

# An archive made by the installed orvex, extracted by the installed orview's
# right-click verb into a folder named after it.
mkdir -p "$scratch/work/in/sub"
printf 'hello from the installed programs\n' >"$scratch/work/in/a.txt"
head -c 100000 /dev/urandom >"$scratch/work/in/sub/b.bin"
(cd "$scratch/work" && "$prefix/bin/orvex" a -q box.orv in) || fail "orvex a"
"$prefix/bin/orview" --extract-to "$scratch/work/box.orv" || fail "orview --extract-to"
diff -r "$scratch/work/in" "$scratch/work/box/in" || fail "extracted tree differs"
echo "install test passed"

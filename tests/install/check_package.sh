#!/usr/bin/env bash
# Checks the Debian package that cpack made, without installing it: both
# programs, the desktop files, the MIME type, the icons and the manual page
# are in it, its version is the programs' own, and its Depends line names the
# linked libraries and the packages the windows start or draw with.
#   check_package.sh BUILD_DIR
set -euo pipefail
build=$1
fail() { echo "FAIL: $*" >&2; exit 1; }
version=$("$build/bin/orvex" --version | sed -n 's/^orvex //p')
deb=$build/orvex_${version}_amd64.deb
[[ -f $deb ]] || fail "no $deb (cpack in $build makes it)"

contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
want=(./usr/bin/orvex ./usr/bin/orview
      ./usr/share/applications/orvex.desktop ./usr/share/applications/orview.desktop
      ./usr/share/mime/packages/orvex-archive.xml ./usr/share/man/man1/orvex.1.gz
      ./usr/share/doc/orvex/fonts/README.md)
for size in 16 22 24 32 48 64 128 256; do
  want+=("./usr/share/icons/hicolor/${size}x${size}/apps/orvex.png"
         "./usr/share/icons/hicolor/${size}x${size}/apps/orview.png"
         "./usr/share/icons/hicolor/${size}x${size}/mimetypes/application-x-orv.png")
done
for f in "${want[@]}"; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
# Caches belong to the system's triggers, never to a package.
if grep -E 'mimeinfo\.cache|/mime/(mime\.cache|globs2?|magic)$|icon-theme\.cache' <<<"$contents"; then
  fail "the package holds a generated cache"
fi
while read -r mode _ _ _ _ path; do
  [[ $mode == -rwxr-xr-x ]] || fail "$path has mode $mode"
done < <(dpkg-deb -c "$deb" | grep -E ' \./usr/bin/[^/]+$')

# The packed programs run (stripped, from their own folder) and the packed
# desktop entries validate.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
[[ $("$unpacked/usr/bin/orvex" --version) == "orvex $version" ]] || fail "the packed orvex does not run"
mkdir "$unpacked/in" && printf 'packed\n' >"$unpacked/in/a.txt"
(cd "$unpacked" && usr/bin/orvex a -q t.orv in && usr/bin/orvex t -q t.orv) >/dev/null || fail "the packed orvex cannot make and test an archive"
desktop-file-validate "$unpacked/usr/share/applications/orvex.desktop" "$unpacked/usr/share/applications/orview.desktop" ||
  fail "desktop-file-validate"

field() { dpkg-deb -f "$deb" "$1"; }
[[ $(field Package) == orvex ]] || fail "Package: $(field Package)"
[[ $(field Version) == "$version" ]] || fail "Version: $(field Version), the programs say $version"
[[ $(field Architecture) == amd64 ]] || fail "Architecture: $(field Architecture)"
depends=$(field Depends)
for dep in fonts-noto-cjk "zenity | kdialog" xdg-utils libgl1 libc6 libsdl2-2.0-0 libzstd1 liblzma5 libsodium23 \
           libargon2-1 libharfbuzz0b libfreetype6 libstdc++6; do
  # One alternative group of the line, its version bound left out, equal to dep.
  sed 's/, /\n/g; s/ ([^)]*)//g' <<<"$depends" | grep -qxF "$dep" || fail "Depends lacks $dep: $depends"
done
echo "package $(basename "$deb"): $(stat -c %s "$deb") bytes, Installed-Size $(field Installed-Size) KiB"
echo "Depends: $depends"

#!/usr/bin/env bash
# Makes the Debian package from a build folder, checks its control fields and
# files, unpacks it into a temporary root with dpkg -x and runs the installed
# programs from there: a missing or misplaced install rule fails here.
# Usage: package_test.sh BUILD_DIR VERSION WITH_WINDOW TESTDATA_DIR
set -euo pipefail
build=$1 version=$2 window=$3 testdata=$4

# The cpack of the CMake that configured the build, when the test is run by CTest.
cpack=${PZ80_CPACK:-cpack}

work=$(mktemp -d "${TMPDIR:-/tmp}/pz80_package_$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
for tool in "$cpack" dpkg-deb dpkg-shlibdeps; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/install-deps.sh installs it)"
done

# --- the package -----------------------------------------------------------------------
"$cpack" -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log" >&2; fail "cpack -G DEB"; }
debs=("$work"/out/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "cpack made no single .deb: ${debs[*]}"
deb=${debs[0]}
echo "package: $(basename "$deb")"
dpkg-deb --info "$deb"

[ "$(dpkg-deb -f "$deb" Package)" = pz80 ] || fail "package name"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
[[ $depends == *libc6* ]] || fail "Depends lacks libc6: $depends"
[[ $depends == *libstdc++6* ]] || fail "Depends lacks libstdc++6: $depends"
if [ "$window" = 1 ]; then
  [[ $depends == *libqt6widgets6* ]] || fail "Depends lacks libqt6widgets6: $depends"
fi
description=$(dpkg-deb -f "$deb" Description)
[[ $description == *"UCSD p-System"* && $description == *pz80-disc* ]] ||
  fail "description: $description"
# Everything under /usr, nothing of the build or the tests.
outside=$(dpkg-deb --contents "$deb" | awk '{print $6}' | grep -v '^\./usr/' | grep -v '^\./$' || true)
[ -z "$outside" ] || fail "files outside /usr: $outside"
if dpkg-deb --contents "$deb" | grep -E 'test_|bench_|gtest'; then fail "test or benchmark files packaged"; fi

# --- the files, unpacked ------------------------------------------------------------------
root=$work/root
dpkg -x "$deb" "$root"
usr=$root/usr
expected=(bin/pz80-run bin/pz80-disc bin/pz80-pascal share/pz80/PASCAL.COM share/pz80/CPM.COM share/pz80/BYE.COM share/man/man1/pz80-run.1.gz share/man/man1/pz80-disc.1.gz share/man/man1/pz80-pascal.1.gz)
if [ "$window" = 1 ]; then
  expected+=(bin/pz80 share/man/man1/pz80.1.gz share/applications/pz80.desktop
             share/mime/packages/pz80.xml share/metainfo/io.github.pz80.pz80.metainfo.xml
             share/icons/hicolor/scalable/apps/pz80.svg)
  for size in 16 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/pz80.png"); done
fi
for f in "${expected[@]}"; do
  [ -f "$usr/$f" ] || fail "not installed: /usr/$f"
done
programs=(pz80-run pz80-disc pz80-pascal)
[ "$window" = 1 ] && programs+=(pz80)
for program in "${programs[@]}"; do
  [ -x "$usr/bin/$program" ] || fail "/usr/bin/$program is not executable"
done

# --- the installed programs ------------------------------------------------------------------
[ "$("$usr/bin/pz80-run" --version)" = "pz80-run $version" ] || fail "pz80-run --version"
[ "$("$usr/bin/pz80-disc" --version)" = "pz80-disc $version" ] || fail "pz80-disc --version"
[ "$("$usr/bin/pz80-pascal" --version)" = "pz80-pascal $version" ] || fail "pz80-pascal --version"
if [ "$window" = 1 ]; then
  # Answered before any window exists: no display needed.
  [ "$(env -u DISPLAY -u WAYLAND_DISPLAY "$usr/bin/pz80" --version)" = "pz80 $version" ] || fail "pz80 --version"
fi

# MVI C,9; LXI D,010Bh; CALL 5; JMP 0; then the text BDOS 9 prints up to '$'.
printf '\x0e\x09\x11\x0b\x01\xcd\x05\x00\xc3\x00\x00Hello from the package$' >"$work/hello.com"
out=$("$usr/bin/pz80-run" --terminal none "$work/hello.com" 2>"$work/run.err") || fail "pz80-run hello.com: status $?"
[ "$out" = "Hello from the package" ] || fail "pz80-run printed: $out"

# A program named without a folder is found in <prefix>/share/pz80, as the
# boot program is.
mkdir -p "$work/elsewhere"
status=0
(cd "$work/elsewhere" && "$usr/bin/pz80-run" --terminal none --max-tstates 100000 PASCAL.COM </dev/null >/dev/null 2>"$work/boot.err") ||
  status=$?
[ "$status" != 2 ] || { cat "$work/boot.err" >&2; fail "the installed PASCAL.COM was not found by name"; }
mkdir -p "$usr/share/pz80"
cp "$work/hello.com" "$usr/share/pz80/HELLO.COM"
out=$(cd "$work/elsewhere" && "$usr/bin/pz80-run" --terminal none HELLO.COM 2>"$work/run.err") || fail "HELLO.COM by name: status $?"
[ "$out" = "Hello from the package" ] || fail "HELLO.COM by name printed: $out"

if [ -f "$testdata/psystem/ucsd-i5-1.dsk" ]; then
  cp "$testdata/psystem/ucsd-i5-1.dsk" "$work/disc.dsk"
  first=$("$usr/bin/pz80-disc" ls "$work/disc.dsk" | head -n 1)
  [ "$first" = "PASCAL8: (interleaved layout)" ] || fail "pz80-disc ls: $first"
fi

# --- manual pages, desktop entry, metainfo --------------------------------------------------
for page in "$usr"/share/man/man1/*.1.gz; do
  name=$(basename "$page" .1.gz)
  text=$(gzip -dc "$page")
  [[ $text == *'.SH "EXIT STATUS"'* ]] || fail "$name(1) has no EXIT STATUS section"
  [[ $text == *".SH OPTIONS"* || $text == *"\\-\\-help"* ]] || fail "$name(1) holds no options"
  if command -v man >/dev/null; then
    MANWIDTH=80 man -l "$page" 2>"$work/man.err" | grep -q "^NAME" || { cat "$work/man.err" >&2; fail "man -l $name"; }
  fi
done
if [ "$window" = 1 ]; then
  grep -qx 'Exec=pz80 %f' "$usr/share/applications/pz80.desktop" || fail "desktop entry Exec"
  mime=$(sed -n 's/^MimeType=\(.*\);$/\1/p' "$usr/share/applications/pz80.desktop")
  grep -q "<mime-type type=\"$mime\">" "$usr/share/mime/packages/pz80.xml" ||
    fail "the desktop entry's type $mime is not defined in pz80.xml"
  command -v appstreamcli >/dev/null || fail "appstreamcli is missing (Debian package appstream)"
  appstreamcli validate --no-net "$usr/share/metainfo/io.github.pz80.pz80.metainfo.xml" ||
    fail "appstreamcli validate"
fi
# Lists of the help texts are lists on the page: each item a tagged paragraph of its own.
if command -v man >/dev/null; then
  MANWIDTH=100 man -l "$usr/share/man/man1/pz80-run.1.gz" >"$work/run.page" 2>/dev/null
  for item in 'expect TEXT' 'send KEYS' 'limit N' '--history N' '--break ADDR[:COND]'; do
    grep -qxF "       $item" "$work/run.page" || fail "pz80-run(1): \"$item\" is not an item of a list"
  done
  grep -q 'README.md' "$work/run.page" && [ -f "$usr/share/doc/pz80/README.md" ] ||
    fail "pz80-run(1) points to a README that is not installed"
fi

# --- documents, the maintainer, lintian ---------------------------------------------------
doc=$usr/share/doc/pz80
for f in copyright changelog.gz README.md; do [ -f "$doc/$f" ] || fail "not installed: /usr/share/doc/pz80/$f"; done
maintainer=$(dpkg-deb -f "$deb" Maintainer)
grep -qF "$maintainer" "$doc/copyright" || fail "the copyright does not name the maintainer $maintainer"
gzip -dc "$doc/changelog.gz" | grep -qF -- " -- $maintainer  " || fail "the changelog's entry is not by $maintainer"
gzip -dc "$doc/changelog.gz" | head -n 1 | grep -qF "pz80 ($version)" || fail "the changelog is not of $version"
command -v lintian >/dev/null || fail "lintian is missing (scripts/install-deps.sh installs it)"
lintian --tag-display-limit 0 "$deb" >"$work/lintian.txt" 2>&1 || true
cat "$work/lintian.txt"
if grep -q '^E: ' "$work/lintian.txt"; then fail "lintian reports errors"; fi
if [ "$window" = 1 ]; then
  command -v desktop-file-validate >/dev/null || fail "desktop-file-validate is missing (Debian package desktop-file-utils)"
  desktop-file-validate "$usr/share/applications/pz80.desktop" || fail "desktop-file-validate"
fi

echo "package checked: ${#expected[@]} files, programs run from the unpacked root"

#!/usr/bin/env bash
# install_tree_test.sh <build dir> <version> <plain|sanitized>
# `cmake --install` into a private prefix: every file in its place with its mode, icons of
# the right sizes, the desktop entry and the metainfo valid, and the installed program,
# moved to another prefix, answering --version and --help from there and loading the rest of
# the program from its private library, with a clear error when that library is missing or
# broken.
set -uo pipefail
build=$1 version=$2 kind=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$work/prefix" --strip >"$work/install.log" 2>&1 || {
  cat "$work/install.log"; echo "FAIL: cmake --install"; exit 1; }
# A relocated prefix: nothing may point back at the first one or at the build tree.
mv "$work/prefix" "$work/moved"
p=$work/moved
app=com.velmora.desktop

module=$(find "$p/lib" -path '*/velmora/web-extension/*.so' 2>/dev/null)
[[ -n $module ]] || fail "no web-process module under lib/*/velmora/web-extension"
library=$(find "$p/lib" -path '*/velmora/program/libvelmora-program.so' 2>/dev/null)
[[ -n $library ]] || fail "no program library under lib/*/velmora/program"
expect_mode() {  # expect_mode <mode> <path>
  [[ -e $2 ]] || { fail "missing ${2#$p/}"; return; }
  local mode
  mode=$(stat -c %a "$2")
  [[ $mode == "$1" ]] || fail "${2#$p/} has mode $mode, expected $1"
}
expect_mode 755 "$p/bin/velmora"
[[ -n $module ]] && expect_mode 644 "$module"
[[ -n $library ]] && expect_mode 644 "$library"
expect_mode 644 "$p/share/applications/$app.desktop"
expect_mode 644 "$p/share/metainfo/$app.metainfo.xml"
expect_mode 644 "$p/share/icons/hicolor/scalable/apps/$app.svg"
for size in 16 24 32 48 64 128 256 512; do
  icon=$p/share/icons/hicolor/${size}x${size}/apps/$app.png
  expect_mode 644 "$icon"
  [[ -e $icon ]] || continue
  # Width and height from the PNG header.
  dims=$(python3 -c 'import struct,sys; d=open(sys.argv[1],"rb").read(24); print("%dx%d" % struct.unpack(">II", d[16:24]) if d[:8]==b"\x89PNG\r\n\x1a\n" else "not-png")' "$icon")
  [[ $dims == "${size}x${size}" ]] || fail "icon ${size}x${size} is $dims"
done

desktop-file-validate "$p/share/applications/$app.desktop" || fail "desktop-file-validate"
grep -qx "StartupWMClass=$app" "$p/share/applications/$app.desktop" || fail "StartupWMClass is not $app"
grep -qx "Icon=$app" "$p/share/applications/$app.desktop" || fail "Icon is not $app"
appstreamcli validate --no-net "$p/share/metainfo/$app.metainfo.xml" >"$work/as.log" 2>&1 || {
  cat "$work/as.log"; fail "appstreamcli validate"; }
grep -q "<release version=\"$version\"" "$p/share/metainfo/$app.metainfo.xml" || fail "metainfo lacks release $version"

out=$("$p/bin/velmora" --version 2>&1); status=$?
[[ $status -eq 0 && $out == "Velmora $version" ]] || fail "--version gave status $status and '$out'"
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$p/bin/velmora" --hidden --help 2>&1); status=$?
[[ $status -eq 0 && $out == *"--hidden"* && $out == Usage:* ]] || fail "--help gave status $status and '$out'"
# The program file hands a second launch over without the toolkit or the web engine: it
# must not link them.
needed=$(readelf -d "$p/bin/velmora" | grep NEEDED)
[[ -n $needed && $needed != *gtk* && $needed != *webkit* && $needed != *gdk* ]] ||
  fail "bin/velmora links the toolkit: $needed"

# From the moved tree, the program loads its library: without a display, its own start is
# what fails, at the display.
out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$p/bin/velmora" 2>&1); status=$?
[[ $status -eq 1 && $out == *"cannot open the display"* ]] || fail "without a display: status $status and '$out'"
# A missing, damaged or foreign library: status 1 and a message naming it; --version and
# --help still answer.
if [[ -n $library ]]; then
  cp "$library" "$work/library.so"
  for broken in missing damaged foreign; do
    case $broken in
      missing) rm -f "$library" ;;
      damaged) head -c 4096 "$work/library.so" >"$library" ;;
      foreign) cp "$module" "$library" ;;
    esac
    out=$(env -u DISPLAY -u WAYLAND_DISPLAY "$p/bin/velmora" --hidden 2>&1); status=$?
    [[ $status -eq 1 && $out == "failed to run Velmora: "*"$library"* ]] ||
      fail "$broken library: status $status and '$out'"
    [[ $("$p/bin/velmora" --version 2>&1) == "Velmora $version" ]] || fail "$broken library: --version"
  done
  cp "$work/library.so" "$library"
fi

# No absolute path of the build tree is compiled in (a sanitized build's checks name their
# source files, the generated ones included).
if [[ $kind == plain ]] && grep -q -a -F "$(cd "$build" && pwd)" "$p/bin/velmora"; then
  fail "bin/velmora holds the build tree's path"
fi

[[ $failures -eq 0 ]] || { echo "$failures check(s) failed"; exit 1; }
echo "install tree: all checks passed"

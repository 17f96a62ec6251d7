#!/usr/bin/env bash
# check_install.sh BUILD MEDIA VERSION APP_ID: installs the build into a
# fresh prefix and checks what a desktop and a terminal find there: the
# programs (runnable from the prefix, no path into the build folder), the
# desktop entry and the AppStream metainfo (as their validators judge them),
# the icon and the manual pages (rendered without a warning).
set -euo pipefail
build=$1 media=$2 version=$3 id=$4
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake --install "$build" --prefix "$prefix" >/dev/null

for f in bin/vantacel bin/vantacel-cli \
         share/applications/$id.desktop share/metainfo/$id.metainfo.xml \
         share/icons/hicolor/scalable/apps/$id.svg \
         share/icons/hicolor/{16x16,24x24,32x32,48x48,64x64,128x128,256x256}/apps/$id.png \
         share/man/man1/vantacel.1.gz share/man/man1/vantacel-cli.1.gz; do
  [[ -f $prefix/$f ]] || fail "$f is not installed"
done
for size in 16 64 256; do
  # A PNG of the size its folder names: width and height in the IHDR chunk.
  [[ $(od -An -tx1 -j16 -N8 "$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png" | tr -d ' \n') == \
     $(printf '%08x%08x' "$size" "$size") ]] || fail "the ${size}x${size} icon has another size"
done

desktop-file-validate "$prefix/share/applications/$id.desktop"
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml"
grep -q '<project_license>GPL-3.0-or-later</project_license>' "$prefix/share/metainfo/$id.metainfo.xml" ||
  fail "the metainfo names no project licence"
grep -qx "Exec=vantacel %f" "$prefix/share/applications/$id.desktop" || fail "the entry does not pass a file"
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the entry names another icon"

for page in vantacel vantacel-cli; do
  warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z \
             "$prefix/share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "$page.1: $warnings"
done

for program in vantacel vantacel-cli; do
  if readelf -d "$prefix/bin/$program" | grep -E 'R(UN)?PATH'; then fail "$program keeps a library path"; fi
  [[ $("$prefix/bin/$program" --version) == "$program $version" ]] || fail "$program --version"
done

# The installed programs from another folder: the command line on generated
# media, and the window refusing a command line it cannot follow.
cd "$prefix"
status=0
QT_QPA_PLATFORM=offscreen bin/vantacel one.mp4 two.mp4 2>/dev/null || status=$?
[[ $status == 2 ]] || fail "vantacel with two files: exit status $status"
out=$(bin/vantacel-cli info "$media/video_audio.mp4")
[[ $out == "File Name: $media/video_audio.mp4"* ]] || fail "info: $out"
[[ $out == *"Frame size (width X height): 320x240"* ]] || fail "info: $out"
echo "installed and checked in $prefix"

#!/usr/bin/env bash
# check_deb.sh BUILD MEDIA VERSION APP_ID: makes the Debian package with
# CPack and checks it: the files it holds, a dependency list that names the
# run-time packages of the media libraries (opened at run time, so no tool
# finds them), Qt and libjpeg, and that this system satisfies, and programs
# that run from the unpacked package.
set -euo pipefail
build=$1 media=$2 version=$3 id=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/out" >/dev/null)
deb=$(ls "$work"/out/vantacel_"$version"_*.deb)
contents=$(dpkg-deb -c "$deb" | awk '{print $6}')
for f in ./usr/bin/vantacel ./usr/bin/vantacel-cli \
         ./usr/share/applications/$id.desktop ./usr/share/metainfo/$id.metainfo.xml \
         ./usr/share/icons/hicolor/scalable/apps/$id.svg ./usr/share/icons/hicolor/48x48/apps/$id.png \
         ./usr/share/man/man1/vantacel-cli.1.gz ./usr/share/man/man1/vantacel.1.gz \
         ./usr/share/doc/vantacel/copyright; do
  grep -qxF "$f" <<<"$contents" || fail "the package lacks $f"
done
[[ $(dpkg-deb -f "$deb" Package Version | tr '\n' ' ') == "Package: vantacel Version: $version " ]] ||
  fail "package name or version"

depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
names=" $(sed -E 's/ \([^)]*\)//g; s/,//g' <<<"$depends") "
for needed in libavcodec libavformat libavdevice libavfilter libavutil libswscale libswresample \
              libqt6widgets libjpeg; do
  grep -qE " $needed[0-9][^ ]* " <<<"$names" || fail "no dependency on a $needed run-time package"
done
# Each dependency is a package this system has, in a version that meets it.
constraint='\(([<>=]+) ([^)]+)\)'
IFS=',' read -ra items <<<"$depends"
for item in "${items[@]}"; do
  item=$(xargs <<<"$item")
  name=${item%% *}
  have=$(dpkg-query -W -f='${Version}' "$name" 2>/dev/null) || fail "$name is no installed package"
  if [[ $item =~ $constraint ]]; then
    op=${BASH_REMATCH[1]} want=${BASH_REMATCH[2]}
    case $op in ">=") rel=ge ;; "<=") rel=le ;; ">>") rel=gt ;; "<<") rel=lt ;; "=") rel=eq ;; *) fail "$item" ;; esac
    dpkg --compare-versions "$have" "$rel" "$want" || fail "$name $have does not meet $item"
  fi
done

dpkg-deb -x "$deb" "$work/root"
# The licence as Debian's machine-readable copyright format states it.
grep -qx 'License: GPL-3.0+' "$work/root/usr/share/doc/vantacel/copyright" || fail "copyright names no GPL-3.0+ licence"
[[ $("$work/root/usr/bin/vantacel-cli" --version) == "vantacel-cli $version" ]] || fail "vantacel-cli --version"
out=$("$work/root/usr/bin/vantacel-cli" info "$media/mpeg4.avi")
[[ $out == *"Frame size (width X height): 320x240"* ]] || fail "info: $out"
echo "checked $(basename "$deb")"

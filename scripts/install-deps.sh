#!/usr/bin/env bash
# Installs the Debian packages Vantacel needs to build, test, run and package
# (the icon is rendered with rsvg-convert, the package's dependencies found
# with dpkg-shlibdeps; the tests validate the desktop files and the manual
# pages and look at the window under Xvfb; the fuzz targets are built with
# clang and its libFuzzer runtime; ccache keeps compiled objects between
# builds).
# Idempotent: prints nothing and touches nothing when every package is present.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config ccache
  libavcodec-dev libavformat-dev libavdevice-dev libavfilter-dev
  libavutil-dev libswscale-dev libswresample-dev
  libjpeg-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  qt6-base-dev qt6-qpa-plugins fonts-dejavu-core fonts-liberation2
  xvfb xauth
  librsvg2-bin dpkg-dev
  desktop-file-utils appstream man-db groff-base x11-utils
  clang-14 libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
[[ ${#missing[@]} -eq 0 ]] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[[ $(id -u) -eq 0 ]] || sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null

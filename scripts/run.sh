#!/usr/bin/env bash
# Installs what is missing, builds Vantacel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build
if [[ -x build/app/vantacel ]]; then
  if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
    exec xvfb-run -a build/app/vantacel "$@"
  fi
  exec build/app/vantacel "$@"
fi
# Until the window exists: describe a generated sample with the command-line front end.
build/tools/vantacel-make-media build/sample-media
exec build/tools/vantacel-cli info build/sample-media/video_audio.mp4

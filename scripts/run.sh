#!/usr/bin/env bash
# Installs what is missing, builds Vantacel and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/compiler-cache.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cache_flags[@]}" >/dev/null
cmake --build build
if [[ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  exec xvfb-run -a build/app/vantacel "$@"
fi
exec build/app/vantacel "$@"

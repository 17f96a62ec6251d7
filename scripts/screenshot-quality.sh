#!/usr/bin/env bash
# screenshot-quality.sh BUILD OUTDIR: on a virtual display (run it under
# `xvfb-run -a -s "-screen 0 1024x768x24"`, no window manager), opens the
# generated 1280x720 clip in the window, chooses the quality "High" with the
# mouse and keyboard, converts, and takes the window during and after the
# conversion: window-quality-converting.png and window-quality-converted.png.
# Needs xdotool and imagemagick.
set -euo pipefail
build=$(realpath "$1") out=$(realpath "$2")
export HOME=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null || true; rm -rf "$HOME"' EXIT
"$build/app/vantacel" "$build/test-media/h264_1280x720.mp4" >/dev/null 2>&1 &
pid=$!
for _ in $(seq 1 60); do xdotool search --name Vantacel >/dev/null 2>&1 && break; sleep 0.5; done
sleep 3
# Without a window manager the window sits centred: 794x536 at (115, 116).
shot() { import -window root -crop 794x536+115+116 +repage "$out/$1"; }
xdotool mousemove 215 198 click 1; sleep 1; xdotool key Down Return; sleep 1 # Quality: High
xdotool mousemove 215 139 click 1                                            # Convert to GIF
sleep 12; shot window-quality-converting.png
while [[ ! -s $(ls "$HOME"/vantacel/*.gif 2>/dev/null | head -1) ]]; do sleep 1; done
sleep 2; shot window-quality-converted.png

#!/usr/bin/env bash
# screenshot-quality.sh BUILD OUTDIR: on a virtual display (run it under
# `xvfb-run -a -s "-screen 0 1024x768x24"`, no window manager), opens the
# generated 1280x720 clip in the window, chooses the quality "High" with the
# mouse and keyboard, converts, and takes the window during and after the
# conversion: window-quality-converting.png and window-quality-converted.png.
# Needs xdotool and imagemagick.
set -euo pipefail
build=$(realpath "$1") out=$(realpath "$2")
source "$(dirname "$0")/session-helpers.sh"
start_window "$build" "$build/test-media/h264_1280x720.mp4"
sleep 3
xdotool mousemove 215 198 click 1; sleep 1; xdotool key Down Return; sleep 1 # Quality: High
xdotool mousemove 215 139 click 1                                            # Convert to GIF
sleep 12; centred_shot window-quality-converting.png
while [[ ! -s $(ls "$HOME"/vantacel/*.gif 2>/dev/null | head -1) ]]; do sleep 1; done
sleep 2; centred_shot window-quality-converted.png

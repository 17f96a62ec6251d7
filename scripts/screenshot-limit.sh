#!/usr/bin/env bash
# screenshot-limit.sh BUILD VIDEO OUTDIR: on a virtual display (run it under
# `xvfb-run -a -s "-screen 0 1024x768x24"`, no window manager), opens VIDEO
# in the window and, with the mouse and keyboard, chooses the width 800
# (keep shape), 15 frames a second, the quality "High" and a limit of 5 MB;
# takes the window with the estimate on the status line, converts, and takes
# it with the file's size next to the estimate. Then the same with the
# quality "Standard", whose GIF the limit makes smaller: window-limit-*.png.
# Needs xdotool and imagemagick.
set -euo pipefail
build=$(realpath "$1") video=$(realpath "$2") out=$(realpath "$3")
source "$(dirname "$0")/session-helpers.sh"
start_window "$build" "$video"
sleep 3
pick() { xdotool mousemove "$1" "$2" click 1; sleep 1; shift 2; xdotool key "$@" Return; sleep 1; }
gifs() { ls "$HOME"/vantacel/*.gif 2>/dev/null | wc -l; }
pick 251 171 End Up                     # GIF Size: Width 800 (keep shape)
pick 373 198 Down Down Down Down        # Frame rate: 15
pick 215 198 Down                       # Quality: High
pick 518 198 Down                       # Max size: 5 MB
sleep 15; centred_shot window-limit-estimate.png
xdotool mousemove 215 139 click 1       # Convert to GIF
while [[ $(gifs) -lt 1 ]]; do sleep 1; done
sleep 3; centred_shot window-limit-converted.png
pick 215 198 Up                         # Quality: Standard
sleep 15; centred_shot window-limit-standard-estimate.png
xdotool mousemove 215 139 click 1
while [[ $(gifs) -lt 2 ]]; do sleep 1; done
sleep 3; centred_shot window-limit-standard-converted.png

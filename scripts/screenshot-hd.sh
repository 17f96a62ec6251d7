#!/usr/bin/env bash
# A 720-line video converted from the window at its default size, on a
# laptop-sized virtual display, driven with xdotool as a person would:
# the program started with a generated 1280x720 clip, "Convert to GIF"
# pressed, the conversion paused on its way for a picture of the whole
# screen (the status line with the GIF's size so far, the preview window),
# then resumed to its end for a picture of the window with what it wrote.
# Writes window-hd-converting.png and window-hd-converted.png into
# docs/screenshots.
#
#   xvfb-run -a -s "-screen 0 1366x768x24" bash scripts/screenshot-hd.sh [BUILD]
#
# BUILD is a build folder holding the program and the test-media generator
# (default: build). Needs xdotool and ImageMagick's import and identify;
# with openbox installed the windows get their title bars (the preview's
# shows the frame number). Settings and GIFs go to a scratch home folder,
# not the user's.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
for tool in xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "screenshot-hd: $tool is missing" >&2; exit 2; }
done
[[ -n "${DISPLAY:-}" ]] || { echo "screenshot-hd: no display (run it under xvfb-run -a)" >&2; exit 2; }

out=docs/screenshots
work=$(mktemp -d)
app= wm=
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$wm" ]] && kill "$wm" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export HOME=$work/home
mkdir -p "$HOME"
source scripts/session-helpers.sh
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
fi

"$build/tools/vantacel-make-media" "$work/media" >/dev/null
video=$work/media/h264_1280x720.mp4 # 50 frames at 25 a second
"$build/app/vantacel" "$video" &
app=$!
main=$(find_window '^Vantacel ver' 60) || fail "the window did not appear"
sleep 1
convert=(100 23) pause=(258 23) resume=(333 23)

# "Auto - Original": the GIF at the video's own 1280x720. Paused once the
# status line has reported a few times.
click "${convert[@]}" 0
preview=$(find_window '^#[0-9]+$' 60) || fail "no preview window"
find_window '^#2[0-9]$' 120 >/dev/null || fail "the conversion did not get to frame 20"
click "${pause[@]}" 1
import -window root "$out/window-hd-converting.png" && echo "wrote $out/window-hd-converting.png"
eval "$(xdotool getwindowgeometry --shell "$preview")"
echo "preview window: ${WIDTH}x${HEIGHT} at $X,$Y on a $(xdpyinfo 2>/dev/null | awk '/dimensions/ {print $2}') screen"
click "${resume[@]}" 0
for ((i = 0; i < 1200; i++)); do gone '^#[0-9]+$' && break; sleep 0.1; done
gone '^#[0-9]+$' || fail "the conversion did not end"
sleep 1
shot "$main" window-hd-converted.png
gif=$HOME/vantacel/h264_1280x720_\(new\).gif
[[ -f "$gif" ]] || fail "no GIF in $HOME/vantacel"
echo "GIF: $(identify -format '%T\n' "$gif" | wc -l) frames, $(identify -format '%T\n' "$gif" | paste -sd+ | bc) hundredths, $(stat -c %s "$gif") bytes"

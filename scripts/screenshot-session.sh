#!/usr/bin/env bash
# A person's whole path through the window, on a virtual display driven with
# xdotool: the program started with the run command, a generated video
# opened, a stretch marked, a conversion with the preview on (paused for the
# pictures, then resumed), the GIF checked in the output folder, the About
# box, a conversion with a shape-keeping width, a quality and a frame-rate
# cap, and a last conversion ended by closing the window. Writes
# window-converting.png, preview.png, about.png and window-choices.png into
# docs/screenshots.
#
# Needs Xvfb, xdotool and ImageMagick's import and identify
# (apt-get install xvfb xdotool imagemagick); with openbox installed the
# windows get their title bars, which the pictures then show. Settings and
# GIFs go to a scratch home folder, not the user's.
set -euo pipefail
cd "$(dirname "$0")/.."
for tool in Xvfb xdotool import identify; do
  command -v "$tool" >/dev/null || { echo "screenshot-session: $tool is missing" >&2; exit 2; }
done

out=docs/screenshots
work=$(mktemp -d)
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 2200x1200x24 >/dev/null 2>&1 &
xvfb=$!
app= wm=
cleanup() {
  [[ -n "$app" ]] && kill "$app" 2>/dev/null || true
  [[ -n "$wm" ]] && kill "$wm" 2>/dev/null || true
  kill "$xvfb" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
export DISPLAY=$display HOME=$work/home
mkdir -p "$HOME"
sleep 1
if command -v openbox >/dev/null; then
  openbox >/dev/null 2>&1 &
  wm=$!
  sleep 1
fi

fail() { echo "screenshot-session: $*" >&2; exit 1; }
# The id of a visible window whose name matches, waiting up to $2 seconds.
find_window() {
  local i
  for ((i = 0; i < $2 * 10; i++)); do
    local id
    id=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1 || true)
    [[ -n "$id" ]] && { echo "$id"; return 0; }
    sleep 0.1
  done
  return 1
}
gone() { ! xdotool search --onlyvisible --name "$1" >/dev/null 2>&1; }
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; sleep "${3:-0.3}"; }
shot() { import -frame -window "$1" "$out/$2" && echo "wrote $out/$2"; }

# The window's controls, at their places in the window.
open=(33 23) convert=(100 23) pause=(258 23) resume=(333 23) about=(468 23) exit_=(522 23)
size_list=(136 55) quality=(98 82) frame_rate=(260 82) next_frame=(207 469) next_kf=(349 469) trim_start=(441 469) trim_end=(516 469) reset=(591 469)

bash scripts/run.sh &
app=$!
main=$(find_window '^Vantacel ver' 1200) || fail "the window did not appear"
build/tools/vantacel-make-media "$work/media" >/dev/null
video=$work/media/h264_640x480.mp4 # 100 frames at 25 a second

# Open the video through the open dialog.
click "${open[@]}" 1
dialog=$(find_window '^Open$' 10) || fail "no open dialog"
xdotool windowfocus --sync "$dialog" type --delay 10 "$video"
xdotool key Return
gone '^Open$' || sleep 1
sleep 1

# GIF size 640x480 (the eighth item), then the stretch from the second key
# frame (frame 50) to frame 90.
click "${size_list[@]}" 0.7
xdotool key Home Down Down Down Down Down Down Down Return
sleep 0.3
click "${next_kf[@]}"
click "${trim_start[@]}"
xdotool mousemove --window "$main" "${next_frame[@]}" click --repeat 40 --delay 80 1
sleep 0.5
click "${trim_end[@]}"

# Convert with the preview on; the preview moved aside, and the conversion
# paused on its way for the pictures.
click "${convert[@]}" 0
preview=$(find_window '^#[0-9]+$' 60) || fail "no preview window"
xdotool windowmove "$preview" 1540 100
find_window '^#[0-9][0-9]$' 60 >/dev/null || fail "the conversion did not get to frame 10"
click "${pause[@]}" 0.5
shot "$main" window-converting.png
shot "$preview" preview.png
click "${resume[@]}" 0
for ((i = 0; i < 600; i++)); do gone '^#[0-9]+$' && break; sleep 0.1; done
gone '^#[0-9]+$' || fail "the conversion did not end"
gif=$HOME/vantacel/h264_640x480_\(new\).gif
[[ -f "$gif" ]] || fail "no GIF in $HOME/vantacel"
frames=$(identify -format '%T\n' "$gif" | wc -l)
delays=$(identify -format '%T\n' "$gif" | sort -u | tr '\n' ' ')
echo "GIF: $frames frames, delays (1/100 s): $delays"
[[ "$frames" == 40 ]] || fail "the GIF holds $frames frames, not the 40 marked"
[[ "$delays" == "4 " ]] || fail "the GIF does not play at 25 frames a second"

# The About box.
click "${about[@]}" 0
box=$(find_window '^About$' 10) || fail "no About box"
sleep 0.5
shot "$box" about.png
xdotool windowfocus --sync "$box" key Return
sleep 0.5

# The whole video at "Width 320 (keep shape)" (the 30th item), quality
# "High" and "10 fps": 4 seconds become 40 frames of 320x240, each a tenth
# of a second.
click "${reset[@]}"
click "${size_list[@]}" 0.7
xdotool key Home $(printf 'Down %.0s' {1..29}) Return
click "${quality[@]}" 0.7
xdotool key Home Down Return
click "${frame_rate[@]}" 0.7
xdotool key Home Down Down Down Down Down Return
click "${convert[@]}" 0
preview=$(find_window '^#[0-9]+$' 60) || fail "no preview window"
for ((i = 0; i < 600; i++)); do gone '^#[0-9]+$' && break; sleep 0.1; done
gone '^#[0-9]+$' || fail "the conversion did not end"
capped=$HOME/vantacel/h264_640x480_\(new_1\).gif
[[ -f "$capped" ]] || fail "no GIF of the capped conversion"
summary=$(identify -format '%Wx%H %T\n' "$capped" | sort | uniq -c | tr -s ' ')
echo "GIF at Width 320, 10 fps:$summary"
[[ "$summary" == " 40 320x240 10" ]] || fail "the capped GIF is not 40 frames of 320x240 at 10 a second"
shot "$main" window-choices.png

# A last conversion, of the whole video, ended by closing the window: it
# asks, stops and writes what it has.
click "${convert[@]}" 0
preview=$(find_window '^#[0-9]+$' 60) || fail "no preview window"
xdotool windowmove "$preview" 1540 100
click "${exit_[@]}" 0
question=$(find_window '^Warning$' 10) || fail "no exit question"
xdotool windowfocus --sync "$question" key Return
for ((i = 0; i < 600; i++)); do kill -0 "$app" 2>/dev/null || break; sleep 0.1; done
kill -0 "$app" 2>/dev/null && fail "the program did not exit"
app=
second=$HOME/vantacel/h264_640x480_\(new_2\).gif
[[ -f "$second" ]] || fail "closing during the conversion wrote no GIF"
echo "GIF written on closing: $(identify -format '%T\n' "$second" | wc -l) of 40 frames"

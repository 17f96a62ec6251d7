#!/usr/bin/env bash
# check_start_with_file.sh BUILD MEDIA [SCREENSHOT.png]: starts the window
# program as a file manager's "Open with" does, on a virtual X display.
# A video opens at start-up: its window's title names it (the window sets it
# once the file is open and its first frame shown); the window is saved as
# SCREENSHOT when one is asked for. Files that cannot be opened as a video
# leave the window running, its title naming no file.
set -euo pipefail
# -noreset: the server would otherwise reset as each program ends (its last
# client), and the next one can find no display while it does.
if [[ ${1:-} != --on-display ]]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24 -noreset" "$0" --on-display "$@"
fi
shift
build=$1 media=$(cd "$2" && pwd -P) screenshot=${3:-}
fail() { echo "FAIL: $*"; exit 1; }
# Settings go to a home folder of the test's own.
HOME=$(mktemp -d "${TMPDIR:-/tmp}/vantacel-home.XXXXXX")
export HOME
unset XDG_CONFIG_HOME
pid=
trap 'if [[ -n $pid ]]; then kill "$pid" 2>/dev/null || true; fi; rm -rf "$HOME"' EXIT

# The id of a top-level window whose title matches the regular expression $1.
window_titled() {
  local line id title entry='^ *(0x[0-9a-f]+) "(.*)": '
  while IFS= read -r line; do
    [[ $line =~ $entry ]] || continue
    id=${BASH_REMATCH[1]} title=${BASH_REMATCH[2]}
    if [[ $title =~ $1 ]]; then
      echo "$id"
      return
    fi
  done < <(xwininfo -root -children)
}

# Starts vantacel with a file and waits (up to a minute) for a window whose
# title matches $2; fails when the program ends first.
start_and_wait() {
  "$build/app/vantacel" "$1" &
  pid=$!
  for _ in $(seq 600); do
    id=$(window_titled "$2")
    [[ -n $id ]] && return 0
    kill -0 "$pid" 2>/dev/null || fail "vantacel $1 ended before a window titled $2 showed"
    sleep 0.1
  done
  fail "no window titled $2 for vantacel $1"
}

stop() {
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  pid=
}

video=$media/h264_640x480.mp4
# "Vantacel ver VERSION PATH", the path taken literally.
start_and_wait "$video" "^Vantacel ver .* $(sed 's/[][\\.*^$+?(){}|]/\\&/g' <<<"$video")\$"
if [[ -n $screenshot ]]; then
  sleep 1 # the frame is drawn once the window has had its turn
  "$build/tests/app_grab_window" "$id" "$screenshot"
fi
stop
echo "opened $video"

# The title before anything is opened: "Vantacel ver VERSION ", no path.
idle='^Vantacel ver [^/]*$'
for file in "$media/garbage.avi" "$media/audio_only.m4a" "$media/none.avi"; do
  start_and_wait "$file" "$idle"
  sleep 2 # the time the video above needed to open, and more
  kill -0 "$pid" 2>/dev/null || fail "vantacel $file ended"
  [[ $(window_titled "$idle") == "$id" ]] || fail "the window of $file changed its title"
  stop
  echo "started with $file: nothing opened, still running"
done

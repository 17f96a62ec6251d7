# Helpers of the scripts that drive the window on a virtual display with
# xdotool (sourced). They expect $main (the main window's id, for click) and
# $out (the folder screenshots go to, for shot).

fail() { echo "$(basename "$0"): $*" >&2; exit 1; }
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

# Starts the window of the build in $1 on the video $2, in a home folder of
# its own (removed with the window at exit), and waits until it shows;
# sets $pid.
start_window() {
  export HOME=$(mktemp -d)
  "$1/app/vantacel" "$2" >/dev/null 2>&1 &
  pid=$!
  trap 'kill "$pid" 2>/dev/null || true; rm -rf "$HOME"' EXIT
  find_window Vantacel 30 >/dev/null || fail "the window did not show"
}
# The window on a display without a window manager, where it sits centred
# (794x536 at 115, 116 on a 1024x768 screen), into $out/$1.
centred_shot() { import -window root -crop 794x536+115+116 +repage "$out/$1"; }

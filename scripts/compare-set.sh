#!/usr/bin/env bash
# Runs scripts/compare-encoders.sh over the set of clips the GIF encoders
# are measured on and prints one table of all of them:
#
#   bash scripts/compare-set.sh [--build DIR] [--no-gifski]
#
# The set: the real clips of /work/shared/media (or $VANTACEL_CLIPS) at
# sizes from 320x240 up to about 720 lines, each over a stretch of a few
# seconds, and the natural-looking generated clips (the build's target
# natural_media, made when missing) at their own size, the 640x480 ones also
# at 320x240. The table has a row per clip, size and encoder: bytes, size
# against gifski's, mean PSNR (dB), flicker (%), play time and wall time (s).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-rel" extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --build) [ $# -ge 2 ] || { echo "compare-set: --build needs a folder" >&2; exit 2; }; build=$2; shift 2 ;;
    --no-gifski) extra+=(--no-gifski); shift ;;
    *) echo "usage: bash scripts/compare-set.sh [--build DIR] [--no-gifski]" >&2; exit 2 ;;
  esac
done
clips=${VANTACEL_CLIPS:-/work/shared/media}
natural="$build/natural-media"
cmake --build "$build" --target natural_media >/dev/null

# CLIP SIZE START END (- for the clip's own size, its start or its end).
set_lines="
$clips/anim-1.mov 320x240 - -
$clips/anim-1.mov 640x480 - -
$clips/ChID-BLITS-EBU.mp4 320x240 0 10
$clips/ChID-BLITS-EBU.mp4 640x480 0 10
$clips/ChID-BLITS-EBU.mp4 - 0 10
$clips/hints-video.ogv 320x240 0 8
$clips/hints-video.ogv 640x480 0 8
$clips/hints-video.ogv - 0 8
$clips/mahjongg-video.ogv 320x240 0 8
$clips/mahjongg-video.ogv - 0 8
$clips/mahjongg-video.ogv 640x480 0 8
"
for scene in pan grain fade cursor cut; do
  set_lines+="$natural/natural-$scene-640x480.mp4 320x240 - -
$natural/natural-$scene-640x480.mp4 - - -
$natural/natural-$scene-1280x720.mp4 - - -
"
done

mkdir -p "$build/compare"
tables=()
while read -r clip size start end; do
  [ -n "$clip" ] || continue
  args=("$clip")
  [ "$size" != - ] && args+=("$size")
  [ "$start" != - ] && args+=(--start "$start")
  [ "$end" != - ] && args+=(--end "$end")
  name=$(basename "$clip"); name=${name%.*}
  work="$build/compare/$name-${size/-/auto}-${start/-/0}-${end/-/end}"
  if ! bash "$root/scripts/compare-encoders.sh" "${args[@]}" --build "$build" --work "$work" "${extra[@]}" \
       >"$build/compare/last.log" 2>&1; then
    echo "compare-set: $clip $size failed:" >&2
    tail -n 5 "$build/compare/last.log" >&2
    continue
  fi
  grep '^note:' "$build/compare/last.log" | sed "s|^|$name $size: |" >&2 || true
  tables+=("$work/table.tsv")
done <<<"$set_lines"

printf '| %-24s | %-9s | %-10s | %9s | %8s | %7s | %9s | %6s | %7s |\n' \
  clip size encoder bytes "x gifski" "PSNR dB" "flicker %" "play s" "wall s"
printf '|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n' -------------------------- ----------- ------------ ----------- \
  ---------- --------- ----------- -------- ---------
cat "${tables[@]}" | while IFS=$'\t' read -r name dims label bytes ratio psnr flicker play wall; do
  printf '| %-24s | %-9s | %-10s | %9s | %8s | %7s | %9s | %6s | %7s |\n' \
    "$name" "$dims" "$label" "$bytes" "$ratio" "$psnr" "$flicker" "$play" "$wall"
done

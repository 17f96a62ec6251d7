#!/usr/bin/env bash
# Compares GIF encoders on one stretch of a clip:
#
#   bash scripts/compare-encoders.sh CLIP [SIZE] [--start S] [--end E]
#        [--build DIR] [--work DIR] [--no-gifski]
#
# The frames of the stretch are decoded and scaled once, exactly as a
# conversion gets them (vantacel-gif-metrics frames: PNG pictures and their
# times). Then, one after another:
#   - Vantacel's Standard path: vantacel-cli convert on the clip, timed whole
#     (decoding and scaling included);
#   - the quality path at 90, 70 and 40 (vantacel-cli convert --quality N),
#     when the build has it;
#   - gifski 1.7.1 at quality 90 on the PNG frames at the clip's rate and the
#     frames' own size, run as a program, installed with npm into a scratch
#     folder outside the repository (below $XDG_CACHE_HOME or ~/.cache).
# Every GIF is measured against the frames with vantacel-gif-metrics measure,
# and a table is printed: encoder, size, size against gifski, mean PSNR,
# flicker, play time and wall time (also as tab-separated rows, with the clip
# and size first, in WORK/table.tsv).
#
# SIZE is one of the conversion's sizes (320x240, vga, hd720 ...); without
# it the clip's own size. The programs come from the build folder (DIR,
# build-rel by default), built there when missing. The GIFs and frames stay
# in the work folder (default DIR/compare/<clip>-<size>-<start>-<end>).
set -euo pipefail

usage() {
  echo "usage: bash scripts/compare-encoders.sh CLIP [SIZE] [--start S] [--end E] [--build DIR] [--work DIR] [--no-gifski]" >&2
  exit 2
}

root=$(cd "$(dirname "$0")/.." && pwd)
clip="" size="" start="" end="" build="$root/build-rel" work="" gifski_wanted=1
while [ $# -gt 0 ]; do
  case "$1" in
    --start|--end|--build|--work)
      [ $# -ge 2 ] || usage
      case "$1" in
        --start) start=$2 ;; --end) end=$2 ;; --build) build=$2 ;; --work) work=$2 ;;
      esac
      shift 2 ;;
    --no-gifski) gifski_wanted=0; shift ;;
    -h|--help) sed -n '2,25p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "compare-encoders: unknown option $1" >&2; usage ;;
    *)
      if [ -z "$clip" ]; then clip=$1
      elif [ -z "$size" ]; then size=$1
      else echo "compare-encoders: one clip and one size at the most" >&2; usage
      fi
      shift ;;
  esac
done
[ -n "$clip" ] || usage
[ -f "$clip" ] || { echo "compare-encoders: no clip $clip" >&2; exit 1; }
clip=$(cd "$(dirname "$clip")" && pwd)/$(basename "$clip")

# The programs: built in the build folder when missing.
cli="$build/tools/vantacel-cli" metrics="$build/tools/vantacel-gif-metrics"
if [ ! -x "$cli" ] || [ ! -x "$metrics" ]; then
  if [ ! -f "$build/build.ninja" ]; then
    # shellcheck source=scripts/compiler-cache.sh
    source "$root/scripts/compiler-cache.sh"
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release "${cache_flags[@]}" >/dev/null
  fi
  cmake --build "$build" --target vantacel-cli vantacel-gif-metrics -j2 >/dev/null
fi

stretch=()
[ -n "$start" ] && stretch+=(--start "$start")
[ -n "$end" ] && stretch+=(--end "$end")
sized=()
[ -n "$size" ] && sized=(--size "$size")
name=$(basename "$clip"); name=${name%.*}
[ -n "$work" ] || work="$build/compare/$name-${size:-auto}-${start:-0}-${end:-end}"
# What an earlier run left there goes; nothing else of the folder is touched.
mkdir -p "$work"
rm -rf "$work/frames" "$work/settings"
rm -f "$work"/*.gif "$work"/*.figures "$work"/*.err "$work/times" "$work/table.tsv" "$work/frames.out" "$work/npm.log"

# Seconds since an epoch, to the millisecond.
now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.2f", b - a }'; }

echo "compare-encoders: frames of $name at ${size:-its own size}${start:+ from $start s}${end:+ to $end s}" >&2
"$metrics" frames "$clip" "${sized[@]}" "${stretch[@]}" -o "$work/frames" >"$work/frames.out"
fps=$(awk '$1 == "fps" { print $2 }' "$work/frames.out")
dims=$(awk '$1 == "size" { print $2 }' "$work/frames.out")
frames=$(awk '$1 == "frames" { print $2 }' "$work/frames.out")
echo "compare-encoders: $frames frames, $dims, $fps frames a second" >&2

# The rows of the table, one file each: encoder and wall time; the figures
# come from the measurement.
rows=()
notes=()
# A settings folder of the comparison's own: the window's stored options
# (a person's own settings) do not apply.
settings="$work/settings"
mkdir -p "$settings"
convert() { # LABEL [OPTIONS...]
  local label=$1; shift
  local t0; t0=$(now)
  if HOME="$settings" XDG_CONFIG_HOME="$settings/.config" \
     "$cli" convert "$clip" "${sized[@]}" "${stretch[@]}" --optimize "$@" -o "$work/$label.gif" \
     >/dev/null 2>"$work/$label.err"; then
    echo "$label $(elapsed "$t0")" >>"$work/times"
    rows+=("$label")
  else
    notes+=("$label failed: $(tail -n 1 "$work/$label.err")")
  fi
}

echo "compare-encoders: Standard path" >&2
convert standard
# (The programs' answers are read whole before grep looks at them: with
# pipefail, grep -q leaving early fails the pipe when the program is still
# writing.)
if grep -q -- '--quality' <<<"$("$cli" convert --help 2>/dev/null || true)"; then
  for q in 90 70 40; do
    echo "compare-encoders: quality path at $q" >&2
    convert "quality-$q" --quality "$q"
  done
else
  notes+=("the quality path was skipped: this build's vantacel-cli convert has no --quality")
fi

# gifski 1.7.1 from npm, into a scratch folder outside the repository.
gifski=""
if [ "$gifski_wanted" = 1 ]; then
  scratch="${XDG_CACHE_HOME:-$HOME/.cache}/vantacel-compare/npm"
  gifski="$scratch/node_modules/gifski/bin/debian/gifski"
  if [ ! -x "$gifski" ]; then
    if ! command -v npm >/dev/null; then
      notes+=("gifski was skipped: npm is not installed (apt-get install npm)")
      gifski=""
    else
      echo "compare-encoders: installing gifski 1.7.1 with npm into $scratch" >&2
      mkdir -p "$scratch"
      if ! npm install --no-audit --no-fund --prefix "$scratch" gifski@1.7.1 >"$work/npm.log" 2>&1 || [ ! -x "$gifski" ]; then
        notes+=("gifski was skipped: npm could not install gifski@1.7.1 (see $work/npm.log)")
        gifski=""
      fi
    fi
  fi
  if [ -n "$gifski" ] && ! grep -q '1\.7\.1' <<<"$("$gifski" --version 2>/dev/null || true)"; then
    notes+=("gifski was skipped: $gifski does not run or is not 1.7.1")
    gifski=""
  fi
fi
if [ -n "$gifski" ]; then
  echo "compare-encoders: gifski 1.7.1 at quality 90" >&2
  t0=$(now)
  # The frames' own size: gifski otherwise shrinks pictures above about 800x600.
  if "$gifski" --quiet --fps "$fps" --quality 90 --width "${dims%x*}" --height "${dims#*x}" \
       -o "$work/gifski-90.gif" "$work"/frames/*.png >/dev/null 2>"$work/gifski-90.err"; then
    echo "gifski-90 $(elapsed "$t0")" >>"$work/times"
    rows+=("gifski-90")
  else
    notes+=("gifski failed: $(tail -n 1 "$work/gifski-90.err")")
  fi
fi

# Measures every GIF against the frames.
for label in "${rows[@]}"; do
  "$metrics" measure "$work/frames" "$work/$label.gif" >"$work/$label.figures"
done
figure() { awk -v k="$2" '$1 == k { print $2 }' "$work/$1.figures"; }
gifski_bytes=""
[ -f "$work/gifski-90.figures" ] && gifski_bytes=$(figure gifski-90 bytes)

echo
echo "$name at $dims, $frames frames at $fps frames a second${start:+, from $start s}${end:+ to $end s}"
echo
printf '| %-10s | %10s | %9s | %9s | %9s | %8s | %8s |\n' encoder bytes "x gifski" "PSNR dB" "flicker %" "play s" "wall s"
printf '|%s|%s|%s|%s|%s|%s|%s|\n' ------------ ------------ ----------- ----------- ----------- ---------- ----------
for label in "${rows[@]}"; do
  bytes=$(figure "$label" bytes)
  ratio="-"
  [ -n "$gifski_bytes" ] && ratio=$(awk -v a="$bytes" -v b="$gifski_bytes" 'BEGIN { printf "%.2f", a / b }')
  wall=$(awk -v k="$label" '$1 == k { print $2 }' "$work/times")
  row=("$label" "$bytes" "$ratio" "$(figure "$label" mean_psnr_db)" "$(figure "$label" flicker_percent)"
       "$(figure "$label" play_time_s)" "$wall")
  printf '| %-10s | %10s | %9s | %9s | %9s | %8s | %8s |\n' "${row[@]}"
  # The same row for tables of several clips.
  (IFS=$'\t'; echo "$name"$'\t'"$dims"$'\t'"${row[*]}") >>"$work/table.tsv"
done
for note in "${notes[@]}"; do echo "note: $note"; done
echo
echo "GIFs, frames and figures: $work"

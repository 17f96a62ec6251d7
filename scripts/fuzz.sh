#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer) in build-fuzz and runs them.
#
#   scripts/fuzz.sh [--check] [--time SECONDS] [TARGET ...]
#
# TARGET is decoder, transcode, bitmap, options or gif; all of them when none
# is named. Each runs for SECONDS, one after another, on its seed corpus
# (made in the build) and the inputs of fuzz/corpus/TARGET.
#
# A campaign (the default, an hour a target) keeps what it finds: the grown
# corpus in build-fuzz/corpus/TARGET, which the next campaign starts from,
# crashing inputs in build-fuzz/artifacts/TARGET and libFuzzer's output in
# build-fuzz/logs/TARGET.log; it ends with executions per second and coverage
# for each target. Give it the lowest priority on a shared machine:
#
#   nice -n 19 scripts/fuzz.sh --time 14400 decoder
#
# --check (the test command's run, 20 seconds a target unless --time says
# otherwise) keeps nothing and fails at the first target that crashes, leaks,
# hangs or breaks one of its checks, printing the input that did it.
set -euo pipefail
cd "$(dirname "$0")/.."

check=0
seconds=""
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --check) check=1 ;;
    --time) seconds="$2"; shift ;;
    -h|--help) sed -n '2,23p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "fuzz.sh: unknown option $1" >&2; exit 2 ;;
    *) targets+=("$1") ;;
  esac
  shift
done
[[ -n "$seconds" ]] || seconds=$([[ $check -eq 1 ]] && echo 20 || echo 3600)
[[ ${#targets[@]} -gt 0 ]] || targets=(decoder transcode bitmap options gif)

build=build-fuzz
source scripts/compiler-cache.sh
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cache_flags[@]}" \
  -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 -DVANTACEL_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_targets

# Leaks the encoder libraries keep until the process ends are theirs.
export ASAN_OPTIONS="detect_leaks=1:allocator_may_return_null=1"
export LSAN_OPTIONS="suppressions=$PWD/tests/lsan.supp"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

seeds="$PWD/$build/fuzz-seeds"
# Per target: the largest input it is given and its own flags.
flags_of() {
  case "$1" in
    decoder|transcode) echo "-max_len=262144" ;;
    bitmap) echo "-max_len=65536" ;;
    options) echo "-max_len=2048 -dict=$seeds/options.dict" ;;
    gif) echo "-max_len=16384" ;;
    *) echo "fuzz.sh: unknown target $1" >&2; exit 2 ;;
  esac
}

# Runs target $1 on its corpora for $2 seconds; libFuzzer's status.
run_target() {
  local t=$1 time=$2 flags
  flags=$(flags_of "$t")
  # shellcheck disable=SC2086
  "$build/fuzz/fuzz_$t" -max_total_time="$time" -timeout=60 -rss_limit_mb=3072 -print_final_stats=1 \
    -artifact_prefix="$artifacts" $flags "$corpus" "$seeds/$t" "$PWD/fuzz/corpus/$t" >>"$log" 2>&1
}

summary=()
failed=0
for t in "${targets[@]}"; do
  flags_of "$t" >/dev/null
  mkdir -p "fuzz/corpus/$t"
  if [[ $check -eq 1 ]]; then
    work=$(mktemp -d)
    trap 'rm -rf "$work"' EXIT
    corpus="$work/corpus" artifacts="$work/artifacts/" log="$work/$t.log"
  else
    corpus="$PWD/$build/corpus/$t" artifacts="$PWD/$build/artifacts/$t/" log="$PWD/$build/logs/$t.log"
  fi
  mkdir -p "$corpus" "$artifacts" "$(dirname "$log")"
  : >"$log"
  echo "fuzz_$t: $seconds s"
  finds=0
  end=$((SECONDS + seconds))
  while true; do
    if run_target "$t" $((end - SECONDS)); then break; fi
    if [[ $check -eq 1 ]]; then
      tail -n 60 "$log"
      echo "fuzz_$t failed; the input that did it:" "$artifacts"* >&2
      echo "run it again with: $build/fuzz/fuzz_$t INPUT" >&2
      exit 1
    fi
    # A campaign notes what was found and goes on with the time left.
    finds=$((finds + 1))
    failed=1
    grep -E '^(SUMMARY|==[0-9]+==ERROR|fuzz target:|artifact_prefix)' "$log" | tail -n 3
    [[ $((end - SECONDS)) -gt 10 ]] || break
  done
  # Runs and speed over the whole time; the coverage of the last run, which
  # includes that of the corpus it started from.
  units=$(awk -F: '/^stat::number_of_executed_units:/ {n += $NF} END {print n + 0}' "$log")
  execs=$((units / (SECONDS - end + seconds > 0 ? SECONDS - end + seconds : 1)))
  cov=$(grep -E '^#[0-9]+[[:space:]]+(DONE|pulse|NEW|REDUCE|INITED)' "$log" | tail -n 1 | sed -n 's/.* cov: \([0-9]*\).*/\1/p')
  line="fuzz_$t: $units runs, $execs exec/s, cov ${cov:-?}"
  [[ $check -eq 1 ]] || line+=", $finds failing inputs (build-fuzz/artifacts/$t)"
  summary+=("$line")
  if [[ $check -eq 1 ]]; then
    rm -rf "$work"
    trap - EXIT
  fi
done
printf '%s\n' "${summary[@]}"
# (--check stops at the first failure, so every target that got here passed.)
[[ $check -eq 1 ]] && echo "fuzz: ${#targets[@]} passed, 0 failed"
exit "$failed"

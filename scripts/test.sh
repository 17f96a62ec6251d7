#!/usr/bin/env bash
# Installs what is missing, builds with AddressSanitizer and
# UndefinedBehaviorSanitizer (warnings are errors) and runs every test, then
# every fuzz target for 20 seconds.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
source scripts/compiler-cache.sh
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cache_flags[@]}" \
  -DVANTACEL_WERROR=ON -DVANTACEL_SANITIZE=address,undefined >/dev/null
cmake --build build-asan
ctest --test-dir build-asan --output-on-failure -j "$(nproc)"

# Every test labelled "threads" once more under ThreadSanitizer.
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${cache_flags[@]}" \
  -DVANTACEL_WERROR=ON -DVANTACEL_SANITIZE=thread -DVANTACEL_BUILD_BENCH=OFF >/dev/null
cmake --build build-tsan --target threads_tests test_media
ctest --test-dir build-tsan --output-on-failure -j "$(nproc)" -L threads

# Every fuzz target for a short while on its corpus: a parser that breaks
# on an input it took before fails here.
scripts/fuzz.sh --check

#!/usr/bin/env bash
# Fails when a folder includes a header of a folder that may not be below it
# (platform -> media -> decoder -> engine -> output -> gif -> app; gif on
# platform alone, so the conversion in output/ may build GIFs with it; tools
# and bench on anything but app) or when a Qt header is included outside
# app/ and the window's tests.
set -uo pipefail
root="${1:-$(dirname "$0")/..}"
cd "$root" || exit 2

declare -A allowed=(
  [platform]=""
  [media]="platform"
  [decoder]="platform media"
  [engine]="platform media decoder"
  [output]="platform media decoder engine gif"
  [gif]="platform"
  [app]="platform media decoder engine output gif"
  [tools]="platform media decoder engine output gif tools"
  [bench]="platform media decoder engine output gif tools"
)
project="platform media decoder engine output gif app tools tests bench"
status=0
for folder in "${!allowed[@]}"; do
  [[ -d "$folder" ]] || continue
  while IFS=: read -r file line text; do
    target=$(sed -E 's/^#include[[:space:]]*"([^/"]+)\/.*/\1/' <<<"$text")
    [[ " $project " == *" $target "* ]] || continue
    [[ "$target" == "$folder" || " ${allowed[$folder]} " == *" $target "* ]] && continue
    echo "$file:$line: $folder/ may not include $target/: $text"
    status=1
  done < <(grep -rnE '^#include[[:space:]]*"[^"/]+/' "$folder" --include='*.h' --include='*.cpp' --include='*.c')
  [[ "$folder" == app ]] && continue
  while IFS= read -r hit; do
    echo "$hit: Qt below app/"
    status=1
  done < <(grep -rnE '^#include[[:space:]]*<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*|qpa/[^>]*)>' "$folder" --include='*.h' --include='*.cpp')
done
# Tests other than the window's stay free of Qt too.
while IFS= read -r hit; do
  echo "$hit: Qt outside the window's tests"
  status=1
done < <(grep -rnE '^#include[[:space:]]*<(Q[A-Za-z]+|Qt[A-Za-z]*/[^>]*)>' tests --include='*.h' --include='*.cpp' | grep -v '^tests/app/')
[[ $status == 0 ]] && echo "layers: every include is allowed"
exit $status

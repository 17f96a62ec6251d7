#!/usr/bin/env bash
# Fails when any ELF file the build produced names libav* or libsw* among
# the libraries it needs.
set -euo pipefail
build=$1
found=0 checked=0
while IFS= read -r -d '' f; do
  head -c 4 "$f" | grep -q $'\x7fELF' || continue
  checked=$((checked + 1))
  if readelf -d "$f" 2>/dev/null | grep -E 'NEEDED.*\[lib(av|sw)[a-z]*\.so' ; then
    echo "links a media library: $f"
    found=1
  fi
done < <(find "$build" -type f \( -perm -u+x -o -name '*.so*' \) -not -path '*/CMakeFiles/*' -print0)
echo "checked $checked ELF files"
[[ $checked -gt 0 && $found -eq 0 ]]

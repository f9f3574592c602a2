#!/usr/bin/env bash
# The source tree's shape, from the files tracked by git: C++ lines per
# top-level folder (tests and benchmarks left out), the largest folder's
# share of them, and which top-level folders include which.
#   bench/layout.sh [SOURCE_DIR]
set -euo pipefail
cd "${1:-$(dirname "$0")/..}"

sources=$(git ls-files '*.cpp' '*.h' | grep -v -e '^tests/' -e '^bench/')

echo "C++ lines per folder (tests and benchmarks left out):"
total=0
while read -r folder lines; do
  printf '  %-14s %6d\n' "$folder/" "$lines"
  total=$((total + lines))
done < <(for f in $sources; do printf '%s %s\n' "${f%%/*}" "$(wc -l <"$f")"; done |
         awk '{n[$1] += $2} END {for (f in n) print f, n[f]}' | sort -k2,2nr)
printf '  %-14s %6d\n' "all" "$total"
largest=$(for f in $sources; do printf '%s %s\n' "${f%%/*}" "$(wc -l <"$f")"; done |
          awk '{n[$1] += $2} END {for (f in n) print n[f], f}' | sort -nr | head -1)
echo "Largest: ${largest#* }/, $((100 * ${largest%% *} / total)) % of the lines"

echo
echo "Includes between top-level folders (FROM -> TO: number of #include lines):"
for f in $sources; do
  grep -o '^#include "[a-z_0-9]*/' "$f" | sed 's/^#include "//; s#/$##' |
    sed "s#^#${f%%/*} #" || true
done | awk '$1 != $2 {n[$1 " -> " $2]++} END {for (e in n) print e ": " n[e]}' | sort

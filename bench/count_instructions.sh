#!/usr/bin/env bash
# Instructions per frame, counted by callgrind over processBlock alone, for
# the engine with the default preset (low-pass off and on) on the path it
# picks at load and on its baseline (SSE2) path, the engine before the speed
# work and the bare filter bank, and for the true-peak ceiling alone on the
# engine's output on both paths, all from one build:
#
#   count_instructions.sh FIXED_WORK_EXE [SECONDS]
#
# The counts repeat to a few parts in a million whatever the machine's load.
set -euo pipefail

exe=$1
seconds=${2:-10}
command -v valgrind >/dev/null || { echo "count_instructions: valgrind is not installed" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# subject lowpass
runs=("engine 0" "engine 1" "engine-baseline 0" "engine-baseline 1" "baseline 0" "baseline 1"
      "filterbank 0" "ceiling 0" "ceiling-baseline 0")
for run in "${runs[@]}"; do
  set -- $run
  (valgrind --tool=callgrind --callgrind-out-file=/dev/null --toggle-collect='*measuredWork*' \
     "$exe" "$1" "$2" "$seconds" >"$work/$1-$2.out" 2>"$work/$1-$2.err" || true) &
done
wait

count() {  # subject lowpass -> instructions per frame, or "-" when the subject is missing
  local out=$work/$1-$2.out err=$work/$1-$2.err
  local frames collected
  frames=$(awk '/^frames/ {print $2}' "$out")
  collected=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' "$err")
  if [ -z "$frames" ] || [ -z "$collected" ]; then echo "-"; return; fi
  awk -v c="$collected" -v f="$frames" 'BEGIN {printf "%.1f", c / f}'
}

bank=$(count filterbank 0)
printf '%-24s %18s %18s\n' "instructions per frame" "low-pass off" "low-pass on"
printf '%-24s %18s %18s\n' "engine, path at load" "$(count engine 0)" "$(count engine 1)"
printf '%-24s %18s %18s\n' "engine, baseline path" "$(count engine-baseline 0)" \
  "$(count engine-baseline 1)"
printf '%-24s %18s %18s\n' "engine before" "$(count baseline 0)" "$(count baseline 1)"
printf '%-24s %18s\n' "filter bank alone" "$bank"
printf '%-24s %18s\n' "ceiling, path at load" "$(count ceiling 0)"
printf '%-24s %18s\n' "ceiling, baseline path" "$(count ceiling-baseline 0)"
if [ "$bank" != "-" ]; then
  awk -v e0="$(count engine-baseline 0)" -v e1="$(count engine-baseline 1)" -v b="$bank" \
    'BEGIN {printf "%-24s %17.2fx %17.2fx\n", "baseline / filter bank", e0 / b, e1 / b}'
fi

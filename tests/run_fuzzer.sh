#!/usr/bin/env bash
# A bounded, deterministic run of one libFuzzer target:
#   run_fuzzer.sh FUZZER SCRATCH CORPUS RUNS MAX_LEN
# replays every input of CORPUS, then runs RUNS inputs of at most MAX_LEN
# bytes mutated from a fixed seed in one process. Inputs the run finds go to SCRATCH, emptied first, so
# the corpus in the repository stays as it is. Exits non-zero on a finding.
set -euo pipefail
fuzzer=$1 scratch=$2 corpus=$3 runs=$4 max_len=$5
# Leaks inside third-party libraries, each with its reason in the file.
export LSAN_OPTIONS="suppressions=$(dirname "$0")/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
rm -rf "$scratch"
mkdir -p "$scratch/new" "$scratch/artifacts"
exec "$fuzzer" -seed=1 -runs="$runs" -max_len="$max_len" -timeout=10 -rss_limit_mb=2048 \
  -print_final_stats=1 -artifact_prefix="$scratch/artifacts/" "$scratch/new" "$corpus"

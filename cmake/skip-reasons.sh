#!/usr/bin/env bash
# Prints each test that the last ctest run skipped, with the reason the
# test gave (GoogleTest's GTEST_SKIP message): skip-reasons.sh BUILD
set -euo pipefail
log=$1/Testing/Temporary/LastTest.log
[ -f "$log" ] || exit 0
awk '
  /^[0-9]+\/[0-9]+ Testing: / { name = substr($0, index($0, "Testing: ") + 9); sub(/  # GetParam.*/, "", name) }
  /: Skipped$/ { grab = 1; reason = ""; next }
  grab && /^\[  SKIPPED \]/ {
    if (!shown++) print "Skipped tests, and why:"
    print "  " name ": " (reason == "" ? "(no reason given)" : reason)
    grab = 0; next
  }
  grab { reason = reason (reason == "" ? "" : " ") $0 }
' "$log"

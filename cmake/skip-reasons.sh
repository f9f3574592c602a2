#!/usr/bin/env bash
# Prints each test that a ctest run skipped, with the reason the test gave:
#   skip-reasons.sh JUNIT.xml   (written by ctest --output-junit)
# A GoogleTest skip gives its GTEST_SKIP message; a script that skips with
# CTest's skip code gives the last line it printed.
set -euo pipefail
junit=$1
[ -f "$junit" ] || exit 0
awk '
  function text(s) {
    gsub(/&lt;/, "<", s); gsub(/&gt;/, ">", s); gsub(/&quot;/, "\"", s)
    gsub(/&apos;/, "\047", s); gsub(/&#10;/, " ", s); gsub(/&amp;/, "\\&", s)
    return s
  }
  function report() {
    if (!skipped) return
    if (!shown++) print "Skipped tests, and why:"
    reason = sawGtest ? gtest : last
    sub(/^[ \t]+/, "", reason); sub(/[ \t]+$/, "", reason)
    print "  " name ": " (reason == "" ? "(no reason given)" : reason)
  }
  /<testcase / {
    name = $0; sub(/.*<testcase name="/, "", name); sub(/".*/, "", name)
    sub(/  # GetParam.*/, "", name); name = text(name)
    skipped = /status="notrun"/; out = 0; grab = 0; sawGtest = 0; gtest = ""; last = ""
  }
  skipped && /<system-out>/ { out = 1; sub(/.*<system-out>/, "") }
  skipped && out {
    line = $0; ended = sub(/<\/system-out>.*/, "", line); line = text(line)
    if (grab && line ~ /^\[  SKIPPED \]/) grab = 0
    else if (grab) gtest = gtest (gtest == "" ? "" : " ") line
    else if (line ~ /: Skipped$/) { grab = 1; sawGtest = 1 }
    else if (line ~ /[^ \t]/) last = line
    if (ended) out = 0
  }
  /<\/testcase>/ { report(); skipped = 0 }
' "$junit"

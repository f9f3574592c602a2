#!/usr/bin/env bash
# Runs the tests of the sanitizer build of the suite:
#   run_sanitized.sh BUILD_FOLDER JOBS
# and lists the tests it skipped with their reasons. Any sanitizer report
# fails the test it comes from.
set -uo pipefail
build=$1 jobs=$2
here=$(cd "$(dirname "$0")" && pwd)
# Leaks inside third-party libraries, each with its reason in the file.
export LSAN_OPTIONS="suppressions=$here/lsan.supp${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
export UBSAN_OPTIONS="print_stacktrace=1${UBSAN_OPTIONS:+:$UBSAN_OPTIONS}"
export ASAN_OPTIONS="detect_leaks=1${ASAN_OPTIONS:+:$ASAN_OPTIONS}"
# Left to the plain build, to keep the run short (they are most of its time
# under the sanitizers, and add nothing the sanitizers can find):
# - the golden digests at every block size: they check the arithmetic,
#   which the sanitizers leave as it is; every other engine test and the
#   engine fuzzer run the same code under them;
# - the live hosts: Liquidsoap and Icecast on their own clocks, in real
#   time; the stream code they drive runs under the sanitizers in the
#   stream tests.
plain_only='^Cases/GoldenOutput\.|^LiveHostsTest\.'
junit=$build/Testing/junit.xml
ctest --test-dir "$build" -j "$jobs" --output-on-failure --no-tests=error --output-junit "$junit" \
  -E "$plain_only"
status=$?
bash "$here/../cmake/skip-reasons.sh" "$junit"
exit $status

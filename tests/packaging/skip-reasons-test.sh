#!/usr/bin/env bash
# cmake/skip-reasons.sh on the JUnit report of a real ctest run: a script
# that skips with CTest's skip code gives its last line, a GoogleTest skip
# its message (characters XML escapes included), a skip without a message
# says so, and passing and failing tests are not listed.
#   skip-reasons-test.sh BUILD SOURCE VERSION
source "$(dirname "$0")/test-setup.sh"
project=$work/project
mkdir -p "$project"
cat >"$project/CMakeLists.txt" <<'EOF'
cmake_minimum_required(VERSION 3.20)
project(skips NONE)
enable_testing()
add_test(NAME Script.NoDisplay COMMAND sh -c "echo starting; echo 'no X display here (DISPLAY is not set)'; exit 77")
set_tests_properties(Script.NoDisplay PROPERTIES SKIP_RETURN_CODE 77)
add_test(NAME Gtest.NotRoot COMMAND sh -c "printf '%s\n' '[ RUN      ] Gtest.NotRoot' 'a_test.cpp:12: Skipped' 'only root can make <this> & \"that\" here' '[  SKIPPED ] Gtest.NotRoot (0 ms)' '[  SKIPPED ] 1 test, listed below:'")
add_test(NAME Gtest.Silent COMMAND sh -c "printf '%s\n' 'a_test.cpp:20: Skipped' '' '[  SKIPPED ] Gtest.Silent (0 ms)'")
set_tests_properties(Gtest.NotRoot Gtest.Silent PROPERTIES SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
add_test(NAME Plain.Passes COMMAND sh -c "echo fine")
add_test(NAME Plain.Fails COMMAND sh -c "echo 'a_test.cpp:3: Skipped'; exit 1")
EOF
(cd "$project" && cmake -S . -B b >/dev/null && cd b && ctest --output-junit "$work/junit.xml" >/dev/null 2>&1) || true
[ -f "$work/junit.xml" ] || fail "ctest wrote no JUnit report"
got=$(bash "$source/cmake/skip-reasons.sh" "$work/junit.xml")
expected='Skipped tests, and why:
  Script.NoDisplay: no X display here (DISPLAY is not set)
  Gtest.NotRoot: only root can make <this> & "that" here
  Gtest.Silent: (no reason given)'
[ "$got" = "$expected" ] || fail "listed:
$got
expected:
$expected"
[ -z "$(bash "$source/cmake/skip-reasons.sh" "$work/none.xml")" ] || fail "a missing report gave output"
echo "skip-reasons-test: every skip listed with its reason"

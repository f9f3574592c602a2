#!/usr/bin/env bash
# The steps of the Windows tests under wine, one command each; CTest runs
# them (tests/windows/CMakeLists.txt). Wine runs use prefixes inside the
# build folder, no display unless a step starts its own, no input, and
# write their output to files (a wine service can keep a pipe open long
# after the program has ended, so wine's output never goes into a pipe).
#
#   wine-tests.sh setup-prefix PREFIX
#   wine-tests.sh stop-prefix PREFIX
#   wine-tests.sh reference WORKDIR PROGRAM_SIGNAL ENGINE_DRIVER SETTINGS
#   wine-tests.sh engine-output PREFIX WORKDIR ENGINE_DRIVER_EXE NAME COMPARE
#   wine-tests.sh plugin-reference WORKDIR PLUGIN DRIVER LIBRARY
#   wine-tests.sh plugin-output PREFIX WORKDIR PLUGIN ARCH DRIVER_EXE DLL COMPARE
#   wine-tests.sh hostile-paths PREFIX WORKDIR PLUGIN ARCH DRIVER_EXE DLL
#   wine-tests.sh gtest PREFIX TEST_EXE
#   wine-tests.sh message-box PREFIX VST_DRIVER_EXE DLL WINDOW_TEXT_EXE
#   wine-tests.sh no-display PREFIX VST_DRIVER_EXE DLL
#   wine-tests.sh exports OBJDUMP DLL EXPORT...
set -euo pipefail

# CTest's code for a skipped test.
readonly SKIP=77

if [ -n "${VAMBRIX_SKIP_WINDOWS:-}" ]; then
  echo "Windows tests skipped (VAMBRIX_SKIP_WINDOWS is set)"
  exit "$SKIP"
fi

fail() {
  echo "wine-tests: $*" >&2
  exit 1
}

# Settings for every wine run with the prefix PREFIX: quiet, no offer to
# install Mono or Gecko, no menu entries, and a home folder of its own
# beside the prefix, so that wine never writes into the user's home.
use_prefix() {
  export WINEPREFIX=$1
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
  export HOME=$WINEPREFIX.home
  mkdir -p "$HOME"
}

# Runs a Windows program under wine in the current folder with the prefix
# of use_prefix, its output in LOG.out and LOG.err, shown afterwards.
# Usage: run_wine LOG PROGRAM ARGS...
run_wine() {
  local log=$1
  shift
  local status=0
  env -u DISPLAY wine "$@" </dev/null >"$log.out" 2>"$log.err" || status=$?
  cat "$log.out"
  cat "$log.err" >&2
  return "$status"
}

# The Windows name of a Linux file, as the prefix sees it.
windows_path() {
  local answer=$WINEPREFIX.path.$$
  env -u DISPLAY winepath -w "$1" </dev/null >"$answer" 2>/dev/null || fail "winepath failed for $1"
  cat "$answer"
  rm -f "$answer"
}

# A prefix is made once per build folder and reused by every test.
setup_prefix() {
  use_prefix "$1"
  if [ -f "$WINEPREFIX/system.reg" ] && [ -d "$WINEPREFIX/drive_c" ]; then
    echo "reusing wine prefix $WINEPREFIX"
    return 0
  fi
  command -v wine >/dev/null || fail "wine is not installed: run cmake/install-deps.sh"
  rm -rf "$WINEPREFIX"
  mkdir -p "$WINEPREFIX"
  local started=$SECONDS
  env -u DISPLAY wineboot --init </dev/null >"$WINEPREFIX.boot.log" 2>&1 || fail "wineboot failed, see $WINEPREFIX.boot.log"
  wineserver -w
  [ -f "$WINEPREFIX/system.reg" ] || fail "wineboot made no prefix in $WINEPREFIX, see $WINEPREFIX.boot.log"
  echo "made wine prefix $WINEPREFIX in $((SECONDS - started)) s"
}

stop_prefix() {
  use_prefix "$1"
  if [ -d "$WINEPREFIX" ]; then wineserver -k 2>/dev/null || true; fi
}

# The Linux build's output for the program signal: the reference every
# Windows build must match.
make_reference() {
  local workdir=$1 program_signal=$2 driver=$3 settings=$4
  mkdir -p "$workdir"
  cd "$workdir"
  cp "$settings" program.in
  "$program_signal" program.f32
  "$driver" program.in status-linux.html program.f32 out-linux.f32
}

# One Windows build of the engine driver over the program signal, compared
# with the Linux output.
engine_output() {
  use_prefix "$1"
  local workdir=$2 exe=$3 name=$4 compare=$5
  cd "$workdir"
  [ -f out-linux.f32 ] || fail "no Linux reference in $workdir"
  rm -f "out-$name.f32"
  run_wine "driver-$name" "$exe" program.in "status-$name.html" program.f32 "out-$name.f32" ||
    fail "$exe failed under wine"
  "$compare" out-linux.f32 "out-$name.f32"
  # The same page, written in text mode (CR LF line ends on Windows).
  tr -d '\r' <"status-$name.html" | cmp - status-linux.html ||
    fail "status page status-$name.html differs from the Linux build's"
}

# The Linux plug-in's output for the program signal, with its settings file
# and status page in a home folder of its own.
plugin_reference() {
  local workdir=$1 plugin=$2 driver=$3 library=$4
  cd "$workdir"
  local home=$workdir/home-$plugin
  rm -rf "$home"
  mkdir -p "$home"
  cp program.in "$home/Vambrix.in"
  HOME=$home "$driver" process "$library" program.f32 "out-$plugin-linux.f32"
  [ -f "$home/Vambrix.html" ] || fail "the Linux $plugin wrote no status page"
}

# A Windows plug-in's output for the program signal, with the settings file
# and status page at the prefix's c:\, compared with the Linux plug-in's.
plugin_output() {
  use_prefix "$1"
  local workdir=$2 plugin=$3 arch=$4 exe=$5 dll=$6 compare=$7
  cd "$workdir"
  [ -f "out-$plugin-linux.f32" ] || fail "no Linux output of $plugin in $workdir"
  local drive_c=$WINEPREFIX/drive_c
  cp program.in "$drive_c/Vambrix.in"
  rm -f "$drive_c/Vambrix.html" "out-$plugin-$arch.f32"
  local dll_path
  dll_path=$(windows_path "$dll")
  run_wine "$plugin-$arch" "$exe" process "$dll_path" program.f32 "out-$plugin-$arch.f32" ||
    fail "$exe failed under wine"
  rm -f "$drive_c/Vambrix.in"
  "$compare" "out-$plugin-linux.f32" "out-$plugin-$arch.f32"
  [ -f "$drive_c/Vambrix.html" ] || fail "the Windows $plugin wrote no c:\\Vambrix.html"
  tr -d '\r' <"$drive_c/Vambrix.html" | cmp - "home-$plugin/Vambrix.html" ||
    fail "c:\\Vambrix.html of $plugin ($arch) differs from the Linux build's page"
}

# How long a plug-in may take over the program signal before it counts as
# hung, in seconds (it needs a few).
readonly HOSTILE_RUN_LIMIT=120

# A Windows plug-in whose c:\Vambrix.in is a link to /dev/zero and whose
# c:\Vambrix.html is a pipe nobody reads (under wine c:\ is a Linux
# folder): it must play the program signal through without waiting on
# either and leave the pipe as it was.
hostile_paths() {
  use_prefix "$1"
  local workdir=$2 plugin=$3 arch=$4 exe=$5 dll=$6
  cd "$workdir"
  local drive_c=$WINEPREFIX/drive_c
  local out="out-$plugin-$arch-hostile.f32"
  rm -rf "$drive_c/Vambrix.in" "$drive_c/Vambrix.html" "$out"
  ln -s /dev/zero "$drive_c/Vambrix.in" || fail "cannot link c:\\Vambrix.in to /dev/zero"
  mkfifo "$drive_c/Vambrix.html" || fail "cannot make c:\\Vambrix.html a pipe"
  local dll_path status=0
  dll_path=$(windows_path "$dll")
  env -u DISPLAY timeout "$HOSTILE_RUN_LIMIT" wine "$exe" process "$dll_path" program.f32 "$out" \
    </dev/null >"$plugin-$arch-hostile.out" 2>&1 || status=$?
  local page_is_pipe=no
  [ -p "$drive_c/Vambrix.html" ] && page_is_pipe=yes
  rm -rf "$drive_c/Vambrix.in" "$drive_c/Vambrix.html"
  [ "$status" -ne 124 ] || fail "$plugin ($arch) still running after $HOSTILE_RUN_LIMIT s"
  [ "$status" -eq 0 ] || fail "$exe failed under wine: $(cat "$plugin-$arch-hostile.out")"
  [ "$page_is_pipe" = yes ] || fail "c:\\Vambrix.html is no longer the pipe it was"
}

readonly BOX_TITLE="Vambrix"
readonly BOX_TEXT='Warning! The file c:\Vambrix.in could not be opened. This file is necessary for Vambrix to function.'
# How long a step may take before the test gives up on it, in tenths of a
# second.
readonly DISPLAY_WAIT=100
readonly BOX_WAIT=600
readonly PRESS_WAIT=50
readonly OK_PRESSES=6
readonly FOCUS_SECONDS=10

# Waits until a command succeeds, at most TENTHS tenths of a second.
# Usage: wait_for TENTHS COMMAND...
wait_for() {
  local tenths=$1
  shift
  local i
  for ((i = 0; i < tenths; i++)); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

is_running() { kill -0 "$1" 2>/dev/null; }
has_exited() { ! kill -0 "$1" 2>/dev/null; }
file_has_text() { [ -s "$1" ]; }

# The effect constructed under a real (virtual) display without
# c:\Vambrix.in: the warning box must appear with its exact texts and one
# OK button and hold construction until OK is pressed.
message_box() {
  use_prefix "$1"
  local exe=$2 dll=$3 window_text=$4
  command -v Xvfb >/dev/null && command -v xdotool >/dev/null ||
    fail "Xvfb and xdotool are not installed: run cmake/install-deps.sh"
  local logs=$WINEPREFIX.box
  rm -rf "$logs"
  mkdir -p "$logs"
  rm -f "$WINEPREFIX/drive_c/Vambrix.in"

  Xvfb -displayfd 3 -nolisten tcp -screen 0 1024x768x24 3>"$logs/display" >"$logs/xvfb.log" 2>&1 &
  xvfb_pid=$!
  host_pid=
  trap 'end_message_box' EXIT
  wait_for "$DISPLAY_WAIT" file_has_text "$logs/display" || fail "Xvfb did not start, see $logs/xvfb.log"
  export DISPLAY=:$(tr -d '[:space:]' <"$logs/display")

  local dll_path
  dll_path=$(windows_path "$dll")

  # A host of version 0 is refused before any box.
  wine "$exe" construct "$dll_path" 0 </dev/null >"$logs/refused.out" 2>&1 ||
    fail "the driver failed for a host of version 0: $(cat "$logs/refused.out")"
  grep -q refused "$logs/refused.out" || fail "a host of version 0 was not refused"
  [ -z "$(xdotool search --name "^$BOX_TITLE\$" 2>/dev/null)" ] ||
    fail "a host of version 0 got a message box"

  wine "$exe" construct "$dll_path" </dev/null >"$logs/host.out" 2>"$logs/host.err" &
  host_pid=$!

  local window=
  find_box() {
    window=$(xdotool search --onlyvisible --name "^$BOX_TITLE\$" 2>/dev/null | head -n 1)
    [ -n "$window" ] || has_exited "$host_pid"
  }
  wait_for "$BOX_WAIT" find_box || fail "no window titled $BOX_TITLE appeared"
  [ -n "$window" ] || fail "construction ended without a message box: $(cat "$logs/host.out" "$logs/host.err")"
  echo "message box: X window $window, titled '$(xdotool getwindowname "$window")'"

  wine "$window_text" "$BOX_TITLE" </dev/null >"$logs/box.crlf" 2>"$logs/box.err" ||
    fail "could not read the box: $(cat "$logs/box.err")"
  tr -d '\r' <"$logs/box.crlf" >"$logs/box.txt"
  cat "$logs/box.txt"
  [ "$(head -n 1 "$logs/box.txt")" = "$BOX_TITLE" ] || fail "the box's caption is not '$BOX_TITLE'"
  grep -qxF "Static: $BOX_TEXT" "$logs/box.txt" || fail "the box does not show the warning text"
  [ "$(grep '^Button: ' "$logs/box.txt")" = "Button: OK" ] || fail "the box has other buttons than OK"
  is_running "$host_pid" || fail "construction did not wait for the box"
  ! grep -q constructed "$logs/host.out" || fail "construction finished before OK was pressed"

  # OK is the box's default button: Return on the focused box presses it.
  # A key that arrives before the box takes input is lost, so press again
  # while construction still waits.
  local press
  for ((press = 0; press < OK_PRESSES; press++)); do
    timeout "$FOCUS_SECONDS" xdotool windowfocus --sync "$window" 2>/dev/null || true
    xdotool key Return
    wait_for "$PRESS_WAIT" has_exited "$host_pid" && break
  done
  has_exited "$host_pid" || fail "construction did not go on after OK"
  local status=0
  wait "$host_pid" || status=$?
  host_pid=
  cat "$logs/host.out"
  [ "$status" -eq 0 ] && grep -q constructed "$logs/host.out" ||
    fail "construction failed after OK (exit $status): $(cat "$logs/host.err")"
}

end_message_box() {
  if [ -n "${host_pid:-}" ]; then kill "$host_pid" 2>/dev/null || true; fi
  wineserver -k 2>/dev/null || true
  kill "$xvfb_pid" 2>/dev/null || true
  wait "$xvfb_pid" 2>/dev/null || true
}

# Without a display the box cannot be shown: construction goes on at once
# (the test's time limit catches a hang).
no_display() {
  use_prefix "$1"
  local exe=$2 dll=$3
  rm -f "$WINEPREFIX/drive_c/Vambrix.in"
  local dll_path
  dll_path=$(windows_path "$dll")
  cd "$(dirname "$exe")"
  run_wine "$WINEPREFIX.no-display" "$exe" construct "$dll_path" ||
    fail "construction failed without a display"
  grep -q constructed "$WINEPREFIX.no-display.out" || fail "construction did not finish"
}

# A GoogleTest program under wine, run in its own folder (beside the DLL
# it loads).
run_gtest() {
  use_prefix "$1"
  local exe=$2
  cd "$(dirname "$exe")"
  run_wine "$(basename "$exe" .exe)" "$(basename "$exe")"
}

# What a host sees of a DLL: exactly the expected exports, under their
# plain names, and imports from system DLLs only.
check_exports() {
  local objdump=$1 dll=$2
  shift 2
  [ -f "$dll" ] || fail "no $dll"
  local headers
  headers=$("$objdump" -p "$dll")
  local exports imports expected
  exports=$(sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' <<<"$headers" |
    sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort)
  expected=$(printf '%s\n' "$@" | sort)
  [ "$exports" = "$expected" ] ||
    fail "$dll exports '$(echo $exports)', expected '$(echo $expected)'"
  imports=$(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")
  [ -n "$imports" ] || fail "$dll imports nothing: objdump output not understood"
  local name
  for name in $imports; do
    case "${name^^}" in
      KERNEL32.DLL | MSVCRT.DLL | USER32.DLL) ;;
      *) fail "$dll imports $name, which is not a system DLL" ;;
    esac
  done
  echo "$dll exports $(echo $exports); imports $(echo $imports)"
}

command=${1:-}
[ $# -gt 0 ] && shift
case "$command" in
  setup-prefix) setup_prefix "$@" ;;
  stop-prefix) stop_prefix "$@" ;;
  reference) make_reference "$@" ;;
  engine-output) engine_output "$@" ;;
  plugin-reference) plugin_reference "$@" ;;
  plugin-output) plugin_output "$@" ;;
  hostile-paths) hostile_paths "$@" ;;
  gtest) run_gtest "$@" ;;
  message-box) message_box "$@" ;;
  no-display) no_display "$@" ;;
  exports) check_exports "$@" ;;
  *) fail "unknown command '$command'" ;;
esac

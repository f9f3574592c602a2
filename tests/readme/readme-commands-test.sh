#!/usr/bin/env bash
# The README's commands, run as written against the real programs.
#
# A block or a command line in README.md runs when the line before it is
#     <!-- runs: NAME -->
# NAME names the runner below that runs it. Before a fenced block, the
# whole block is taken (shell, Liquidsoap, a configuration); before any
# other line, the first `code span` of that line. Each runs in a scratch
# folder holding the input files it names; the only changes made to it
# are those of file and folder names, ports, passwords and the Icecast
# mount (subst). Shell blocks run under bash -e -o pipefail, with the
# build's vambrix first on PATH; Liquidsoap and Icecast run as the user
# nobody with a scratch HOME, as the README tells a station to run them.
# Real-time recipes play a few seconds of audio; record_recipe gives what a
# listener of Icecast recorded, from hot generated material, and each live
# recipe checks it: it decodes at -1 dBTP or under, and its loudness is
# within 1 LU of the same stretch through the same processing and codec
# into a file. Fenced blocks that cannot run here stay unmarked and are
# listed in NOT_RUN with the reason.
#
#   readme-commands-test.sh README VAMBRIX LV2_DIR SOURCE BUILD NAME
#   readme-commands-test.sh README VAMBRIX LV2_DIR SOURCE BUILD --unmarked
#
# NAME runs one marked command; --unmarked checks that every fenced block
# is either marked or listed, and prints the list. Exit 0 on success, 77
# when a program the command needs is not installed.
set -euo pipefail
[ $# -eq 6 ] || { sed -n '21,22s/^# \{0,1\}//p' "$0" >&2; exit 2; }
readme=$1 vambrix=$2 lv2_dir=$3 source=$4 build=$5 name=$6
readonly SKIP=77
readonly PLUGIN_URI=https://github.com/vambrix/vambrix/lv2

# Fenced blocks that cannot run here: a pattern matching the block's first
# line, then the reason. Inline commands that are not run are listed too.
NOT_RUN=(
  '^\./setup demo'        "./setup installs Debian packages as root: packaging/bare-machine-check.sh runs both set-up commands on a fresh system"
  '^ffmpeg -i in.mp3 -f s16le'  "plays on the sound card (aplay)"
  '^sudo apt-get install' "installs packages as root (the set-up commands install them for the tests)"
  '^sudo useradd'         "creates a system user as root; the tests run the same programs as the user nobody"
  '^b2_threshold = '      "an example of a settings file's text, not a command (vambrix check runs on one)"
  '^<html><head>'         "the status page a refresh writes, shown as it is, not a command"
  '^context.modules = '   "a PipeWire filter-chain: needs a running PipeWire daemon and a sound server"
  '^sox in.flac -t wav - \| vambrix stream --console' "serves the console until the input ends; tests/browser/console_test.js drives it in chromium"
  '^vambrix stream --console 8080 --console-origin' "a stream behind a reverse proxy; the proxy needs a certificate and a public name"
  '^server \{'            "nginx's configuration: needs nginx, a certificate and a public name"
)
NOT_RUN_INLINE=(
  "cmake -S . -B build && cmake --build build" "a whole build of its own, minutes long: the tests run in the build it describes"
  "jalv $PLUGIN_URI"      "needs a running JACK server and a session to connect"
  "sudo apt-get install ./dist/vambrix_*.deb" "installs the package system-wide as root: packaging/bare-machine-check.sh does it"
  "sudo service icecast2 start" "starts Debian's system service as root: the tests run Icecast on the README's own configuration as the user nobody"
)

fail() {
  echo "README command '$name': $*" >&2
  exit 1
}
skip() {
  echo "README command '$name' skipped: $*"
  exit "$SKIP"
}
need() {
  local program
  for program in "$@"; do
    command -v "$program" >/dev/null || skip "$program is not installed (./setup test installs it)"
  done
}

# block NAME: the text marked with NAME, as written.
block() {
  awk -v want="<!-- runs: $1 -->" '
    found == 0 { if ($0 == want) found = 1; next }
    found == 1 {
      if ($0 ~ /^ *```/) { match($0, /^ */); indent = RLENGTH; found = 2; next }
      if (match($0, /`[^`]+`/)) print substr($0, RSTART + 1, RLENGTH - 2)
      exit
    }
    found == 2 {
      if ($0 ~ /^ *```/) exit
      print substr($0, indent + 1)
    }' "$readme"
}

# subst FROM TO...: the marked text with each FROM (a fixed string)
# replaced by its TO, reading the text on standard input.
subst() {
  local text
  text=$(cat)
  while [ $# -ge 2 ]; do
    [[ "$text" == *"$1"* ]] || fail "the README no longer holds '$1', which the test replaces"
    text=${text//"$1"/"$2"}
    shift 2
  done
  printf '%s\n' "$text"
}

# What every command runs in: a scratch folder that the user nobody may
# enter (Liquidsoap and Icecast run as nobody), removed with every process
# a command started.
work=$(mktemp -d /tmp/vambrix-readme.XXXXXX)
chmod 755 "$work"
started_pids=()
cleanup() {
  local pid
  for pid in "${started_pids[@]}"; do
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  for pid in "${started_pids[@]}"; do
    for _ in $(seq 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL -- "-$pid" 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
mkdir -p bin home
chmod 777 home
# The build's program first on PATH and its LV2 bundle, as installed ones
# would be: copies, which the user nobody can reach wherever the build is
# (a clone under /root is not open to other users).
cp "$vambrix" bin/vambrix
mkdir lv2
cp -r "$lv2_dir/Vambrix.lv2" lv2/
chmod -R a+rX bin lv2
export PATH=$work/bin:$PATH HOME=$work/home

# start NAME COMMAND...: COMMAND in a process group of its own, in the
# background, its output in NAME.log; its process id in $started.
start() {
  local log=$1; shift
  setsid "$@" >"$work/$log.log" 2>&1 </dev/null &
  started=$!
  started_pids+=("$started")
}
# stop PID: SIGTERM to its process group, then waits up to 5 s.
stop() {
  kill -TERM -- "-$1" 2>/dev/null || true
  for _ in $(seq 50); do kill -0 "$1" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL -- "-$1" 2>/dev/null || true
}
# as_nobody: the command prefix that runs a program as the user nobody,
# HOME the scratch home, with the same PATH and LV2_PATH; nothing when the
# test runs as another user already. Set it after LV2_PATH.
nobody() {
  as_nobody=()
  if [ "$(id -u)" -eq 0 ]; then
    as_nobody=(setpriv --reuid=nobody --regid=nogroup --clear-groups
      env HOME="$work/home" PATH="$PATH" LV2_PATH="${LV2_PATH:-}")
  fi
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' 2>/dev/null ||
    echo $((20000 + RANDOM % 20000))
}

# A stereo music-like test signal of SECONDS seconds at 44100 Hz, quiet,
# so that the processed level is far from the input's.
music() {
  local seconds=$1 out=$2
  ffmpeg -nostdin -loglevel error -y -f lavfi \
    -i "sine=frequency=220:duration=$seconds,volume=0.05" -f lavfi \
    -i "sine=frequency=330:duration=$seconds,volume=0.05" \
    -filter_complex "[0][1]amerge=inputs=2" -ar 44100 "$out"
}

# Hot program-like material: pink noise and a low sine, wideband and dense,
# so that the engine drives it into its final limiter and an encoder lifts
# its true peaks (the engine's output alone decodes above 0 dBTP in MP3).
program() {
  local seconds=$1 out=$2
  ffmpeg -nostdin -loglevel error -y -f lavfi -i "anoisesrc=d=$seconds:c=pink:a=0.3:s=44100" \
    -f lavfi -i "sine=frequency=110:duration=$seconds,volume=0.3" \
    -f lavfi -i "anoisesrc=d=$seconds:c=white:a=0.05:s=44100:seed=7" \
    -filter_complex "[0][1][2]amix=inputs=3:normalize=0,pan=stereo|c0=c0|c1=0.8*c0" \
    -ar 44100 "$out"
}

# true_peak FILE: its highest true peak in dBTP, as ffmpeg's ebur128 filter
# reads it (peak=true, its per-frame figures, two decimals).
true_peak() {
  ffmpeg -nostdin -nostats -hide_banner -i "$1" \
    -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=- -f null - 2>/dev/null |
    awk -F= '/true_peaks_ch/ { if ($2 + 0 > m + 0) m = $2 + 0 }
             END { if (m > 0) printf "%.2f\n", 20 * log(m) / log(10); else print "-inf" }'
}

# lufs FILE [SECONDS]: its integrated loudness (of its first SECONDS), as
# ffmpeg's ebur128 filter reads it.
lufs() {
  local length=()
  [ $# -lt 2 ] || length=(-t "$2")
  ffmpeg -nostdin -nostats -hide_banner "${length[@]}" -i "$1" -af ebur128 -f null - 2>&1 |
    awk '/Summary/ { s = 1 } s && /I:/ { print $2 }'
}

# stream_options: the options the marked text gives `vambrix stream`.
stream_options() {
  grep -o 'vambrix stream[^|"\\]*' <<<"$text" | head -n 1 | sed 's/^vambrix stream//'
}

# stream_to_mp3 OPTIONS IN OUT: IN through `vambrix stream OPTIONS` into a
# 128 kbit/s MP3 file.
stream_to_mp3() {
  # shellcheck disable=SC2086
  vambrix stream $1 <"$2" 2>/dev/null |
    ffmpeg -nostdin -loglevel error -f wav -i - -c:a libmp3lame -b:a 128k "$3" ||
    fail "the stream into a file failed"
}

# decodes_safe RECORDING: what the listener got decodes at -1 dBTP or under.
decodes_safe() {
  peak=$(true_peak "$1")
  awk -v p="$peak" 'BEGIN { exit !(p != "-inf" && p <= -1.0) }' ||
    fail "the listener decodes a true peak of $peak dBTP, over -1 dBTP"
}

# on_level RECORDING REFERENCE: the loudness of what the listener got is
# within 1 LU of the same stretch (its length, from the start) of
# REFERENCE, the same input through the same processing and codec into a
# file.
on_level() {
  local recording=$1 reference=$2 length heard rendered
  length=$(seconds "$recording.wav")
  heard=$(lufs "$recording")
  rendered=$(lufs "$reference" "$length")
  awk -v a="$heard" -v b="$rendered" 'BEGIN { d = a - b; exit !(d <= 1 && d >= -1) }' ||
    fail "the listener hears $heard LUFS, the same $length s rendered to a file $rendered LUFS"
  echo "heard: $peak dBTP, $heard LUFS over $length s; rendered to a file: $rendered LUFS"
}

# seconds FILE: the length of a decoded file, in seconds.
seconds() {
  ffprobe -v error -show_entries format=duration -of csv=p=0 "$1"
}

# rms_db FILE: the RMS level of a file in dBFS, as ffmpeg measures it.
rms_db() {
  ffmpeg -nostdin -hide_banner -i "$1" -af astats=measure_overall=RMS_level:measure_perchannel=0 \
    -f null - 2>&1 | awk '/RMS level dB/ { v = $NF } END { print v }'
}

# Icecast on the README's configuration, as nobody, on a free port; sets
# port, password, mount and base (the server's address).
icecast_up() {
  need icecast2 curl
  port=$(free_port)
  password=readme-source
  mount=readme.mp3
  mkdir -p "$work/icecast-log"
  chmod 777 "$work/icecast-log"
  block icecast-config | subst 8000 "$port" hackme-admin readme-admin hackme "$password" \
    /var/lib/radio "$work/icecast-log" >"$work/icecast.xml"
  base=http://127.0.0.1:$port
  nobody
  start icecast "${as_nobody[@]}" icecast2 -c "$work/icecast.xml"
  icecast_pid=$started
  wait_for "$base/status-json.xsl" icestats 10 ||
    fail "Icecast did not answer on its configuration: $(cat "$work/icecast.log")"
}

# wait_for URL TEXT SECONDS: true once TEXT shows up in what URL serves.
wait_for() {
  local end=$((SECONDS + $3))
  while [ $SECONDS -lt $end ]; do
    curl -s --max-time 1 "$1" 2>/dev/null | grep -q "$2" && return 0
    sleep 0.2
  done
  return 1
}

# record_mount OUT SECONDS: what a listener of the mount hears for SECONDS
# (plus the server's burst of the first seconds), into OUT.
record_mount() {
  wait_for "$base/status-json.xsl" "$mount" 20 || return 1
  curl -s --max-time "$2" -o "$1" "$base/$mount" || true
  [ -s "$1" ]
}

# heard RECORDING: the recording decodes to more than 2 s of audio that is
# not silence (an engine without settings gives silence).
heard() {
  local recording=$1 length
  ffmpeg -nostdin -loglevel error -y -i "$recording" -c:a pcm_f32le "$recording.wav" ||
    fail "what Icecast served does not decode"
  length=$(seconds "$recording.wav")
  awk -v s="$length" 'BEGIN { exit !(s > 2) }' || fail "Icecast served only $length s"
  not_silent "$recording.wav"
}

# not_silent FILE: its RMS level is above -45 dBFS (the input is at about
# -29 dBFS RMS).
not_silent() {
  local level
  level=$(rms_db "$1")
  awk -v l="$level" 'BEGIN { exit !(l != "-inf" && l > -45) }' ||
    fail "$(basename "$1") is at $level dBFS RMS: silence where the input is at about -29"
}

# excerpt LOG: the start of a program's log, where an error in a script
# shows, and its end, where a failure while it runs does.
excerpt() {
  if [ "$(wc -l <"$1")" -le 24 ]; then cat "$1"; else head -n 12 "$1"; echo ...; tail -n 12 "$1"; fi
}

# record_recipe NAME: runs the README's recipe NAME that feeds Icecast (a
# Liquidsoap script, run as nobody, over a folder of two short songs; or a
# shell chain, over an 8 s file) into a server on the README's
# configuration, while a listener records the mount for a few seconds;
# then ends the recipe and the server. Sets recording, the path of the
# recorded MP3 as a listener got it: what a check of the served audio
# reads.
record_recipe() {
  local recipe=$1 pid log
  need ffmpeg
  icecast_up
  recording=$work/$recipe.mp3
  case "$(block_language "$recipe")" in
    liquidsoap)
      need liquidsoap
      mkdir -p "$work/music"
      program 4 "$work/music/one.flac"
      program 4 "$work/music/two.flac"
      block "$recipe" | subst /srv/music "$work/music" 8000 "$port" hackme "$password" \
        live.mp3 "$mount" >"$work/$recipe.liq"
      nobody
      start "$recipe" "${as_nobody[@]}" liquidsoap "$work/$recipe.liq"
      ;;
    sh)
      program 8 input.flac
      start "$recipe" bash -e -o pipefail -c \
        "$(block "$recipe" | subst 8000 "$port" hackme "$password" live.mp3 "$mount")"
      ;;
    *) fail "recipe $recipe is neither a Liquidsoap script nor a shell block" ;;
  esac
  pid=$started
  log=$work/$recipe.log
  record_mount "$recording" 5 || fail "nothing reached the mount: $(excerpt "$log")"
  kill -0 "$pid" 2>/dev/null || fail "the recipe ended while it should play: $(excerpt "$log")"
  stop "$pid"
  stop "$icecast_pid"
  # The engine ran in the chain: the stream and the plug-in write their
  # status page into the home of the user who runs them.
  [ -s "$HOME/Vambrix.html" ] ||
    fail "no status page in the user's home: the engine did not run in the recipe ($(excerpt "$log"))"
}

# block_language NAME: the language its fence names (```sh: sh).
block_language() {
  awk -v want="<!-- runs: $1 -->" '
    found { sub(/^ *```/, ""); print; exit }
    $0 == want { found = 1 }' "$readme"
}

run_sh() {
  bash -e -o pipefail -c "$1" >"$work/run.log" 2>&1 ||
    fail "failed: $(tail -n 20 "$work/run.log")"
}

case "$name" in
  --unmarked)
    # Every fenced block is marked or listed with its reason.
    status=0
    while IFS= read -r first; do
      listed=""
      for ((i = 0; i < ${#NOT_RUN[@]}; i += 2)); do
        if [[ "$first" =~ ${NOT_RUN[i]} ]]; then listed=${NOT_RUN[i + 1]}; break; fi
      done
      if [ -n "$listed" ]; then
        echo "not run: $first  ($listed)"
      else
        echo "README block starting '$first' is neither marked <!-- runs: NAME --> nor listed as not run" >&2
        status=1
      fi
    done < <(awk '
      /^ *```/ { if (inside) { inside = 0; next } inside = 1; wantfirst = !marked; marked = 0; next }
      inside && wantfirst { sub(/^ */, ""); print; wantfirst = 0; next }
      !inside { marked = ($0 ~ /^<!-- runs: [a-z0-9-]+ -->$/) }' "$readme")
    for ((i = 0; i < ${#NOT_RUN_INLINE[@]}; i += 2)); do
      grep -qF -- "${NOT_RUN_INLINE[i]}" "$readme" && echo "not run: ${NOT_RUN_INLINE[i]}  (${NOT_RUN_INLINE[i + 1]})"
    done
    exit "$status"
    ;;
esac

text=$(block "$name")
[ -n "$text" ] || fail "README.md has no command marked <!-- runs: $name -->"

case "$name" in
  renderer)
    need ffmpeg ffprobe
    music 3 in.wav
    ffmpeg -nostdin -loglevel error -i in.wav in.flac
    ffmpeg -nostdin -loglevel error -i in.wav -c:a aac in.m4a
    mkdir in out
    cp in.wav in/a.wav
    cp in.wav in/b.wav
    printf 'OutSwitchB1 = 1\nOutSwitchB2 = 1\nOutSwitchB3 = 1\nOutSwitchB4 = 1\nOutSwitchB5 = 1\nFinalGain = 3\nb2_threshold = -14\n' >my.in
    run_sh "$text"
    for made in out.flac out.wav out.mp3 out/a.wav out/b.wav out.m4a talk.mp3; do
      [ -s "$made" ] || fail "$made was not written"
    done
    grep -q FinalGain run.log || fail "vambrix check did not show what my.in sets: $(cat run.log)"
    ;;
  report)
    need ffmpeg
    music 3 episode.wav
    run_sh "$text"
    [ -s episode-out.wav ] || fail "episode-out.wav was not written"
    grep -q '<svg class="plot"' episode-out.report.html ||
      fail "episode-out.report.html holds no chart"
    ;;
  settings-swap)
    # Run where the README is, where presets/ is.
    (cd "$source" && run_sh "$text")
    cmp -s "$source/presets/default.in" "$HOME/Vambrix.in" || fail "~/Vambrix.in is not the default preset"
    [ ! -e "$HOME/Vambrix.in.new" ] || fail "~/Vambrix.in.new is left"
    ;;
  make-install)
    need make cmake
    stage=$work/staged
    # The build folder the tests run in is the one to install from.
    command=$(subst /tmp/vambrix-staged "$stage" <<<"$text")
    (cd "$source" && export BUILD=$build && run_sh "$command")
    for installed in bin/vambrix lib/vst/Vambrix.so share/vambrix/presets/default.in; do
      [ -e "$stage/opt/vambrix/$installed" ] || fail "$installed was not installed under DESTDIR/PREFIX"
    done
    "$stage/opt/vambrix/bin/vambrix" --version >/dev/null || fail "the staged vambrix does not run"
    ;;
  icecast-config)
    icecast_up
    stop "$icecast_pid"
    ;;
  stream-sox)
    need sox ffmpeg
    music 3 in.wav
    sox in.wav in.flac
    run_sh "$text"
    length=$(seconds out.flac)
    # The stream's output is its input and the engine's delay (53 ms).
    awk -v s="$length" 'BEGIN { exit !(s > 3.04 && s < 3.07) }' || fail "out.flac lasts $length s, not 3.05"
    grep -q "built-in preset" run.log || fail "the stream did not say it runs on the built-in preset"
    ;;
  liquidsoap-stream | liquidsoap-lv2)
    # The LV2 plug-in is found through LV2_PATH, as an installed one would
    # be in /usr/lib/lv2.
    [ "$name" = liquidsoap-stream ] || export LV2_PATH=$work/lv2
    record_recipe "$name"
    heard "$recording"
    # With no settings file in the user's home, the plug-in says which
    # preset it runs on where Liquidsoap's own messages go.
    if [ "$name" = liquidsoap-lv2 ]; then
      grep -q "running on the built-in preset" "$work/$name.log" ||
        fail "the plug-in's note on the built-in preset is not in Liquidsoap's output"
    fi
    decodes_safe "$recording"
    # The same songs through the same processing into a 128 kbit/s MP3 file:
    # the stream as the recipe runs it, or the plug-in's output (the engine
    # from its live start, as `vambrix stream --ceiling off` gives it)
    # through the recipe's limiter.
    ffmpeg -nostdin -loglevel error -i "$work/music/one.flac" -i "$work/music/two.flac" \
      -filter_complex "[0][1]concat=n=2:v=0:a=1" -c:a pcm_s16le songs.wav
    if [ "$name" = liquidsoap-stream ]; then
      stream_to_mp3 "$(stream_options)" songs.wav reference.mp3
    else
      limit=$(grep -o 'alimiter(graph, a, limit=[0-9.]*' <<<"$text" | sed 's/.*limit=//' || true)
      [ -n "$limit" ] || fail "the recipe holds no limiter after the plug-in"
      vambrix stream --ceiling off <songs.wav 2>/dev/null |
        ffmpeg -nostdin -loglevel error -f wav -i - -af "alimiter=limit=$limit:level=false" \
          -c:a libmp3lame -b:a 128k reference.mp3
    fi
    on_level "$recording" reference.mp3
    ;;
  ffmpeg-icecast)
    record_recipe "$name"
    heard "$recording"
    decodes_safe "$recording"
    # The same chain into a file instead of the server.
    ffmpeg -nostdin -loglevel error -i input.flac -c:a pcm_s16le input.wav
    stream_to_mp3 "$(stream_options)" input.wav reference.mp3
    on_level "$recording" reference.mp3
    ;;
  ffmpeg-lv2)
    need ffmpeg
    music 3 in.wav
    export LV2_PATH=$work/lv2
    run_sh "$text"
    not_silent out.wav
    ;;
  *)
    fail "no runner for this name in $(basename "$0")"
    ;;
esac
echo "README command '$name' ran as written"

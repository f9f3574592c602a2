#!/bin/bash
# The commands as users run them, whole processes from start to exit, each
# paired with a peer chain on the same 300 s of real music (16-bit stereo at
# 44.1 kHz: two of the recordings bench/real_material.sh fetches, one after
# the other), all in one run:
#
#   bench/whole_process.sh VAMBRIX WORK_FOLDER
#
# Each pair runs A B A B ... (one run of each first, not counted, then RUNS
# of each, default 5), every run pinned with taskset to the same processors
# (CORES, default 0-3), its output to files in WORK_FOLDER or to /dev/null.
# Printed per pair: the median wall seconds of each and the median of the
# pairs' ratios A/B (under 1: vambrix is faster). Alternating keeps a ratio
# meaningful when the machine's speed drifts during the run.
#
# Needs ffmpeg, sox (with libsox-fmt-all), liquidsoap and python3; a pair
# whose peer is missing is listed as skipped. LSP's LV2 plug-ins are timed
# only where they are installed, through ffmpeg's lv2 filter.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 VAMBRIX WORK_FOLDER" >&2
  exit 2
fi
vambrix=$(realpath "$1")
here=$(dirname "$(realpath "$0")")
mkdir -p "$2"
work=$(realpath "$2")
cores=${CORES:-0-3}
runs=${RUNS:-5}

# The music: the electronic track (185 s) and the start of the orchestral one.
if [ ! -s "$work/m/electronic.wav" ] || [ ! -s "$work/m/orchestral-wide.wav" ]; then
  RECORDINGS_ONLY=1 bash "$here/real_material.sh" "$vambrix" "$work"
fi
music=$work/music300.wav
if [ ! -s "$music" ]; then
  ffmpeg -nostdin -loglevel error -y -i "$work/m/electronic.wav" -i "$work/m/orchestral-wide.wav" \
    -filter_complex "[0:a]aresample=44100[a];[1:a]aresample=44100[b];[a][b]concat=n=2:v=0:a=1,atrim=0:300" \
    -ac 2 -ar 44100 -c:a pcm_s16le "$music"
fi
out=$work/whole
mkdir -p "$out" "$out/home"
# vambrix stream reads the plug-ins' settings file in the home folder: none here.
export HOME=$out/home

# The peers. ffmpeg's mcompand has five bands by default; sox's mcompand is
# given the same five bands; Liquidsoap's compress.multiband five bands and
# its limiter.
ffmpeg_chain="mcompand,alimiter=limit=0.891"
sox_bands=("0.005,0.1 -47,-40,-34,-34,-17,-33" 100 "0.003,0.05 -47,-40,-34,-34,-17,-33" 400
  "0.000625,0.0125 -47,-40,-34,-34,-15,-33" 1600 "0.0001,0.025 -47,-40,-34,-34,-31,-31,-0,-30"
  6400 "0,0.025 -38,-31,-28,-28,-0,-25")
sox_command="sox $music $out/sox.wav mcompand"
for b in "${sox_bands[@]}"; do sox_command+=" '$b'"; done
cat >"$out/chain.liq" <<'EOF'
settings.init.allow_root.set(true)
settings.log.stdout.set(false)
settings.log.file.set(false)
s = once(single(argv(1)))
s = compress.multiband(s, [
  {frequency=100., attack=5., release=100., ratio=3., threshold=-24., gain=0.},
  {frequency=400., attack=3., release=50., ratio=3., threshold=-24., gain=0.},
  {frequency=1600., attack=1., release=25., ratio=3., threshold=-24., gain=0.},
  {frequency=6400., attack=0.5, release=25., ratio=3., threshold=-24., gain=0.},
  {frequency=22000., attack=0.5, release=25., ratio=3., threshold=-24., gain=0.}])
s = limit(s)
clock.assign_new(sync="none", [s])
output.file(%wav(stereo, samplesize=16), argv(2), fallible=true, on_stop=shutdown, s)
EOF
# loudnorm's two passes: measure, then normalise with the measured figures.
cat >"$out/loudnorm.sh" <<'EOF'
set -e
target="I=-16:TP=-1:LRA=11"
measured=$(ffmpeg -nostdin -hide_banner -nostats -i "$1" -af "loudnorm=$target:print_format=json" \
  -f null - 2>&1 | sed -n '/^{/,/^}/p' | tr -d ' \n\t"{}')
value() { echo "$measured" | tr ',' '\n' | sed -n "s/^$1://p"; }
ffmpeg -nostdin -loglevel error -y -i "$1" -af "loudnorm=$target:measured_I=$(value input_i):\
measured_TP=$(value input_tp):measured_LRA=$(value input_lra):measured_thresh=$(value input_thresh):\
offset=$(value target_offset):linear=true" -ar 44100 -ac 2 -c:a pcm_s16le "$2"
EOF
lsp_uri=http://lsp-plug.in/plugins/lv2/mb_compressor_stereo
lsp_limiter=http://lsp-plug.in/plugins/lv2/limiter_stereo

# Each row: the label, the peer, A (vambrix), B (the peer) and the program B
# needs ("" for none).
rows=()
row() { rows+=("$1" "$2" "$3" "$4" "$5"); }
ffmpeg_file() { echo "ffmpeg -nostdin -loglevel error -y -i $music -af $1 $out/$2"; }
row "process --ceiling off (engine and meters)" "ffmpeg mcompand + alimiter" \
  "$vambrix process --ceiling off $music $out/off.wav" "$(ffmpeg_file "$ffmpeg_chain" ffmpeg.wav)" ffmpeg
row "process (default: ceiling at -1 dBTP)" "ffmpeg mcompand + alimiter" \
  "$vambrix process $music $out/default.wav" "$(ffmpeg_file "$ffmpeg_chain" ffmpeg.wav)" ffmpeg
row "process" "sox mcompand (5 bands)" "$vambrix process $music $out/default.wav" "$sox_command" sox
row "process" "Liquidsoap compress.multiband (5) + limit" \
  "$vambrix process $music $out/default.wav" "liquidsoap $out/chain.liq -- $music $out/liquidsoap.wav" \
  liquidsoap
row "process" "LSP multiband compressor + limiter (LV2, ffmpeg)" \
  "$vambrix process $music $out/default.wav" \
  "$(ffmpeg_file "lv2=p=${lsp_uri//:/\\\\:},lv2=p=${lsp_limiter//:/\\\\:}" lsp.wav)" lsp
row "process --target -16" "ffmpeg loudnorm, both passes" \
  "$vambrix process --target -16 $music $out/target.wav" "bash $out/loudnorm.sh $music $out/loudnorm.wav" \
  ffmpeg
row "cat | vambrix stream" "the ffmpeg chain as a pipe" "cat $music | $vambrix stream >/dev/null" \
  "cat $music | ffmpeg -nostdin -loglevel error -f wav -i - -af $ffmpeg_chain -f wav - >/dev/null" ffmpeg
row "vambrix stream --ceiling -1" "vambrix stream --ceiling off" \
  "$vambrix stream --ceiling -1 <$music >/dev/null" "$vambrix stream --ceiling off <$music >/dev/null" ""

have() {
  case "$1" in
    "") return 0 ;;
    lsp) command -v lv2ls >/dev/null && lv2ls 2>/dev/null | grep -qx "$lsp_uri" ;;
    *) command -v "$1" >/dev/null ;;
  esac
}

echo "whole processes on $(basename "$music") (300 s, 16-bit stereo, 44.1 kHz), pinned to cores $cores, $runs runs each"
for ((i = 0; i < ${#rows[@]}; i += 5)); do
  label=${rows[i]} peer=${rows[i + 1]} a=${rows[i + 2]} b=${rows[i + 3]} needs=${rows[i + 4]}
  if ! have "$needs"; then
    printf '%-44s | %-50s | skipped: %s is not installed\n' "$label" "$peer" "$needs"
    continue
  fi
  python3 - "$cores" "$runs" "$label" "$peer" "$a" "$b" <<'EOF'
import statistics, subprocess, sys, time
cores, runs, label, peer, a, b = sys.argv[1], int(sys.argv[2]), *sys.argv[3:]
def run(command):
    start = time.perf_counter()
    done = subprocess.run(['taskset', '-c', cores, 'sh', '-c', command],
                          stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    seconds = time.perf_counter() - start
    if done.returncode != 0:
        sys.exit(f'{label}: exit {done.returncode}: {command}\n{done.stderr.decode()[-500:]}')
    return seconds
run(a); run(b)
walls_a, walls_b = [], []
for _ in range(runs):
    walls_a.append(run(a)); walls_b.append(run(b))
ratio = statistics.median(x / y for x, y in zip(walls_a, walls_b))
print(f'{label:44} | {peer:50} | {statistics.median(walls_a):6.2f} s / '
      f'{statistics.median(walls_b):6.2f} s = {ratio:.2f}')
EOF
done

#!/bin/bash
# Six real recordings that Debian ships through the renderer, measured as
# cli/README.md and the presets' comments report them: each preset with no
# target, --target -16 and -14 (24-bit WAV); the hottest preset (stream) on
# the three hottest tracks at 44.1, 48 and 96 kHz in 16, 24 and 32-bit float;
# MP3 and Opus outputs decoded; the rise of room tone and of the voices in
# the dialogue. True peaks and loudness as libebur128 (vambrix analyze) and
# ffmpeg's ebur128 filter read them.
#
#   bench/real_material.sh VAMBRIX WORK_FOLDER
#
# With RECORDINGS_ONLY=1 it stops once the recordings are decoded into
# WORK_FOLDER/m/ (acoustic, dense, electronic, orchestral, orchestral-wide:
# 32-bit float WAV at their own rates), for other benchmarks to use.
#
# Needs apt-get (download only: the packages are unpacked into WORK_FOLDER,
# not installed), ffmpeg, sox and python3. A run takes about ten minutes on
# four cores and leaves about 8 GB of WAV files in WORK_FOLDER.
set -euo pipefail
if [ $# -ne 2 ]; then
  echo "usage: $0 VAMBRIX WORK_FOLDER" >&2
  exit 2
fi
vambrix=$(realpath "$1")
mkdir -p "$2"
cd "$2"
mkdir -p deb x m r c lossy
jobs=${JOBS:-4}

# The recordings.
(cd deb && apt-get download funnyboat wesnoth-1.16-music extremetuxracer-data alsa-utils >/dev/null)
for package in deb/*.deb; do dpkg-deb -x "$package" x; done
decode() { ffmpeg -nostdin -loglevel error -y -i "$1" -c:a pcm_f32le "$2"; }
music=x/usr/share/games/wesnoth/1.16/data/core/music
decode $music/elvish-theme.ogg m/acoustic.wav
decode x/usr/share/games/etr/music/spunkyrace-ks.ogg m/dense.wav
decode x/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg m/electronic.wav
decode $music/the_dangerous_symphony.ogg m/orchestral.wav
decode $music/battle.ogg m/orchestral-wide.wav
[ -n "${RECORDINGS_ONLY:-}" ] && exit 0

# The dialogue: alsa-utils' eight recorded words, twice, the second of each
# pair 7 dB lower, 1.5 s pauses, over a -62 dBFS pink room tone (six
# octave-spaced one-pole low-passes of white noise). The spans of the words
# go to speech.json for the rises.
python3 - <<'EOF'
import array, json, math, random, subprocess
clips = 'x/usr/share/sounds/alsa/'
names = ['Front_Left', 'Front_Right', 'Rear_Left', 'Rear_Right', 'Side_Left', 'Side_Right',
         'Front_Center', 'Rear_Center']
rate = 48000
def load(path):
    a = array.array('f')
    a.frombytes(subprocess.run(['sox', path, '-t', 'f32', '-c', '1', '-'], capture_output=True,
                               check=True).stdout)
    return a
out = array.array('f')
spans = []
pause = int(1.5 * rate)
out.extend([0.0] * pause)
for _ in range(2):
    for i, name in enumerate(names):
        gain = 1.0 if i % 2 == 0 else 10 ** (-7 / 20)
        clip = load(clips + name + '.wav')
        start = len(out)
        out.extend([x * gain for x in clip])
        spans.append([start, len(out)])
        out.extend([0.0] * pause)
random.seed(3)
lows = [0.0] * 6
noise = [0.0] * len(out)
for i in range(len(out)):
    white = random.uniform(-1, 1)
    value = 0.0
    for k in range(6):
        a = 1 - 2 ** (-k - 1)
        lows[k] = a * lows[k] + (1 - a) * white * (2 ** (k / 2))
        value += lows[k]
    noise[i] = value + 0.3 * white
scale = 10 ** (-62 / 20) / math.sqrt(sum(x * x for x in noise) / len(noise))
for i in range(len(out)):
    out[i] += noise[i] * scale
open('m/speech.f32', 'wb').write(out.tobytes())
json.dump({'rate': rate, 'spans': spans}, open('m/speech.json', 'w'))
EOF
sox -t f32 -r 48000 -c 1 m/speech.f32 -e floating-point -b 32 m/speech.wav
rm m/speech.f32

# Highest true peak that ffmpeg's ebur128 reads (its per-frame figures).
ffmpeg_peak() {
  ffmpeg -nostdin -nostats -hide_banner -i "$1" \
    -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=- -f null - 2>/dev/null |
    awk -F= '/true_peaks_ch/ { if ($2 > m) m = $2 } END { printf "%.2f dBTP", 20 * log(m) / log(10) }'
}
ffmpeg_loudness() {
  ffmpeg -nostdin -hide_banner -nostats -i "$1" -af ebur128 -f null - 2>&1 |
    awk '/Summary/ { s = 1 } s && /I:/ { printf "%s LUFS", $2 }'
}
# libebur128's figures, as vambrix analyze --json gives them.
figures() {
  "$vambrix" analyze --json "$1" | sed -n 's/.*"integrated_lufs": \([^,]*\), "loudness_range_lu": [^,]*, "true_peak_dbtp": \([^,]*\), "sample_peak_dbfs": \([^}]*\)}.*/\1 LUFS, \2 dBTP, \3 dBFS/p'
}
export vambrix

echo "== presets and targets (libebur128: vambrix analyze; then ffmpeg)"
materials="acoustic dense electronic orchestral orchestral-wide speech"
for preset in default speech stream; do for m in $materials; do for t in none -16 -14; do
  target=""; [ "$t" != none ] && target="--target $t"
  echo "\"$vambrix\" process m/$m.wav r/${preset}_${m}_$t.wav --preset $preset --bits 24 -q $target"
done; done; done | xargs -P "$jobs" -I{} sh -c '{}'
for preset in default speech stream; do for m in $materials; do for t in none -16 -14; do
  f=r/${preset}_${m}_$t.wav
  echo "$preset $m target $t: $(figures "$f") | ffmpeg $(ffmpeg_loudness "$f"), $(ffmpeg_peak "$f")"
done; done; done

echo "== rise of room tone and of the voices in the dialogue, no target"
python3 - r/default_speech_none.wav r/speech_speech_none.wav r/stream_speech_none.wav <<'EOF'
import array, json, math, subprocess, sys
meta = json.load(open('m/speech.json'))
rate, spans = meta['rate'], meta['spans']
def load(path):
    a = array.array('f')
    a.frombytes(subprocess.run(['sox', path, '-t', 'f32', '-c', '1', '-'], capture_output=True,
                               check=True).stdout)
    return a
source = load('m/speech.wav')
after, before = int(0.3 * rate), int(0.1 * rate)
edges = [(0, 0)] + spans + [(len(source), len(source))]
pauses = [(edges[i][1] + (after if i > 0 else 0), edges[i + 1][0] - before)
          for i in range(len(edges) - 1)]
def power(x, ranges):
    return sum(x[i] * x[i] for a, b in ranges for i in range(a, b)) / sum(b - a for a, b in ranges)
speech_in, room_in = power(source, spans), power(source, pauses)
for path in sys.argv[1:]:
    out = load(path)
    print(f'{path}: room tone {10 * math.log10(power(out, pauses) / room_in):+.1f} dB, '
          f'speech {10 * math.log10(power(out, spans) / speech_in):+.1f} dB')
EOF

echo "== the ceiling on stream, 44.1/48/96 kHz, 16/24/32f"
for m in dense orchestral-wide electronic; do
  cp m/$m.wav c/${m}_44100.wav
  for rate in 48000 96000; do
    ffmpeg -nostdin -loglevel error -y -i m/$m.wav -af aresample=resampler=soxr:precision=28 \
      -ar $rate -c:a pcm_f32le c/${m}_$rate.wav
  done
done
for m in dense orchestral-wide electronic; do for rate in 44100 48000 96000; do
  echo "\"$vambrix\" process c/${m}_$rate.wav c/${m}_${rate}_off.wav --preset stream --bits 32f --ceiling off -q"
  for bits in 16 24 32f; do
    echo "\"$vambrix\" process c/${m}_$rate.wav c/${m}_${rate}_$bits.wav --preset stream --bits $bits -q"
  done
done; done | xargs -P "$jobs" -I{} sh -c '{}'
for m in dense orchestral-wide electronic; do for rate in 44100 48000 96000; do for b in off 16 24 32f; do
  f=c/${m}_${rate}_$b.wav
  echo "$m $rate Hz, bits/ceiling $b: $(figures "$f") | ffmpeg $(ffmpeg_peak "$f")"
done; done; done

echo "== lossy outputs of stream, decoded by ffmpeg"
for m in dense orchestral-wide electronic; do for e in mp3 opus; do
  "$vambrix" process m/$m.wav lossy/$m.$e --preset stream 2>&1 | grep 'encoded again' || true
  decode lossy/$m.$e lossy/${m}_$e.wav
  echo "$m $e: $(figures lossy/${m}_$e.wav) | ffmpeg $(ffmpeg_peak lossy/${m}_$e.wav)"
done; done

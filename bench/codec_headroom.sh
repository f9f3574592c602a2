#!/bin/bash
# How far the codecs of a live stream lift true peaks over the ceiling that
# `vambrix stream` holds, measured on what a listener decodes; then the
# stream under each `--for` choice, encoded by the codec it names, decoded.
#
#   bench/codec_headroom.sh VAMBRIX WORK_FOLDER [PRESET]
#
# Five music recordings that Debian ships (as bench/real_material.sh uses
# them), decoded to 16-bit WAV at 44.1 kHz (what Liquidsoap's pipe() hands
# a process), run through `vambrix stream --preset PRESET` (default:
# stream, the hottest), then encoded by libmp3lame through ffmpeg and
# through Liquidsoap's %mp3 at 64, 128 and 192 kbit/s, and by libopus
# through ffmpeg at 64, 96 and 128 kbit/s, and decoded by ffmpeg. True
# peaks as ffmpeg's ebur128 filter reads them (peak=true, the highest
# per-frame figure), loudness by its summary. Needs apt-get (download only:
# the packages are unpacked into WORK_FOLDER), ffmpeg and liquidsoap. A run
# takes about five minutes on four cores.
set -euo pipefail
if [ $# -lt 2 ]; then
  echo "usage: $0 VAMBRIX WORK_FOLDER [PRESET]" >&2
  exit 2
fi
vambrix=$(realpath "$1")
preset=${3:-stream}
mkdir -p "$2"
cd "$2"
mkdir -p deb x m s e
jobs=${JOBS:-4}

if [ ! -f m/orchestral-wide.wav ]; then
  (cd deb && apt-get download funnyboat wesnoth-1.16-music extremetuxracer-data >/dev/null)
  for package in deb/*.deb; do dpkg-deb -x "$package" x; done
  decode16() { ffmpeg -nostdin -loglevel error -y -i "$1" -ar 44100 -c:a pcm_s16le "$2"; }
  music=x/usr/share/games/wesnoth/1.16/data/core/music
  decode16 $music/elvish-theme.ogg m/acoustic.wav
  decode16 x/usr/share/games/etr/music/spunkyrace-ks.ogg m/dense.wav
  decode16 x/usr/share/games/funnyboat/data/JDruid-Trip_on_the_Funny_Boat.ogg m/electronic.wav
  decode16 $music/the_dangerous_symphony.ogg m/orchestral.wav
  decode16 $music/battle.ogg m/orchestral-wide.wav
fi
materials="acoustic dense electronic orchestral orchestral-wide"
codecs="ffmpeg-mp3-64 ffmpeg-mp3-128 ffmpeg-mp3-192 liquidsoap-mp3-64 liquidsoap-mp3-128 liquidsoap-mp3-192 ffmpeg-opus-64 ffmpeg-opus-96 ffmpeg-opus-128"

# Encodes WAV $1 with codec $2 into $3.
encode() {
  local kind=${2%-*} bitrate=${2##*-}
  case $kind in
    ffmpeg-mp3)
      ffmpeg -nostdin -loglevel error -y -i "$1" -c:a libmp3lame -b:a "${bitrate}k" "$3" ;;
    ffmpeg-opus)
      ffmpeg -nostdin -loglevel error -y -i "$1" -c:a libopus -b:a "${bitrate}k" "$3" ;;
    liquidsoap-mp3)
      local script=$3.liq
      cat >"$script" <<EOF
settings.init.allow_root.set(true)
settings.log.stdout.set(false)
settings.log.file.set(false)
s = once(single("$1"))
clock.assign_new(sync="none", [s])
output.file(%mp3(bitrate=$bitrate), "$3", fallible=true, on_stop=shutdown, s)
EOF
      liquidsoap "$script" && rm "$script" ;;
  esac
}
extension() { case $1 in *opus*) echo opus ;; *) echo mp3 ;; esac; }

# Highest true peak that ffmpeg's ebur128 reads, and the integrated loudness.
peak_and_loudness() {
  ffmpeg -nostdin -nostats -hide_banner -i "$1" \
    -af ebur128=peak=true:metadata=1,ametadata=mode=print:file=- -f null - 2>&1 |
    awk -F= '/true_peaks_ch/ { if ($2 + 0 > m + 0) m = $2 + 0 }
             /Summary/ { s = 1 } s && /I:/ { split($0, w, " "); i = w[2] }
             END { printf "%.2f %s\n", 20 * log(m) / log(10), i }'
}
export -f encode extension peak_and_loudness

# $1: the stream's options, $2: a name for them, $3: the codecs to encode with.
run() {
  local options=$1 name=$2 list=$3
  for m in $materials; do
    echo "\"$vambrix\" stream --preset $preset $options <m/$m.wav >s/${m}_$name.wav 2>/dev/null"
  done | xargs -P "$jobs" -I{} sh -c '{}'
  for m in $materials; do for c in $list; do
    echo "encode s/${m}_$name.wav $c e/${m}_${name}_$c.$(extension $c)"
  done; done | xargs -P "$jobs" -I{} bash -c '{}'
  for c in $list; do
    local worst=-99 line=""
    for m in $materials; do
      read -r peak lufs < <(peak_and_loudness e/${m}_${name}_$c.$(extension $c))
      read -r wav_peak wav_lufs < <(peak_and_loudness s/${m}_$name.wav)
      line="$line $m $peak/$lufs (wav $wav_peak/$wav_lufs);"
      worst=$(awk -v a="$worst" -v b="$peak" 'BEGIN { print (b > a) ? b : a }')
    done
    echo "$name $c: highest decoded true peak $worst dBTP;$line"
  done
}

echo "== preset $preset under a -1 dBTP ceiling: decoded true peak dBTP / loudness LUFS"
run "--ceiling -1" ceiling-1 "$codecs"

echo "== preset $preset under each --for, through the codec it names"
for c in $codecs; do
  choice=${c#*-}
  run "--for $choice" "for-$choice" "$c"
done

# The LV2 plug-in holds no true-peak ceiling: its Liquidsoap recipe limits
# the engine's output (from its live start, as --ceiling off gives it)
# with ffmpeg's alimiter before the 128 kbit/s MP3 encoder.
limit=0.63
echo "== preset $preset, the engine alone through ffmpeg's alimiter at $limit, MP3 at 128 kbit/s"
for m in $materials; do
  echo "\"$vambrix\" stream --preset $preset --ceiling off <m/$m.wav 2>/dev/null | ffmpeg -nostdin -loglevel error -y -f wav -i - -af alimiter=limit=$limit:level=false -c:a pcm_s16le s/${m}_alimiter.wav"
done | xargs -P "$jobs" -I{} sh -c '{}'
for m in $materials; do for c in ffmpeg-mp3-128 liquidsoap-mp3-128; do
  echo "encode s/${m}_alimiter.wav $c e/${m}_alimiter_$c.mp3"
done; done | xargs -P "$jobs" -I{} bash -c '{}'
for c in ffmpeg-mp3-128 liquidsoap-mp3-128; do
  line=""
  for m in $materials; do
    read -r peak lufs < <(peak_and_loudness e/${m}_alimiter_$c.mp3)
    line="$line $m $peak/$lufs;"
  done
  echo "alimiter $limit $c:$line"
done

#!/bin/bash
# A WAV stream of more than 4 GiB of data whose header leaves the length
# open, as ffmpeg writes it to a pipe, through `vambrix process -` into a
# FLAC file: the output must hold every frame the pipe brought. The signal
# is near silence, so that the FLAC file stays a few megabytes.
#
#   bench/open_length_pipe.sh VAMBRIX [WORK_FOLDER]
#
# Needs ffmpeg and sox. 12,200 s of 32-bit float stereo at 44.1 kHz are
# 4.3 GB of data (4 GiB are 12,173 s); a run takes about three minutes.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 VAMBRIX [WORK_FOLDER]" >&2
  exit 2
fi
vambrix=$(realpath "$1")
work=${2:-$(mktemp -d)}
mkdir -p "$work"
seconds=12200
frames=$((seconds * 44100))
out="$work/open-length.flac"
start=$(date +%s.%N)
ffmpeg -nostdin -loglevel error -f lavfi -i "sine=f=440:sample_rate=44100:duration=$seconds" \
  -af volume=-90dB -ac 2 -c:a pcm_f32le -f wav - | "$vambrix" process - "$out" -q
end=$(date +%s.%N)
got=$(soxi -s "$out")
echo "open-length WAV pipe: $frames frames in ($((frames * 8)) bytes of data), $got frames out," \
  "$(du -h "$out" | cut -f1) of FLAC, $(echo "$end - $start" | bc) s"
rm -f "$out"
if [ "$got" -ne "$frames" ]; then
  echo "FAILED: $((frames - got)) frames lost" >&2
  exit 1
fi

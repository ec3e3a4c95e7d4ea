#!/usr/bin/env bash
# Audio codec figure: the same 60 s stereo music-like input (chords of sine
# tones that change every two seconds, a plucked-string tremolo and a little
# pink noise, 48 kHz) converted to Opus at 64 and 96 kbit/s and to Vorbis at
# the same file sizes (the Vorbis quality found by bisection until the file is
# within 2 % of the Opus one). Prints a table: codec, setting, file size,
# bit rate of the file (bytes over the duration) and the signal-to-distortion ratio of the
# decoded sound against the input (ffmpeg's asdr, both channels averaged): a
# bit-rate sanity check, not a listening test. Prints figures only; never fails
# on them.
#
# usage: scripts/bench-audio.sh [build-dir]
set -euo pipefail

build=${1:-build}
program="$build/brindlecaster"
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
work="$build/bench-work/audio"
mkdir -p "$work"
seconds=60
input="$work/music-like-${seconds}s.wav"

# Three-note chords on a two-second beat, a tremolo pluck, and noise at -40 dB.
chords="0.15*sin(2*PI*(220+55*floor(mod(t/2,4)))*t)+0.12*sin(2*PI*(277+37*floor(mod(t/2,3)))*t)"
chords="$chords+0.10*sin(2*PI*(330+44*floor(mod(t/2,5)))*t)"
pluck="0.2*sin(2*PI*880*t)*exp(-6*mod(t,0.25))"
if [ ! -f "$input" ]; then
  ffmpeg -nostdin -v error -y \
    -f lavfi -i "aevalsrc='$chords+$pluck|$chords+0.8*$pluck':s=48000:d=$seconds" \
    -f lavfi -i "anoisesrc=color=pink:amplitude=0.01:sample_rate=48000:duration=$seconds" \
    -filter_complex "[1:a]pan=stereo|c0=c0|c1=c0[n];[0:a][n]amix=inputs=2:normalize=0" \
    -c:a pcm_s16le "$input"
fi

convert() {  # output options... -> converts the input's sound alone
  local out=$1
  shift
  "$program" --quiet --novideo --serial 1 "$@" "$input" -o "$out" >/dev/null 2>&1
}

size_of() { stat -c %s "$1"; }

# The mean signal-to-distortion ratio (dB) of the decoded file's channels.
sdr_of() {
  ffmpeg -nostdin -v info -i "$input" -i "$1" -filter_complex "[1:a]aresample=48000[d];[0:a][d]asdr" \
    -f null - 2>&1 | awk '/SDR ch/ { sum += $(NF - 1); n++ } END { if (n) printf "%.1f", sum / n; else print "?" }'
}

row() {  # codec setting file
  local bytes kbps
  bytes=$(size_of "$3")
  kbps=$(awk -v b="$bytes" -v s="$seconds" 'BEGIN { printf "%.1f", b * 8 / s / 1000 }')
  printf "%-7s %-14s %10d %10s %10s\n" "$1" "$2" "$bytes" "$kbps" "$(sdr_of "$3")"
}

# The Vorbis quality (-a) whose file comes within 2 % of `target` bytes.
vorbis_quality_for() {  # target-bytes out
  local low=-1 high=10 quality size i
  for i in $(seq 1 12); do
    quality=$(awk -v l="$low" -v h="$high" 'BEGIN { printf "%.3f", (l + h) / 2 }')
    convert "$2" -a "$quality"
    size=$(size_of "$2")
    awk -v s="$size" -v t="$1" 'BEGIN { exit !(s > t * 0.98 && s < t * 1.02) }' && break
    if [ "$size" -gt "$1" ]; then high=$quality; else low=$quality; fi
  done
  echo "$quality"
}

echo "Audio codecs: ${seconds} s of 48 kHz stereo music-like sound"
printf "%-7s %-14s %10s %10s %10s\n" codec setting bytes "file kb/s" "SDR dB"
for kbps in 64 96; do
  opus="$work/opus-$kbps.ogg"
  convert "$opus" --audio-codec opus -A "$kbps"
  row opus "-A $kbps" "$opus"
  vorbis="$work/vorbis-like-opus-$kbps.ogg"
  quality=$(vorbis_quality_for "$(size_of "$opus")" "$vorbis")
  row vorbis "-a $quality" "$vorbis"
done

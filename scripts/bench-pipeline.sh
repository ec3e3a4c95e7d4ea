#!/usr/bin/env bash
# Pipeline benchmark: converts the same generated 720p H.264 + AAC input with
# brindlecaster and with ffmpeg's own Theora/Vorbis encoders at the same
# settings, and prints the wall-time ratio and the peak memory of both; then our
# peak memory for a 10 s and a 60 s input, in one pass and with --two-pass.
# Prints figures only; it never fails on a goal.
#
# usage: scripts/bench-pipeline.sh [build-dir]   (BENCH_RUNS=n repeats, best time kept)
set -euo pipefail

build=${1:-build}
program="$build/brindlecaster"
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
runs=${BENCH_RUNS:-3}
work="$build/bench-work/pipeline"
mkdir -p "$work"

make_input() {  # seconds -> path
  local path="$work/input-720p-$1s.mp4"
  if [ ! -f "$path" ]; then
    ffmpeg -nostdin -v error -y \
      -f lavfi -i "testsrc2=size=1280x720:rate=25" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" \
      -t "$1" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k \
      -shortest "$path.tmp.mp4"
    mv "$path.tmp.mp4" "$path"
  fi
  echo "$path"
}

# Runs a command, prints "<wall seconds> <peak KiB>".
measure() {
  /usr/bin/time -o "$work/time.txt" -f "%e %M" "$@" >/dev/null 2>&1
  tail -1 "$work/time.txt"
}

best_of() {  # runs a command $runs times, prints the best wall time and the largest peak
  local best="" peak=0 t m
  for _ in $(seq "$runs"); do
    read -r t m < <(measure "$@")
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best $peak"
}

input20=$(make_input 20)
echo "input: $input20 (1280x720, 25 fps, 20 s, H.264 + AAC)"

read -r our_time our_peak < <(best_of "$program" "$input20" -o "$work/ours.ogv")
read -r ref_time ref_peak < <(best_of ffmpeg -nostdin -v error -y -i "$input20" \
  -c:v libtheora -q:v 6 -g 64 -c:a libvorbis -q:a 1 "$work/ffmpeg.ogv")

printf "brindlecaster: %6.2f s  peak %7d KiB\n" "$our_time" "$our_peak"
printf "ffmpeg:        %6.2f s  peak %7d KiB\n" "$ref_time" "$ref_peak"
awk -v a="$our_time" -v b="$ref_time" 'BEGIN { printf "wall-time ratio (ours / ffmpeg): %.3f (goal <= 1.03)\n", a / b }'

input10=$(make_input 10)
input60=$(make_input 60)
for mode in "one pass" "two-pass"; do
  extra=()
  [ "$mode" = "two-pass" ] && extra=(--two-pass -V 1500)
  read -r _ peak10 < <(measure "$program" "${extra[@]}" "$input10" -o "$work/mem10.ogv")
  read -r _ peak60 < <(measure "$program" "${extra[@]}" "$input60" -o "$work/mem60.ogv")
  awk -v m="$mode" -v a="$peak10" -v b="$peak60" 'BEGIN {
    printf "peak memory, %s: 10 s %d KiB, 60 s %d KiB, growth %+.1f%% (goal within 10%%)\n",
           m, a, b, (b - a) * 100.0 / a }'
done

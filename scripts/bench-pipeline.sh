#!/usr/bin/env bash
# Pipeline benchmark: converts generated H.264 + AAC inputs (20 s 720p and
# 10 s 1080p) with brindlecaster and with ffmpeg's own Theora/Vorbis encoders
# at the same settings, and prints one table: wall time, ratio to ffmpeg, peak
# memory, output size, frame count and PSNR-Y against the source. When the
# program has --threads, every thread count is a row of its own. Then our peak
# memory for a short and a six times longer input, in one pass (with one and
# with four segment encoders) and with --two-pass. Prints figures only; it never fails on a goal.
#
# usage: scripts/bench-pipeline.sh [build-dir]
#   BENCH_RUNS=n   repeats each conversion, best time kept (default 1)
#   BENCH_QUICK=1  3 s inputs, for a quick check of the script itself
set -euo pipefail

build=${1:-build}
program="$build/brindlecaster"
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
runs=${BENCH_RUNS:-1}
work="$build/bench-work/pipeline"
mkdir -p "$work"

# The program's defaults, spelled for ffmpeg. libavcodec hands libtheora
# int(q * 6.3) with q kept in integer lambda units, so -q:v 6 becomes 37 and
# 6.04 the default 38; -q:a 1 is Vorbis quality 0.1, the program's default 1.
ffmpeg_settings=(-c:v libtheora -q:v 6.04 -g 64 -c:a libvorbis -q:a 1)
thread_counts=(1 2 4 8)

if [ "${BENCH_QUICK:-0}" = 1 ]; then
  inputs=("1280x720 3" "1920x1080 3")
  memory_seconds=(3 18)
else
  inputs=("1280x720 20" "1920x1080 10")
  memory_seconds=(10 60)
fi
# The memory-growth runs only need length, not size: a small picture keeps
# the 60 s two-pass run within the time budget of the whole benchmark.
memory_size=640x360

make_input() {  # size seconds -> path
  local path="$work/input-$1-$2s.mp4"
  if [ ! -f "$path" ]; then
    ffmpeg -nostdin -v error -y \
      -f lavfi -i "testsrc2=size=$1:rate=25" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" \
      -t "$2" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k \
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

count_frames() {  # file -> decoded video frames
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# PSNR-Y of a file against its source, both put on the same time base and
# started at zero so that frames pair by time, not by their containers'
# start offsets. Prints "<average y> <frames compared>".
psnr_y() {  # output source
  local stats="$work/psnr.txt"
  ffmpeg -nostdin -v error -i "$1" -i "$2" -lavfi \
    "[0:v]settb=AVTB,setpts=PTS-STARTPTS[out];[1:v]settb=AVTB,setpts=PTS-STARTPTS[src];[out][src]psnr=stats_file=$stats" \
    -f null -
  awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^mse_y:/) { sub("mse_y:", "", $i); sum += $i } n++ }
       END { mse = sum / n; if (mse == 0) printf "inf %d\n", n; else printf "%.2f %d\n", 10 * log(255 * 255 / mse) / log(10), n }' "$stats"
}

has_threads_option() {
  # Read whole: grep -q would close the pipe early, and pipefail call that a failure.
  local help
  help=$("$program" --help 2>&1 || true)
  [[ $help == *--threads* ]]
}

print_header() {
  printf "%-10s %-13s %7s %7s %8s %9s %7s %7s\n" \
    input variant "wall s" ratio "peak MB" "output KB" frames "PSNR-Y"
}

# Prints one row; the ratio is this row's wall time over ffmpeg's.
print_row() {  # input variant wall peak_kib file ffmpeg_wall source source_frames
  local frames psnr compared
  frames=$(count_frames "$5")
  read -r psnr compared < <(psnr_y "$5" "$7")
  awk -v input="$1" -v var="$2" -v t="$3" -v m="$4" -v ref="$6" -v kb="$(stat -c %s "$5")" \
      -v f="$frames" -v p="$psnr" 'BEGIN {
    printf "%-10s %-13s %7.2f %7.3f %8.1f %9d %7d %7s\n", input, var, t, t / ref, m / 1024, kb / 1024, f, p }'
  [ "$compared" = "$8" ] || echo "  note: PSNR compared $compared frames, the source has $8"
}

# Program variants as "label|options": one per thread count when the program
# has --threads, else its defaults alone.
program_variants() {
  if has_threads_option; then
    for n in "${thread_counts[@]}"; do echo "--threads $n|--threads $n"; done
    echo "default|"
  else
    echo "brindlecaster|"
  fi
}

bench_input() {  # size seconds
  local source source_frames name ref_time ref_peak time peak label options out
  source=$(make_input "$1" "$2")
  source_frames=$(count_frames "$source")
  name="${1#*x}p"
  read -r ref_time ref_peak < <(best_of ffmpeg -nostdin -v error -y -i "$source" \
    "${ffmpeg_settings[@]}" "$work/ffmpeg-$name.ogv")
  print_row "$name" ffmpeg "$ref_time" "$ref_peak" "$work/ffmpeg-$name.ogv" "$ref_time" "$source" "$source_frames"
  while IFS='|' read -r label options; do
    out="$work/ours-$name-${label//[^a-z0-9]/}.ogv"
    # shellcheck disable=SC2086  # options are words on purpose
    read -r time peak < <(best_of "$program" $options "$source" -o "$out")
    print_row "$name" "$label" "$time" "$peak" "$out" "$ref_time" "$source" "$source_frames"
  done < <(program_variants)
}

echo "settings: program defaults; ffmpeg ${ffmpeg_settings[*]}"
for input in "${inputs[@]}"; do
  read -r size seconds <<<"$input"
  echo "input ${size#*x}p: $(make_input "$size" "$seconds") ($size, 25 fps, $seconds s, H.264 + AAC)"
done
if ! has_threads_option; then
  echo "--threads: not in this program yet; its default (one encoder) is measured"
fi
[ "$runs" -gt 1 ] && echo "best wall time of $runs runs each"
print_header
for input in "${inputs[@]}"; do
  read -r size seconds <<<"$input"
  bench_input "$size" "$seconds"
done

short=$(make_input "$memory_size" "${memory_seconds[0]}")
long=$(make_input "$memory_size" "${memory_seconds[1]}")
# A fixed number of segment encoders: both lengths have segments for four, and
# a default of one per core would use more of them on the longer input only.
memory_modes=("one pass" "two-pass")
has_threads_option && memory_modes=("one pass, --threads 1" "one pass, --threads 4" "two-pass")
for mode in "${memory_modes[@]}"; do
  extra=()
  case "$mode" in
    two-pass) extra=(--two-pass -V 1500) ;;
    *--threads*) extra=(--threads "${mode##* }") ;;
  esac
  read -r _ peak_short < <(measure "$program" "${extra[@]}" "$short" -o "$work/mem-short.ogv")
  read -r _ peak_long < <(measure "$program" "${extra[@]}" "$long" -o "$work/mem-long.ogv")
  awk -v m="$mode" -v size="$memory_size" -v s="${memory_seconds[0]}" -v l="${memory_seconds[1]}" \
      -v a="$peak_short" -v b="$peak_long" 'BEGIN {
    printf "peak memory, %s, %s: %d s %d KiB, %d s %d KiB, growth %+.1f%% (goal within 10%%)\n",
           m, size, s, a, l, b, (b - a) * 100.0 / a }'
done

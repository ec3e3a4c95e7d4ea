#!/usr/bin/env bash
# Pipeline benchmark: converts generated H.264 + AAC inputs with brindlecaster
# and with ffmpeg's own Theora/Vorbis encoders at the same settings, and prints
# one table: wall time, its ratio to ffmpeg's and to --threads 1, CPU time
# (user + system) and its ratio to --threads 1, peak memory, output size (the
# file and its video alone), frame count and PSNR-Y against the source.
#
# Inputs (libx264 at its default keyframe distance of 250, as people's files are):
#   clean-720p-20s, clean-1080p-10s    testsrc2, also with --threads 2, 4 and 8 on all cores
#   noisy-720p-20s, noisy-1080p-10s, noisy-1080p-60s, noisy-360p-60s, noisy-4k-5s
#                                      testsrc2 with noise=alls=8:allf=t: content
#                                      that does not compress away
# Each runs on all cores ("all"), pinned to 2 (`taskset -c 0,1`: "2"), and
# pinned to 2 with a second copy of the same conversion beside it ("2+copy":
# the program only, the median wall time of 3 runs, its own CPU and memory).
# Then our peak memory for a 3-minute and a 10-minute noisy 640x360 input, in
# one pass (--threads 1, --threads 4, the default) and with --two-pass, and a
# list of the goals with the figures measured for them. Prints figures only; it
# never fails on a goal.
#
# The full run takes about 2 hours (estimated from its parts on a busy 15-core
# machine; most of it the 60 s 1080p and 4K inputs on 2 cores beside a second
# copy); BENCH_QUICK=1 takes about 15 minutes, BENCH_QUICK=1 BENCH_CORES=all
# BENCH_MEMORY=0 about 5.
#
# usage: scripts/bench-pipeline.sh [build-dir]
#   BENCH_QUICK=1       inputs of 2-6 s and 10 s / 30 s memory inputs,
#                       for a quick check of the script itself
#   BENCH_SET="a b"     these inputs only (names above; "none" for no table)
#   BENCH_CORES="all 2 2+copy"  these core settings only
#   BENCH_MEMORY=0      no memory-growth runs
#   BENCH_RUNS=n        repeats each conversion, best time kept (default 1)
#   BENCH_COPY_RUNS=n   runs of the "2+copy" setting, median kept (default 3)
set -euo pipefail

build=${1:-build}
program="$build/brindlecaster"
[ -x "$program" ] || { echo "no program at $program (build it first)"; exit 1; }
runs=${BENCH_RUNS:-1}
copy_runs=${BENCH_COPY_RUNS:-3}
work="$build/bench-work/pipeline"
mkdir -p "$work"

# The program's defaults, spelled for ffmpeg. libavcodec hands libtheora
# int(q * 6.3) with q kept in integer lambda units, so -q:v 6 becomes 37 and
# 6.04 the default 38; -q:a 1 is Vorbis quality 0.1, the program's default 1.
ffmpeg_settings=(-c:v libtheora -q:v 6.04 -g 64 -c:a libvorbis -q:a 1)
extra_thread_counts=(2 4 8)
noise="noise=alls=8:allf=t"
# shellcheck disable=SC2054  # "0,1" is one argument: the list of cores
pinned=(taskset -c 0,1)

# name|size|seconds|content|quick seconds
all_inputs="clean-720p-20s|1280x720|20|clean|3
clean-1080p-10s|1920x1080|10|clean|3
noisy-720p-20s|1280x720|20|noisy|3
noisy-1080p-10s|1920x1080|10|noisy|3
noisy-1080p-60s|1920x1080|60|noisy|6
noisy-360p-60s|640x360|60|noisy|6
noisy-4k-5s|3840x2160|5|noisy|2"
quick=${BENCH_QUICK:-0}
memory_size=640x360
if [ "$quick" = 1 ]; then memory_seconds=(10 30); else memory_seconds=(180 600); fi

selected_inputs() {
  local wanted=" ${BENCH_SET:-} "
  while IFS='|' read -r name size seconds content quick_seconds; do
    [ -z "${BENCH_SET:-}" ] || [[ $wanted == *" $name "* ]] || continue
    [ "$quick" = 1 ] && seconds=$quick_seconds
    echo "$name|$size|$seconds|$content"
  done <<<"$all_inputs"
}
read -r -a core_settings <<<"${BENCH_CORES:-all 2 2+copy}"

make_input() {  # size seconds content -> path
  local path="$work/input-$3-$1-$2s.mp4" graph="testsrc2=size=$1:rate=25"
  [ "$3" = noisy ] && graph="$graph,$noise"
  if [ ! -f "$path" ]; then
    ffmpeg -nostdin -v error -y \
      -f lavfi -i "$graph" \
      -f lavfi -i "sine=frequency=440:sample_rate=48000,aformat=channel_layouts=stereo" \
      -t "$2" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -b:a 128k \
      -shortest "$path.tmp.mp4"
    mv "$path.tmp.mp4" "$path"
  fi
  echo "$path"
}

# Runs a command, prints "<wall s> <cpu s> <peak KiB>", or "fail" when it fails.
measure() {
  if /usr/bin/time -o "$work/time.txt" -f "%e %U %S %M" "$@" >/dev/null 2>"$work/stderr.txt"; then
    tail -1 "$work/time.txt" | awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }'
  else
    echo fail
  fi
}

best_of() {  # runs a command $runs times: the best wall time (with its CPU) and the largest peak
  local best="" cpu="" peak=0 t c m
  for _ in $(seq "$runs"); do
    read -r t c m < <(measure "$@")
    [ "$t" = fail ] && { echo fail; return; }
    if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t cpu=$c; fi
    [ "$m" -gt "$peak" ] && peak=$m
  done
  echo "$best $cpu $peak"
}

# The command of a variant writing to `out`, into the array `cmd`.
variant_command() {  # variant source out
  case "$1" in
    ffmpeg) cmd=(ffmpeg -nostdin -v error -y -i "$2" "${ffmpeg_settings[@]}" "$3") ;;
    default) cmd=("$program" "$2" -o "$3") ;;
    --threads*) cmd=("$program" --threads "${1#--threads }" "$2" -o "$3") ;;
  esac
}

# The median run of `copy_runs`, each with a second copy of the same
# conversion started beside it on the same two cores.
with_a_copy() {  # variant source out
  local results=() copy_pid line
  for _ in $(seq "$copy_runs"); do
    variant_command "$1" "$2" "$3.copy.ogv"
    "${pinned[@]}" "${cmd[@]}" >/dev/null 2>&1 &
    copy_pid=$!
    variant_command "$1" "$2" "$3"
    line=$(measure "${pinned[@]}" "${cmd[@]}")
    wait "$copy_pid" || true
    [ "$line" = fail ] && { echo fail; return; }
    results+=("$line")
  done
  rm -f "$3.copy.ogv"
  printf "%s\n" "${results[@]}" | sort -n -k1,1 | sed -n "$(((copy_runs + 1) / 2))p"
}

count_frames() {  # file -> decoded video frames
  ffprobe -v error -count_frames -select_streams v:0 \
    -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

video_bytes() {  # file -> sum of its video packets
  ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
    awk '{ s += $1 } END { print s + 0 }'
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

# What an output is, measured once per input and variant: the output does not
# depend on the cores it was made on (only its serial numbers do, not its size).
# Sets `quality` to "<video bytes> <frames> <psnr> <frames compared>" (in this
# shell, not a subshell, so that the figures are kept).
declare -A quality_of
output_quality() {  # output source key
  local key
  key="$3 $(stat -c %s "$1")"
  if [ -z "${quality_of[$key]:-}" ]; then
    quality_of[$key]="$(video_bytes "$1") $(count_frames "$1") $(psnr_y "$1" "$2")"
  fi
  quality=${quality_of[$key]}
}

rows="$work/rows.txt"
: >"$rows"
print_header() {
  printf "%-16s %-6s %-11s %7s %7s %6s %8s %6s %8s %9s %9s %6s %7s\n" \
    input cores variant "wall s" /ffmpeg /t1 "CPU s" /t1 "peak MB" "file KB" "video KB" frames PSNR-Y
}

# Records and prints one row. The ratios are to ffmpeg's and to --threads 1's
# row of the same input and cores, when those were measured.
print_row() {  # input cores variant "wall cpu peak" out source source_frames
  local input=$1 cores=$2 variant=$3 wall cpu peak bytes frames psnr compared
  read -r wall cpu peak <<<"$4"
  if [ "$wall" = fail ]; then
    printf "%-16s %-6s %-11s failed: %s\n" "$input" "$cores" "$variant" "$(tail -1 "$work/stderr.txt")"
    return
  fi
  output_quality "$5" "$6" "$input $variant"
  read -r bytes frames psnr compared <<<"$quality"
  echo "$input $cores $variant $wall $cpu $peak $(stat -c %s "$5") $bytes $frames $psnr" |
    sed 's/--threads /threads-/' >>"$rows"
  awk -v input="$input" -v cores="$cores" -v var="$variant" -v t="$wall" -v c="$cpu" -v m="$peak" \
      -v kb="$(stat -c %s "$5")" -v vb="$bytes" -v f="$frames" -v p="$psnr" '
    $1 == input && $2 == cores && $3 == "ffmpeg" { ft = $4 }
    $1 == input && $2 == cores && $3 == "threads-1" { tt = $4; tc = $5 }
    END {
      printf "%-16s %-6s %-11s %7.2f %7s %6s %8.2f %6s %8.1f %9d %9d %6d %7s\n", input, cores, var, t,
             ft ? sprintf("%.3f", t / ft) : "-", tt ? sprintf("%.3f", t / tt) : "-", c,
             tc ? sprintf("%.3f", c / tc) : "-", m / 1024, kb / 1024, vb / 1024, f, p }' "$rows"
  [ "$compared" = "$7" ] || echo "  note: PSNR compared $compared frames, the source has $7"
}

variants_of() {  # input cores -> the variants in order (ffmpeg and --threads 1 first, for the ratios)
  echo ffmpeg
  echo "--threads 1"
  if [[ $1 == clean-* && $2 == all ]]; then
    for n in "${extra_thread_counts[@]}"; do echo "--threads $n"; done
  fi
  echo default
}

bench_input() {  # name size seconds content
  local source source_frames cores variant out figures
  source=$(make_input "$2" "$3" "$4")
  source_frames=$(count_frames "$source")
  for cores in "${core_settings[@]}"; do
    while read -r variant; do
      out="$work/out-$1-${variant//[^a-z0-9]/}.ogv"
      variant_command "$variant" "$source" "$out"
      case "$cores" in
        all) figures=$(best_of "${cmd[@]}") ;;
        2) figures=$(best_of "${pinned[@]}" "${cmd[@]}") ;;
        2+copy)
          # The program only: the goal is against its own --threads 1.
          [ "$variant" = ffmpeg ] && continue
          figures=$(with_a_copy "$variant" "$source" "$out") ;;
        *) echo "unknown core setting $cores"; return ;;
      esac
      print_row "$1" "$cores" "$variant" "$figures" "$out" "$source" "$source_frames"
    done < <(variants_of "$1" "$cores")
  done
}

memory_growth() {
  local short long mode extra peak_short peak_long
  short=$(make_input "$memory_size" "${memory_seconds[0]}" noisy)
  long=$(make_input "$memory_size" "${memory_seconds[1]}" noisy)
  # A fixed number of segment encoders beside the default: both lengths have
  # segments for four, and one per core may use more of them on the longer input only.
  for mode in "one pass, --threads 1" "one pass, --threads 4" "one pass, default" "two-pass"; do
    case "$mode" in
      two-pass) extra=(--two-pass -V 1500) ;;
      *default) extra=() ;;
      *) extra=(--threads "${mode##* }") ;;
    esac
    read -r _ _ peak_short < <(measure "$program" "${extra[@]}" "$short" -o "$work/mem-short.ogv")
    read -r _ _ peak_long < <(measure "$program" "${extra[@]}" "$long" -o "$work/mem-long.ogv")
    if [ -z "$peak_short" ] || [ -z "$peak_long" ]; then
      echo "peak memory, $mode: a run failed: $(tail -1 "$work/stderr.txt")"
      continue
    fi
    echo "memory $mode $peak_short $peak_long" >>"$rows"
    awk -v m="$mode" -v size="$memory_size" -v s="${memory_seconds[0]}" -v l="${memory_seconds[1]}" \
        -v a="$peak_short" -v b="$peak_long" 'BEGIN {
      printf "peak memory, %s, noisy %s: %d s %d KiB, %d s %d KiB, growth %+.1f%% (goal within 10%%)\n",
             m, size, s, a, l, b, (b - a) * 100.0 / a }'
  done
}

# The goals of the parallel encoder, each with the figures measured for it
# (inputs or settings left out of this run are left out here).
print_goals() {
  echo
  echo "goals (figure measured, goal):"
  awk '
    $1 == "memory" { growth[$0] = ($NF - $(NF - 1)) * 100 / $(NF - 1); next }
    { wall[$1, $2, $3] = $4; cpu[$1, $2, $3] = $5; peak[$1, $2, $3] = $6
      video[$1, $2, $3] = $8; psnr[$1, $2, $3] = $10; inputs[$1] = 1 }
    function have(i, c, v) { return (i, c, v) in wall }
    # One goal, when both figures of its ratio were measured.
    function ratio_goal(text, i, c1, v1, c2, v2, a, b, goal) {
      if (have(i, c1, v1) && have(i, c2, v2) && b > 0)
        printf "  %-62s %8.3f  (goal %s)\n", i ": " text, a / b, goal
    }
    END {
      for (i in inputs) {
        if (i ~ /^noisy-(720p-20s|1080p-60s)$/) {
          ratio_goal("CPU default / --threads 1, all cores", i, "all", "default", "all", "threads-1",
                     cpu[i, "all", "default"], cpu[i, "all", "threads-1"], "<= 1.10")
          ratio_goal("wall default / ffmpeg, 2 cores", i, "2", "default", "2", "ffmpeg",
                     wall[i, "2", "default"], wall[i, "2", "ffmpeg"], "<= 0.60")
        }
        for (c = 0; c < 2; c++) {
          cores = c ? "2+copy" : "2"
          ratio_goal("wall default / --threads 1, " cores " cores", i, cores, "default", cores, "threads-1",
                     wall[i, cores, "default"], wall[i, cores, "threads-1"], "<= 1")
        }
        goal = i == "noisy-720p-20s" ? "0.13" : i == "noisy-1080p-60s" ? "0.12" : i == "noisy-1080p-10s" ? "0.30" : ""
        if (goal != "")
          ratio_goal("wall default / ffmpeg, all cores", i, "all", "default", "all", "ffmpeg",
                     wall[i, "all", "default"], wall[i, "all", "ffmpeg"], "<= " goal)
        if (i == "noisy-4k-5s" && have(i, "all", "default"))
          printf "  %-62s %8.0f  (goal <= 1024)\n", i ": peak memory of the default, all cores, MiB", peak[i, "all", "default"] / 1024
        if (i == "noisy-1080p-60s")
          ratio_goal("peak memory default / --threads 1, all cores", i, "all", "default", "all", "threads-1",
                     peak[i, "all", "default"], peak[i, "all", "threads-1"], "<= 3")
        if (i ~ /360p|1080p/ && have(i, "all", "default") && have(i, "all", "ffmpeg")) {
          ratio_goal("video size default / ffmpeg", i, "all", "default", "all", "ffmpeg",
                     video[i, "all", "default"], video[i, "all", "ffmpeg"], "<= 1")
          printf "  %-62s %+8.2f  (goal >= -0.02)\n", i ": PSNR-Y default - ffmpeg, dB",
                 psnr[i, "all", "default"] - psnr[i, "all", "ffmpeg"]
        }
      }
      # Sorted by input, after them the memory growth.
      for (m in growth)
        if (m ~ /default/)
          printf "~ %-62s %+7.1f%%  (goal within 10%%)\n", "noisy 640x360, " lengths ": peak memory growth, default", growth[m]
    }
  ' lengths="${memory_seconds[0]} s to ${memory_seconds[1]} s" "$rows" | LC_ALL=C sort | sed 's/^~/ /'
}

echo "settings: program defaults; ffmpeg ${ffmpeg_settings[*]}"
echo "cores: all = $(nproc) here, 2 = ${pinned[*]}, 2+copy = the same with a second copy of the conversion beside it (median of $copy_runs)"
[ "$runs" -gt 1 ] && echo "best wall time of $runs runs each"
inputs=$(selected_inputs)
if [ -n "$inputs" ] && [ "${BENCH_SET:-}" != none ]; then
  while IFS='|' read -r name size seconds content; do
    echo "input $name: $(make_input "$size" "$seconds" "$content") ($size, 25 fps, $seconds s, H.264 + AAC)"
  done <<<"$inputs"
  print_header
  while IFS='|' read -r name size seconds content; do
    bench_input "$name" "$size" "$seconds" "$content"
  done <<<"$inputs"
fi
[ "${BENCH_MEMORY:-1}" = 0 ] || memory_growth
print_goals

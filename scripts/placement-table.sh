#!/usr/bin/env bash
# Placement table: where in the padded frame the picture compresses best.
#
# Each input is made as people's files are (H.264 by libx264 at its defaults),
# then its decoded pictures are encoded once per legal placement of the picture
# in the frame by bench/tools/placement_encode, which uses the program's own
# frame size rule and encoder set-up at the program's defaults (-v 6, -K 64).
# Every output is decoded by ffmpeg, which crops the padding away; its picture
# size is checked and its PSNR-Y taken against the decoded source. ffmpeg's
# own Theora encoder at matched settings is measured beside them, and the
# program itself (--threads 1): its column names the placement whose pictures
# it decoded to, byte for byte.
#
# Prints one Markdown table per size (the one in docs/PLACEMENT.md): video
# payload in KB and PSNR-Y for the first placement, the others relative to it.
# Vertical offsets are measured where the height needs padding; where only the
# width does, horizontal ones (for information: the picture stays at the left
# edge, see src/convert/geometry.cpp).
#
# usage: scripts/placement-table.sh [build-dir]
#   PLACEMENT_SIZES="WxH ..."  sizes (default: 640x360 854x480 1920x1080 720x576 320x180)
#   PLACEMENT_INPUTS="name ..." a subset of the inputs below
#   PLACEMENT_SECONDS=n        length of each input (default 4: two keyframe intervals)
#   PLACEMENT_JOBS=n           encodes at a time (default 4)
#   PLACEMENT_SOURCE=ffv1      lossless inputs (FFV1) in place of H.264: content
#                              without the block grid of a decoded H.264 picture
# The full table takes about 8 minutes with 4 jobs (a busy 15-core machine).
set -euo pipefail

build=${1:-build}
tool="$build/bench/tools/placement_encode"
program="$build/brindlecaster"
for f in "$tool" "$program"; do
  [ -x "$f" ] || { echo "no $f (build first: make build)"; exit 1; }
done
read -r -a sizes <<<"${PLACEMENT_SIZES:-640x360 854x480 1920x1080 720x576 320x180}"
seconds=${PLACEMENT_SECONDS:-4}
jobs=${PLACEMENT_JOBS:-4}
source_kind=${PLACEMENT_SOURCE:-h264}
case "$source_kind" in
  h264) source_codec=(-c:v libx264 -pix_fmt yuv420p) source_label="H.264 (libx264 defaults)" ;;
  ffv1) source_codec=(-c:v ffv1 -pix_fmt yuv420p) source_label="lossless (FFV1)" ;;
  *) echo "PLACEMENT_SOURCE is h264 or ffv1"; exit 1 ;;
esac
work="$build/bench-work/placement"
mkdir -p "$work"

# The program's defaults: -v 6 is libtheora quality 38, one keyframe in 64.
quality=38
keyint=64
ffmpeg_settings=(-c:v libtheora -q:v 6.04 -g 64)

# Detailed stills for the camera-like motion (a slow zoom and a scroll).
detail="mandelbrot=size=@2x:rate=25:start_x=-0.743643887037151:start_y=0.13182590420533:start_scale=0.002:maxiter=3000,trim=end_frame=1,noise=alls=6,loop=loop=-1:size=1"
detail_same="${detail/@2x/@}"
noise="noise=alls=8:allf=t"
# name|lavfi graph, @ standing for the size (and @2x for twice the size).
input_table="testsrc2|testsrc2=size=@:rate=25
testsrc2-noisy|testsrc2=size=@:rate=25,$noise
mandelbrot|mandelbrot=size=@:rate=25
mandelbrot-noisy|mandelbrot=size=@:rate=25,$noise
smptehdbars-noisy|smptehdbars=size=@:rate=25,$noise
life|life=size=@:rate=25:mold=10:ratio=0.3:death_color=#302010:life_color=#e0c060
cellauto|cellauto=size=@:rate=25:rule=110
gradients|gradients=size=@:rate=25:speed=0.03:c0=0x203080:c1=0xe0a020:c2=0x40a040:nb_colors=3
sierpinski|sierpinski=size=@:rate=25
zoom|$detail,zoompan=z='1+0.003*on':x='iw/2-iw/zoom/2':y='ih/2-ih/zoom/2':d=1:s=@:fps=25
scroll|$detail_same,scroll=vertical=0.004:horizontal=0.001"
if [ -n "${PLACEMENT_INPUTS:-}" ]; then
  wanted=" $PLACEMENT_INPUTS "
  input_table=$(while IFS='|' read -r name graph; do
    if [[ $wanted == *" $name "* ]]; then echo "$name|$graph"; fi
  done <<<"$input_table")
  [ -n "$input_table" ] || { echo "none of PLACEMENT_INPUTS is an input"; exit 1; }
fi

frame_side() { echo $((($1 + 15) / 16 * 16)); }  # the program's frame size rule

source_path() { echo "$work/source-$1-$2-${seconds}s-$source_kind.mkv"; }  # name size

make_source() {  # name size graph
  local path twice
  path=$(source_path "$1" "$2")
  [ -f "$path" ] && return
  twice="$((2 * ${2%x*}))x$((2 * ${2#*x}))"
  local graph=${3//@2x/$twice}
  ffmpeg -nostdin -v error -y -f lavfi -i "${graph//@/$2}" -t "$seconds" \
    "${source_codec[@]}" "$path.tmp.mkv"
  mv "$path.tmp.mkv" "$path"
}

# Sum of the video packet sizes: the payload, whatever the muxer's pages.
payload_bytes() {
  ffprobe -v error -select_streams v:0 -show_entries packet=size -of csv=p=0 "$1" |
    awk '{ s += $1 } END { print s }'
}

psnr_y() {  # output source -> average PSNR-Y over the frames (from the mean MSE)
  ffmpeg -nostdin -i "$1" -i "$2" -lavfi \
    "[0:v]settb=AVTB,setpts=PTS-STARTPTS[a];[1:v]settb=AVTB,setpts=PTS-STARTPTS[b];[a][b]psnr" \
    -f null - 2>&1 | sed -n 's/.*PSNR y:\([0-9.inf]*\).*/\1/p' | tail -1
}

# Prints "size name kind offset bytes psnr decoded-md5 shown-size"; a decoder
# that shows more than the picture (FFmpeg does at some left offsets) gets no
# PSNR ("-") and its picture size is said.
measure() {  # size name kind offset   (kind: y, x, ffmpeg or program)
  local size=$1 name=$2 kind=$3 offset=$4 src out w=${1%x*} h=${1#*x} x=0 y=0 shown psnr=-
  src=$(source_path "$name" "$size")
  out="$work/out-$name-$size-$source_kind-$kind$offset.ogv"
  case "$kind" in
    y) y=$offset ;;
    x) x=$offset ;;
  esac
  case "$kind" in
    ffmpeg) ffmpeg -nostdin -v error -y -i "$src" -an "${ffmpeg_settings[@]}" "$out" ;;
    program) "$program" --threads 1 --noaudio "$src" -o "$out" >/dev/null 2>&1 ;;
    *) ffmpeg -nostdin -v error -i "$src" -f rawvideo -pix_fmt yuv420p - |
         "$tool" "$w" "$h" 25 "$x" "$y" "$quality" "$keyint" "$out" ;;
  esac
  shown=$(ffprobe -v error -select_streams v:0 -read_intervals "%+#1" \
    -show_entries frame=width,height -of csv=p=0:s=x "$out")
  [ "$shown" = "$size" ] && psnr=$(psnr_y "$out" "$src")
  echo "$size $name $kind $offset $(payload_bytes "$out") ${psnr:--}" \
    "$(ffmpeg -nostdin -v error -i "$out" -f md5 - | cut -d= -f2) $shown"
}

# The candidate placements of a size, one "kind offset" a line.
candidates() {  # size
  local w=${1%x*} h=${1#*x} fw fh pad kind
  fw=$(frame_side "$w")
  fh=$(frame_side "$h")
  if [ "$fh" -gt "$h" ]; then kind=y pad=$((fh - h)); else kind=x pad=$((fw - w)); fi
  for ((o = 0; o <= pad; o += 2)); do echo "$kind $o"; done
}

results="$work/results-$source_kind.txt"
: >"$results"
export -f measure payload_bytes psnr_y source_path
export work tool program quality keyint source_kind seconds
export ffmpeg_settings_text="${ffmpeg_settings[*]}"
for size in "${sizes[@]}"; do
  while IFS='|' read -r name graph; do make_source "$name" "$size" "$graph"; done <<<"$input_table"
done
# One "size name kind offset" line per encode.
job_list() {
  local size name
  for size in "${sizes[@]}"; do
    while IFS='|' read -r name _; do
      candidates "$size" | while read -r kind offset; do echo "$size $name $kind $offset"; done
      echo "$size $name ffmpeg 0"
      echo "$size $name program 0"
    done <<<"$input_table"
  done
}
# shellcheck disable=SC2016  # expanded by the shell that xargs starts
job_list | xargs -P "$jobs" -L 1 bash -c \
  'read -r -a ffmpeg_settings <<<"$ffmpeg_settings_text"; measure "$@"' _ >>"$results"

# Only the horizontal placements may be shown at another size (and are said to be).
if awk '$6 == "-" && $3 != "x" { wrong = 1 } END { exit !wrong }' "$results"; then
  echo "a vertical placement or a whole-program output was shown at the wrong size:"
  awk '$6 == "-" && $3 != "x"' "$results"
  exit 1
fi

echo "Inputs: $seconds s at 25 fps, $source_label; program defaults (-v 6, -K 64);"
echo "ffmpeg ${ffmpeg_settings[*]}. First column: video payload KB and PSNR-Y dB; the others:"
echo "payload and PSNR-Y against the first column. Mean: of the inputs' changes, each input"
echo "weighing the same; total: of all payload bytes. Program: the placement whose pictures"
echo "the program's own output (--threads 1) decodes to."
for size in "${sizes[@]}"; do
  w=${size%x*} h=${size#*x}
  echo
  echo "### $size in a $(frame_side "$w")x$(frame_side "$h") frame"
  echo
  read -r axis _ < <(candidates "$size")
  awk -v size="$size" -v axis="$axis" -v list="$(candidates "$size" | cut -d' ' -f2 | tr '\n' ' ')" \
      -v order="$(cut -d'|' -f1 <<<"$input_table" | tr '\n' ' ')" '
    BEGIN { n = split(list, offsets, " "); m = split(order, names, " "); pad = offsets[n] }
    $1 == size { bytes[$2, $3 $4] = $5; psnr[$2, $3 $4] = $6; md5[$2, $3 $4] = $7; shown[$2, $3 $4] = $8 }
    END {
      printf "| input |"
      for (i = 1; i <= n; i++) {
        o = offsets[i]; label = ""
        if (o == 0) label = axis == "y" ? " top" : " left"
        if (o == int(pad / 2) - int(pad / 2) % 2 && o != 0) label = label " centred"
        if (o == pad && o != 0) label = label (axis == "y" ? " bottom" : " right")
        if (o % 8 == 0) label = label " 8-aligned"
        printf " %s=%d%s |", axis, o, label
      }
      print " ffmpeg | program |"
      printf "|---|"; for (i = 0; i < n + 2; i++) printf "---|"; print ""
      base = axis offsets[1]
      for (j = 1; j <= m; j++) {
        name = names[j]
        printf "| %s | %.1f KB %.2f dB |", name, bytes[name, base] / 1024, psnr[name, base]
        total[base] += bytes[name, base]
        for (i = 2; i <= n + 1; i++) {
          key = i <= n ? axis offsets[i] : "ffmpeg0"
          change = 100 * (bytes[name, key] / bytes[name, base] - 1)
          total[key] += bytes[name, key]; mean[key] += change / m
          if (psnr[name, key] == "-") {
            printf " %+.1f%%, shown as %s |", change, shown[name, key]; unknown[key] = 1
          } else {
            printf " %+.1f%% %+.2f dB |", change, psnr[name, key] - psnr[name, base]
            dpsnr[key] += (psnr[name, key] - psnr[name, base]) / m
          }
        }
        same = "differs"
        for (i = 1; i <= n; i++) if (md5[name, "program0"] == md5[name, axis offsets[i]]) same = "= " axis "=" offsets[i]
        printf " %s |\n", same
      }
      printf "| **mean** | |"
      for (i = 2; i <= n + 1; i++) {
        key = i <= n ? axis offsets[i] : "ffmpeg0"
        if (unknown[key]) printf " %+.1f%% |", mean[key]
        else printf " %+.1f%% %+.3f dB |", mean[key], dpsnr[key]
      }
      print " |"
      printf "| **total** | %.1f KB |", total[base] / 1024
      for (i = 2; i <= n + 1; i++) {
        key = i <= n ? axis offsets[i] : "ffmpeg0"
        printf " %+.1f%% |", 100 * (total[key] / total[base] - 1)
      }
      print " |"
    }' "$results"
done

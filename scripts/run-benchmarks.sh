#!/usr/bin/env bash
# Runs every benchmark: the executables built from bench/*.cpp, the audio
# codec figure and the end-to-end pipeline benchmark script. Each prints its
# own figures. BENCH_ONLY="names" runs only these parts: an executable's name
# (mux_bench), "audio" (scripts/bench-audio.sh) or "pipeline".
set -euo pipefail
build=${1:-build}
wanted=" ${BENCH_ONLY:-} "
selected() { [ -z "${BENCH_ONLY:-}" ] || [[ $wanted == *" $1 "* ]]; }
for bench in "$build"/bench/*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  selected "$(basename "$bench")" || continue
  echo "== $(basename "$bench")"
  "$bench"
done
if selected audio; then
  echo "== bench-audio"
  bash scripts/bench-audio.sh "$build"
fi
if [ -f scripts/bench-pipeline.sh ] && selected pipeline; then
  echo "== bench-pipeline"
  bash scripts/bench-pipeline.sh "$build"
fi

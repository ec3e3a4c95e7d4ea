#!/usr/bin/env bash
# Runs every benchmark: the executables built from bench/*.cpp, then the
# end-to-end pipeline benchmark script. Each prints its own figures.
set -euo pipefail
build=${1:-build}
for bench in "$build"/bench/*; do
  [ -f "$bench" ] && [ -x "$bench" ] || continue
  echo "== $(basename "$bench")"
  "$bench"
done
if [ -f scripts/bench-pipeline.sh ]; then
  echo "== bench-pipeline"
  bash scripts/bench-pipeline.sh "$build"
fi

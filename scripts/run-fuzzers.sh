#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build for a bounded time, each on its own corpus
# folder (seeded from fuzz/corpus/<target> when that exists).
set -euo pipefail
build=${1:-build-fuzz}
seconds=${2:-60}
for target in "$build"/fuzz/fuzz_*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  seeds=()
  [ -d "fuzz/corpus/$name" ] && seeds=("fuzz/corpus/$name")
  echo "== $name for ${seconds}s"
  "$target" -max_total_time="$seconds" -print_final_stats=1 "$corpus" "${seeds[@]}"
done

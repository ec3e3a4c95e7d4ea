#!/usr/bin/env bash
# Whole-program smoke fuzz: small inputs of many containers (fuzz/smoke/seeds.txt,
# made with ffmpeg here), mutated by fuzz/mutation.h, each converted and then
# reported with --info by the sanitizer build under a time limit.
#
#   scripts/smoke-fuzz.sh [BUILD [MUTANTS_PER_SEED [JOBS [OUT]]]]
#
# BUILD is a sanitizer build (build-sanitize) holding brindlecaster and
# fuzz/mutate_input. Mutant numbers run from SMOKE_FIRST (default 1). An
# options line may signal the conversion (SIGNAL) or cut its input short
# (TRUNCATE) while it runs (fuzz/smoke/options.txt). A run fails when it ends
# with a status other than 0 or 1 (a signal, 124 for the time limit), when a
# sanitizer reports, when a status-0 output is empty or fails oggz-validate,
# or when the file a stopped run keeps (NAME.partial.EXT) fails it. Every failing input is kept in OUT/failures with its
# stderr, and OUT/failures.txt lists "container mutant-number seed-bytes
# options-line kind" a line, the form tests/regressions/recorded_mutations.txt
# takes (options-line: the line of fuzz/smoke/options.txt, counted from 0).
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-build-sanitize}" && pwd)
per_seed=${2:-100}
jobs=${3:-4}
out=${4:-$build/smoke-fuzz}
first=${SMOKE_FIRST:-1}
limit=${SMOKE_TIME_LIMIT:-20s}

program="$build/brindlecaster"
mutator="$build/fuzz/mutate_input"
for tool in "$program" "$mutator"; do
  [ -x "$tool" ] || { echo "missing $tool: build $build first" >&2; exit 2; }
done
command -v oggz-validate >/dev/null || { echo "oggz-validate is missing" >&2; exit 2; }

rm -rf "$out"
mkdir -p "$out/seeds" "$out/work" "$out/failures" "$out/results"

# The same sources and bit-exact flags as tests/regressions (recorded_mutations_test.cpp).
sources=(-f lavfi -i "testsrc=size=64x48:rate=10:duration=1"
         -f lavfi -i "sine=frequency=440:sample_rate=22050:duration=1")
containers=()
while IFS=$'\t' read -r name file args; do
  [[ -z "$name" || "$name" == \#* ]] && continue
  # shellcheck disable=SC2086  # the arguments are words of the table
  if ! ffmpeg -nostdin -hide_banner -loglevel error -y "${sources[@]}" $args \
      -fflags +bitexact -flags +bitexact "$out/seeds/$file"; then
    echo "cannot make the $name seed; skipped" >&2
    continue
  fi
  containers+=("$name:$file")
done < "$root/fuzz/smoke/seeds.txt"
[ ${#containers[@]} -gt 0 ] || { echo "no seed could be made" >&2; exit 2; }
mapfile -t option_lines < <(grep -v '^#' "$root/fuzz/smoke/options.txt")
[ ${#option_lines[@]} -gt 0 ] || { echo "no options lines" >&2; exit 2; }

export program mutator out limit
export option_table="$(printf '%s\n' "${option_lines[@]}")"
export ASAN_OPTIONS=abort_on_error=0:halt_on_error=1:exitcode=86
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:exitcode=87

# One mutant: "container file number". Prints nothing; writes its result line.
run_case() {
  local name=${1%%:*} file=${1#*:} n=$2
  local ext=${file##*.} work="$out/work/$name-$n"
  mkdir -p "$work"
  local input="$work/in.$ext" output="$work/out.ogv" result="" kind
  local seed_bytes
  seed_bytes=$(stat -c %s "$out/seeds/$file")
  mapfile -t lines <<< "$option_table"
  local line=$((n % ${#lines[@]}))
  local options=${lines[$line]}
  "$mutator" "$n" "$out/seeds/$file" "$input" || { echo "$name $n $seed_bytes $line mutator-failed" > "$out/results/$name-$n"; return; }
  options=${options//OUT/$output}
  # What happens to the running conversion, and when: 50 + (n mod 8) x 40 ms.
  local action=""
  case " $options " in
    *" SIGNAL "*) action=signal; options=${options//SIGNAL/} ;;
    *" TRUNCATE "*) action=truncate; options=${options//TRUNCATE/} ;;
  esac
  local delay
  delay=$(printf '0.%03d' $(( 50 + (n % 8) * 40 )))

  check() {  # step status stderr-file
    local step=$1 status=$2 err=$3
    # The signal the script sent, before the program could take it (it had
    # not started yet): nothing was done, nothing is wrong.
    if [ "$step" = convert ] && [ "$action" = signal ] && [ "$status" -eq 143 ] && [ ! -s "$err" ]; then
      convert_status=1
      return 0
    fi
    if grep -qE "runtime error:|Sanitizer|ERROR: AddressSanitizer" "$err" || [ "$status" -eq 86 ] || [ "$status" -eq 87 ]; then
      kind="$step-sanitizer"
    elif [ "$status" -eq 124 ]; then kind="$step-timeout"
    elif [ "$status" -gt 128 ]; then kind="$step-signal$((status - 128))"
    elif [ "$status" -ne 0 ] && [ "$status" -ne 1 ]; then kind="$step-status$status"
    else return 0
    fi
    return 1
  }

  # shellcheck disable=SC2086
  timeout -k 5 "$limit" "$program" $options "$input" > /dev/null 2> "$work/convert.err" &
  local pid=$!
  if [ -n "$action" ]; then
    sleep "$delay"
    # The signal goes to the conversion itself: timeout would hand it on
    # twice (to its child and to its process group), and a second signal
    # ends the program at once, as it should.
    if [ "$action" = signal ]; then
      local child
      child=$(cat "/proc/$pid/task/$pid/children" 2>/dev/null)
      [ -n "$child" ] && kill -TERM $child 2>/dev/null
    else
      truncate -s $(( $(stat -c %s "$input") * 3 / 10 )) "$input"
    fi
  fi
  wait "$pid"
  local status=$?
  local convert_status=$status
  if ! check convert $status "$work/convert.err"; then
    result=$kind
  elif [ $status -eq 0 ] && [ ! -s "$output" ]; then
    result=convert-empty-output  # success claimed, nothing written
  elif [ $status -eq 0 ] && ! oggz-validate "$output" > "$work/validate.txt" 2>&1; then
    result=convert-invalid-output
  elif [ -s "${output%.ogv}.partial.ogv" ] &&
       ! oggz-validate "${output%.ogv}.partial.ogv" > "$work/validate.txt" 2>&1; then
    result=convert-invalid-partial-output
  fi
  if [ -z "$result" ]; then
    timeout -k 5 "$limit" "$program" --info "$input" > /dev/null 2> "$work/info.err"
    status=$?
    check info $status "$work/info.err" || result=$kind
  fi
  if [ -n "$result" ]; then
    cp "$input" "$out/failures/$name-$n.$ext"
    cat "$work"/*.err "$work"/validate.txt > "$out/failures/$name-$n.log" 2>/dev/null
    echo "$name $n $seed_bytes $line $result" > "$out/results/$name-$n"
  else
    echo "$name $n $seed_bytes $line ok-$convert_status" > "$out/results/$name-$n"
  fi
  rm -rf "$work"
}
export -f run_case

for entry in "${containers[@]}"; do
  for ((n = first; n < first + per_seed; n++)); do echo "$entry $n"; done
done | xargs -P "$jobs" -L 1 bash -c 'run_case "$0" "$1"'

cat "$out"/results/* | sort -k1,1 -k2,2n > "$out/all-results.txt"
grep -v ' ok-[01]$' "$out/all-results.txt" > "$out/failures.txt"
total=$(wc -l < "$out/all-results.txt")
failed=$(wc -l < "$out/failures.txt")
echo "Smoke fuzz: $total mutants of ${#containers[@]} containers (numbers $first to $((first + per_seed - 1))), $failed failed."
echo "Passed: $(grep -c ' ok-0$' "$out/all-results.txt") converted with status 0, $(grep -c ' ok-1$' "$out/all-results.txt") refused with status 1."
if [ "$failed" -gt 0 ]; then
  echo "Failures by kind:"
  awk '{print $5}' "$out/failures.txt" | sort | uniq -c
  echo "Failing inputs and logs: $out/failures; list: $out/failures.txt"
  exit 1
fi

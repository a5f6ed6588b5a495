#!/bin/sh
# Host instruction counts (callgrind) of the paths a structural change must
# leave as fast as they were: translated and interpreted guest code, the
# dispatcher, an overlay interpreted and native, the BIOS booting the test
# disc, and the test disc itself.
# Counts, unlike times, repeat exactly for one binary on any load.
#
#   bench/callgrind_figures.sh [BUILD_DIR] [FRAMES]
#
# Each line: the figure, the host instructions counted, and what they come to
# for each unit the run did (a guest instruction, a frame, the whole run).
set -eu
build=${1:-build}
frames=${2:-300}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

# json_number KEY FILE [DEFAULT]: the first number a benchmark's JSON gives
# for KEY, as an integer.
json_number() {
  awk -v key="\"$1\":" -v fallback="${3:-}" \
    '$1 == key { sub(/,$/, "", $2); printf "%d", $2 + 0; found = 1; exit } END { if (!found) printf "%s", fallback }' "$2"
}

# count NAME DIVISOR UNIT TOGGLE COMMAND...: the instructions inside TOGGLE
# (a function pattern; "" counts the whole process). A DIVISOR of "steps"
# takes the guest instructions the benchmark counted it ran (its
# `guest_steps`); a number is multiplied by the benchmark's iterations.
count() {
  name=$1 divisor=$2 unit=$3 toggle=$4
  shift 4
  file="$out/$name.out"
  if [ -n "$toggle" ]; then
    valgrind --tool=callgrind --callgrind-out-file="$file" --toggle-collect="$toggle" "$@" >"$file.log" 2>&1
  else
    valgrind --tool=callgrind --callgrind-out-file="$file" "$@" >"$file.log" 2>&1
  fi
  total=$(sed -n 's/^summary: //p' "$file")
  if [ "$divisor" = steps ]; then
    divisor=$(json_number guest_steps "$file.log")
  else
    # The benchmark's JSON says how many iterations it ran; the counts cover them all.
    divisor=$((divisor * $(json_number iterations "$file.log" 1)))
  fi
  printf '%-22s %14s host instructions, %s a %s\n' "$name" "$total" \
    "$(awk -v t="$total" -v d="$divisor" 'BEGIN { printf (d > 1 ? "%.2f" : "%d"), t / d }')" "$unit"
}

bench="$build/bench"
count translated steps "guest instruction" 'rec_bench_workload_*' \
  "$bench/recompiler/bench_recompiler_translated" --benchmark_filter='BM_TranslatedWorkload$' --benchmark_min_time=0 \
  --benchmark_format=json
count interpreted steps "guest instruction" '*run_interpreted*' \
  "$bench/core/bench_core_interp" --benchmark_filter='BM_InterpreterWorkload$' --benchmark_min_time=0 \
  --benchmark_format=json
count dispatcher steps "guest instruction" '*BM_DispatcherWorkload*' \
  "$bench/core/bench_core_interp" --benchmark_filter='BM_DispatcherWorkload$' --benchmark_min_time=0 \
  --benchmark_format=json
count bios_disc_boot 1 "boot" '*BM_BootTheDiscToTheProgramEntry*' \
  "$bench/bios/bench_bios_boot" --benchmark_filter='BM_BootTheDiscToTheProgramEntry' --benchmark_min_time=0 \
  --benchmark_format=json
for variant in Interpreted Native; do
  count "overlay_$variant" steps "guest instruction" '*measured_call*' "$bench/overlay/bench_overlay_native" \
    --benchmark_filter="BM_Overlay$variant\$" --benchmark_min_time=0 --benchmark_format=json
done
count test_disc_translated "$frames" "frame" '' \
  "$build/bin/headless_runner" --game "$build/tests/test_disc/game.toml" \
  --disc "$build/tests/test_disc/test_disc.cue" --frames "$frames"

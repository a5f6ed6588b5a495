#!/bin/sh
# Host instruction counts (callgrind) of the paths a structural change must
# leave as fast as they were: translated and interpreted guest code, the
# dispatcher, the BIOS booting the test disc, and the test disc itself.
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

# count NAME DIVISOR UNIT TOGGLE COMMAND...: the instructions inside TOGGLE
# (a function pattern; "" counts the whole process).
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
  # A benchmark's own line says how many iterations it ran; the counts cover them all.
  runs=$(awk '/^BM_/ { print $6; exit }' "$file.log")
  divisor=$((divisor * ${runs:-1}))
  printf '%-22s %14s host instructions, %s a %s\n' "$name" "$total" \
    "$(awk -v t="$total" -v d="$divisor" 'BEGIN { printf (d > 1 ? "%.2f" : "%d"), t / d }')" "$unit"
}

bench="$build/bench"
count translated 72480 "guest instruction" 'rec_bench_workload_*' \
  "$bench/recompiler/bench_recompiler_translated" --benchmark_filter='BM_TranslatedWorkload$' --benchmark_min_time=0
count interpreted 1 "run" '*run_interpreted*' \
  "$bench/core/bench_core_interp" --benchmark_filter='BM_InterpreterWorkload$' --benchmark_min_time=0
count dispatcher 1 "run" '*BM_DispatcherWorkload*' \
  "$bench/core/bench_core_interp" --benchmark_filter='BM_DispatcherWorkload$' --benchmark_min_time=0
count bios_disc_boot 1 "boot" '*BM_BootTheDiscToTheProgramEntry*' \
  "$bench/bios/bench_bios_boot" --benchmark_filter='BM_BootTheDiscToTheProgramEntry' --benchmark_min_time=0
count test_disc_translated "$frames" "frame" '' \
  "$build/bin/headless_runner" --game "$build/tests/test_disc/game.toml" \
  --disc "$build/tests/test_disc/test_disc.cue" --frames "$frames"

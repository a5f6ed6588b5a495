#!/bin/sh
# Two builds against each other on one core: the test disc's three modes (as
# modes.sh runs them) and the software rasteriser's wide spans and textured
# triangles. Every run is a whole process pinned with `taskset -c CORE`; A and
# B run in turn, one warm-up pair first, then PAIRS counted pairs, and each
# ratio A/B is taken pair by pair so that the machine's drift between pairs
# cancels.
#
#   bench/test_disc/paired.sh BUILD_A BUILD_B [PAIRS] [CORE] [FRAMES]
#
# A disc run's figures are its wall seconds and its CPU seconds (user and
# system: on a shared core the waits for the core are not the run's), and the
# frames a second of the runner's closing line. The rasteriser runs for a
# fixed time per benchmark, so its figures are its own pixel rates. Each line
# gives the median and the spread (min..max) of A, of B and of A/B. Both
# builds must carry the same test disc program, or the runs would not do the
# same guest work; the runs' closing RAM checksums and guest cycles are
# compared too and any difference is printed.
set -eu
. "$(dirname "$0")/modes_common.sh"
a=$1
b=$2
pairs=${3:-5}
core=${4:-0}
frames=${5:-600}
out=$(mktemp -d)
mkdir "$out/work"
trap 'rm -rf "$out"' EXIT

program=tests/test_disc/VARN_000.22
if ! cmp -s "$a/$program" "$b/$program"; then
  echo "paired.sh: $a and $b build different test disc programs" >&2
  exit 1
fi
raster_filter='BM_WideSpans/(0|15)$|BM_ShadedTexturedTriangle/15$'

# run_once SIDE MODE: one whole run of BUILD_SIDE in MODE, its figures
# appended to the series files of that side.
run_once() {
  side=$1 mode=$2
  build=$a
  [ "$side" = b ] && build=$b
  set -- /usr/bin/time -f '%U %S' -o "$out/time" taskset -c "$core"
  start=$(date +%s%N)
  if [ "$mode" = raster ]; then
    "$@" "$build/bench/gpu/bench_gpu_raster" "--benchmark_filter=$raster_filter" --benchmark_min_time=0.5 \
      --benchmark_format=json >"$out/log" 2>/dev/null
  else
    test_disc_run "$build" "$mode" "$frames" "$@" >"$out/log" 2>/dev/null
  fi
  end=$(date +%s%N)
  if [ "$mode" = raster ]; then
    # "name": "BM_WideSpans/0", ... "items_per_second": 1.2e+08: millions a second.
    awk -v dir="$out" -v side="$side" '
      /"name":/ { gsub(/[",]/, "", $2); gsub(/\//, " ", $2); name = $2 }
      /"items_per_second":/ { sub(/,$/, "", $2); printf "%.2f\n", $2 / 1e6 >> (dir "/raster " name ", million pixels a second." side) }
    ' "$out/log"
    return
  fi
  echo "$start $end" | awk '{ printf "%.3f\n", ($2 - $1) / 1e9 }' >>"$out/$mode wall s.$side"
  awk '{ printf "%.2f\n", $1 + $2 }' "$out/time" >>"$out/$mode cpu s.$side"
  awk '/ frames per second$/ { print $(NF - 3) }' "$out/log" >>"$out/$mode frames a second.$side"
  # The frames and guest cycles run, and the RAM checksum where the runner
  # prints it.
  awk '/ guest cycles, / { print $2, $4 }' "$out/log" >"$out/work/$mode.cycles.$side"
  awk '/^headless_runner: ram crc / { print $4 }' "$out/log" >"$out/work/$mode.crc.$side"
  [ "$side" = b ] || return 0
  differ=
  cmp -s "$out/work/$mode.cycles.a" "$out/work/$mode.cycles.b" || differ=1
  [ -s "$out/work/$mode.crc.a" ] && [ -s "$out/work/$mode.crc.b" ] && ! cmp -s "$out/work/$mode.crc.a" "$out/work/$mode.crc.b" && differ=1
  if [ -n "$differ" ]; then
    echo "$mode: the two builds' runs ended differently:" \
      "$(cat "$out/work/$mode.cycles.a" "$out/work/$mode.crc.a") against $(cat "$out/work/$mode.cycles.b" "$out/work/$mode.crc.b")" >&2
  fi
}

# spread FILE: median (min..max) of the numbers in FILE.
spread() {
  sort -g "$1" | awk '{ v[NR] = $1 } END {
    m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
    printf "%.4g (%.4g..%.4g)", m, v[1], v[NR] }'
}

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg); core $core; $pairs pairs"
for mode in $test_disc_modes raster; do
  i=0
  while [ "$i" -le "$pairs" ]; do
    run_once a "$mode"
    run_once b "$mode"
    if [ "$i" -eq 0 ]; then rm -f "$out/$mode "*; fi # the warm-up pair
    i=$((i + 1))
  done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-58s %-26s %-26s %s\n' figure A B A/B
for series in "$out"/*.a; do
  name=${series%.a}
  if [ ! -f "$name.b" ]; then
    echo "$(basename "$name"): only A ran it" >&2
    continue
  fi
  paste "$name.a" "$name.b" | awk '{ printf "%.4f\n", $1 / $2 }' >"$name.ratio"
  printf '%-58s %-26s %-26s %s\n' "$(basename "$name")" "$(spread "$name.a")" "$(spread "$name.b")" \
    "$(spread "$name.ratio")"
done

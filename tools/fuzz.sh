#!/usr/bin/env bash
# Builds the fuzz entries with clang 16, libFuzzer and the sanitizers, and runs
# them.
#   bash tools/fuzz.sh TARGET [SECONDS]   one entry, one process (default 60 s)
#   bash tools/fuzz.sh A,B,C [SECONDS]    the entries named, in groups run one
#                                         after the other, each entry with its
#                                         workers; prints each one's executions
#                                         at the end
#   bash tools/fuzz.sh all [SECONDS]      every entry, the same way
#   bash tools/fuzz.sh --list
# The machine is shared, so at most about 7/16 of its cores run fuzz processes
# at once: FUZZ_WORKERS processes per entry (default 2) and as many entries
# per group as that leaves (on 32 cores 14 processes, 7 entries: `all` over
# the 32 entries takes five groups, 50 minutes at 600 seconds).
# FUZZ_AT_ONCE sets the entries per group. An entry's workers search apart
# and share its corpus folder, each taking up what the others add (libFuzzer
# reloads the folder); its executions are their sum, printed with each
# worker's own.
# TARGET is an entry's name (config_game_toml, modpkg_inflate, ...). The search
# starts from the seeds the build writes and the committed regression inputs;
# what it finds new goes into build-fuzz/fuzz/corpus/TARGET/, and an input that
# crashes into build-fuzz/fuzz/crashes/TARGET/: keep each one as a regression
# input in tests/<subsystem>/fuzz/regressions/TARGET/ with the fix.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build="$root/build-fuzz"

usage() { echo "usage: tools/fuzz.sh TARGET[,TARGET...]|all [SECONDS] | --list" >&2; exit 2; }
[ $# -ge 1 ] && [ $# -le 2 ] || usage
target=$1
seconds=${2:-60}
[[ "$seconds" =~ ^[0-9]+$ ]] || usage

bash "$root/tools/setup.sh" --fuzz
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_C_COMPILER=clang-16 -DCMAKE_CXX_COMPILER=clang++-16 \
  -DVARNLODE_SANITIZE=ON -DVARNLODE_FUZZ=ON -DVARNLODE_BENCH=OFF >/dev/null
targets() { cmake --build "$build" --target help | sed -n 's/^fuzz_\([a-z0-9_]*\): .*/\1/p' | sort; }
if [ "$target" = --list ]; then
  targets
  exit 0
fi
if [ "$target" = all ]; then
  mapfile -t names < <(targets)
else
  IFS=, read -ra names <<<"$target"
fi
cmake --build "$build" -j 6 --target "${names[@]/#/fuzz_}"

# Allocation stacks of two frames keep reports readable at a fraction of the
# cost; entropic scheduling's bookkeeping over our readers' many coverage
# features would halve the rate.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=2}

# Longest input each TOML entry tries. Under the sanitizers toml11 takes
# about 10 microseconds a byte, so the rate follows the inputs' length; left
# alone, libFuzzer takes the longest input it loaded, and inputs kept from
# earlier runs raise that for good. Each limit sits just above the entry's
# longest seed. The seeds the build writes are files the reader accepts that
# together use every section and key, so any one section fits beside the head
# a file needs, and the inputs that ever broke a reader (the UTF-8 fault took
# three bytes) fit with room to spare. The other entries keep libFuzzer's
# own limit.
max_len() {
  case $1 in
    config_game_toml) echo 224 ;;
    config_game_options | config_bios_profile) echo 256 ;;
    config_settings | modpkg_state) echo 320 ;;
    modpkg_manifest) echo 360 ;;
  esac
}
# Entries whose reader prints a line for every input it refuses: libFuzzer
# closes their standard error and keeps its own reports and figures on a copy.
quiet_reader() {
  case $1 in
    savestate_reader) echo -close_fd_mask=2 ;;
  esac
}
run() {
  local name=$1
  local corpus="$build/fuzz/corpus/$name" crashes="$build/fuzz/crashes/$name"
  mkdir -p "$corpus" "$crashes"
  # The first folder takes the new inputs; the others are only read.
  local folders=("$corpus" "$build/fuzz/seeds/$name") folder limit
  for folder in "$root"/tests/*/fuzz/regressions/"$name"; do [ -d "$folder" ] && folders+=("$folder"); done
  limit=$(max_len "$name")
  (cd "$crashes" && "$build/fuzz/bin/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -entropic=0 -print_final_stats=1 ${limit:+-max_len=$limit} $(quiet_reader "$name") -artifact_prefix="$crashes/" "${folders[@]}")
}
if [ ${#names[@]} -eq 1 ] && [ "$target" != all ]; then
  run "${names[0]}"
  exit
fi
workers=${FUZZ_WORKERS:-2}
at_once=${FUZZ_AT_ONCE:-$(($(nproc) * 7 / 16 / workers))}
[[ "$workers" =~ ^[1-9][0-9]*$ && "$at_once" =~ ^[0-9]+$ ]] || usage
[ "$at_once" -ge 1 ] || at_once=1
logs="$build/fuzz/logs"
rm -rf "$logs"
mkdir -p "$logs"
failed=0
for ((first = 0; first < ${#names[@]}; first += at_once)); do
  group=("${names[@]:first:at_once}")
  echo "fuzz: ${group[*]} (${workers} workers each, ${seconds} s)" >&2
  pids=()
  for name in "${group[@]}"; do
    for ((w = 1; w <= workers; ++w)); do
      run "$name" >"$logs/$name.$w.log" 2>&1 &
      pids+=($!)
    done
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
done
for name in "${names[@]}"; do
  total=0 each=()
  for ((w = 1; w <= workers; ++w)); do
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$name.$w.log")
    [ -n "$runs" ] || { total=stopped; each+=(stopped); continue; }
    each+=("$runs")
    [ "$total" = stopped ] || total=$((total + runs))
  done
  printf '%-24s %12s executions (%s)\n' "$name" "$total" "$(IFS=+; echo "${each[*]}")"
done
[ $failed = 0 ] || { echo "fuzz: a target failed; see $logs" >&2; exit 1; }

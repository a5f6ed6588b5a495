#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite.
#   --sanitize   the same with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

sanitize=OFF
build_dir="$root/build"
for arg in "$@"; do
  case "$arg" in
    --sanitize) sanitize=ON; build_dir="$root/build-sanitize" ;;
    *) echo "usage: tools/test.sh [--sanitize]" >&2; exit 2 ;;
  esac
done

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$build_dir" -G Ninja -DVARNLODE_SANITIZE="$sanitize" >/dev/null
cmake --build "$build_dir" -j "$(nproc)"
cd "$build_dir"
exec ctest --output-on-failure -j "$(nproc)"

#!/usr/bin/env bash
# Installs what is missing, builds the program, and runs it with the given
# arguments (the runtime probe when none are given).
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target varnlode
[ $# -gt 0 ] || set -- --calvane-runtime-info
exec "$root/build/bin/varnlode" "$@"

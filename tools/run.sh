#!/usr/bin/env bash
# Installs what is missing, builds the program, and runs it with the given
# arguments; without any, it plays the bundled test disc in a window with the
# disc's code translated.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/tools/setup.sh"
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$root/build" -j "$(nproc)" --target varnlode
  exec "$root/build/bin/varnlode" "$@"
fi
disc="$root/build/tests/test_disc"
cmake --build "$root/build" -j "$(nproc)" --target varnlode guest_disc_test_disc test_disc_exe
exec "$root/build/bin/varnlode" --game "$disc/game.toml" --disc "$disc/test_disc.cue"

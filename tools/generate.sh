#!/usr/bin/env bash
# Translates a player's game into varnlode's game module and builds varnlode
# and the headless runner with it in a build folder of their own:
#
#   tools/generate.sh --game PATH/game.toml [--disc IMAGE] [--out DIR] [--jobs N]
#
# The default build (build/) is left as it is; see tools/generate/main.cpp.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

bash "$root/tools/setup.sh" >/dev/null
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" -j "$(nproc)" --target varnlode-generate >/dev/null
exec "$root/build/bin/varnlode-generate" "$@"

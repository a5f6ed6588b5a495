#!/bin/sh
# Frames per second of the bundled test disc in the three modes the tests
# compare: translated (game module and BIOS), PSX_FORCE_INTERP (code in RAM
# interpreted), and without the game description (the BIOS translated, the
# game interpreted). Headless, unthrottled, software renderer at 1x; each
# line is the headless runner's closing line.
#
#   bench/test_disc/modes.sh [BUILD_DIR] [FRAMES]
set -eu
build=${1:-build}
frames=${2:-600}
runner="$build/bin/headless_runner"
disc="$build/tests/test_disc/test_disc.cue"
game="$build/tests/test_disc/game.toml"
run() {
  name=$1
  shift
  printf '%-20s ' "$name"
  env -u PSX_FORCE_INTERP "$@" --disc "$disc" --frames "$frames" 2>/dev/null | grep '^headless_runner: '
}
run translated "$runner" --game "$game"
run forced_interpreter "$runner" --game "$game" --interp
run game_interpreted "$runner"

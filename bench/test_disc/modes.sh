#!/bin/sh
# Frames per second of the bundled test disc in the three modes the tests
# compare: translated (game module and BIOS), PSX_FORCE_INTERP (code in RAM
# interpreted), and without the game description (the BIOS translated, the
# game interpreted). Headless, unthrottled, software renderer at 1x; each
# line is the headless runner's closing line.
#
#   bench/test_disc/modes.sh [BUILD_DIR] [FRAMES]
set -eu
. "$(dirname "$0")/modes_common.sh"
build=${1:-build}
frames=${2:-600}
for mode in $test_disc_modes; do
  printf '%-20s ' "$mode"
  test_disc_run "$build" "$mode" "$frames" 2>/dev/null | grep '^headless_runner: [0-9]* frames, '
done

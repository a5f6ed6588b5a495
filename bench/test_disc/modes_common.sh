# Sourced by modes.sh and paired.sh: the test disc's three modes, as the
# tests compare them.

# The modes' names, in the order the scripts run them.
test_disc_modes='translated forced_interpreter game_interpreted'

# test_disc_run BUILD MODE FRAMES [PREFIX ...]: runs BUILD's headless runner
# on its test disc for FRAMES frames in MODE, behind PREFIX (a command that
# starts another, as taskset does). translated: the game module and the BIOS;
# forced_interpreter: code in RAM interpreted (--interp); game_interpreted:
# without the game description, the BIOS translated and the game interpreted.
test_disc_run() {
  # Prefixed names: a sourced function's variables are the caller's too.
  td_build=$1 td_mode=$2 td_frames=$3
  shift 3
  td_runner="$td_build/bin/headless_runner"
  td_game="$td_build/tests/test_disc/game.toml"
  case $td_mode in
    translated) set -- "$@" "$td_runner" --game "$td_game" ;;
    forced_interpreter) set -- "$@" "$td_runner" --game "$td_game" --interp ;;
    game_interpreted) set -- "$@" "$td_runner" ;;
    *)
      echo "test_disc_run: no mode $td_mode" >&2
      return 2
      ;;
  esac
  env -u PSX_FORCE_INTERP "$@" --disc "$td_build/tests/test_disc/test_disc.cue" --frames "$td_frames"
}

/*
 * Merges the game's BIOS shortcut defaults with the player's settings, where a present setting
 * wins; keep_intro and entry_pc come from the game alone, and without a game the BiosShortcuts
 * defaults are the starting point.
 */
#include "config/game_config.h"
#include "shell/guest_run.h"
#include "shell/settings_file.h"

BiosShortcuts shell_bios_shortcuts(const GameConfig* game, const UserSettings& settings) {
  BiosShortcuts shortcuts;
  if (game != nullptr) {
    const GameSettingsDefaults& defaults = game->settings_defaults;
    shortcuts.kernel_calls_wanted = defaults.bios_hle;
    shortcuts.keep_intro = defaults.bios_hle_keep_intro;
    shortcuts.fast_boot = defaults.fast_boot;
    shortcuts.entry_pc = game->entry_pc;
  }
  if (settings.bios_hle.present) shortcuts.kernel_calls_wanted = settings.bios_hle.value;
  if (settings.fast_boot.present) shortcuts.fast_boot = settings.fast_boot.value;
  return shortcuts;
}

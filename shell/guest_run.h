// The guest run: the one guest context, the BIOS shortcuts, and the run
// from the reset vector.
#pragma once

#include <cstdint>

struct GameConfig;
struct UserSettings;

struct BiosShortcuts {
  bool kernel_calls_wanted = false;
  bool keep_intro = false;
  bool fast_boot = false;
  uint32_t entry_pc = 0;
};

// The game's choices (none without a game), replaced by the player's
// settings where present.
BiosShortcuts shell_bios_shortcuts(const GameConfig* game, const UserSettings& settings);

// Runs the guest from the BIOS reset vector; returns the exit code once the
// top-level dispatch has nothing left to resume.
int shell_run_guest(const BiosShortcuts& shortcuts);

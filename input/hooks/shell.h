// What the pads ask of the shell: a mod's controller mode. The shell fills
// the table at start-up; until then no mod chose a mode (shell.cpp).
#pragma once

#include <cstdint>

struct InputShellHooks {
  // The pad mode a mod chose for a player (1 analog, 2 digital); -1 none.
  int32_t (*shell_controller_mode_override)(int player);
};

extern InputShellHooks input_shell_hooks;

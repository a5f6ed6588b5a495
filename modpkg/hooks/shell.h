// The shell's mod policies that the built-in feature appliers hand their
// options to. The shell installs its policies at start-up; until then every
// choice is refused (0), so the appliers and their tests run alone.
#pragma once

#include <cstdint>

struct ShellHooks {
  // Load acceleration: multiplier 0 (not capped) to 1024, release frames 0 to 60.
  int (*shell_mod_select_load_accel)(uint32_t multiplier, uint32_t release_frames);
  // Disc speed: a divisor of 1 to 1024, or divisor 0 with an instant budget of 1 to 256.
  int (*shell_mod_select_disc_speed)(uint32_t divisor, uint32_t instant_budget);
  // Bezel artwork path; selects the OpenGL renderer.
  int (*shell_mod_select_bezel)(const char* path);
};
extern ShellHooks shell_hooks;

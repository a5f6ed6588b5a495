// Neutral shell services until the program shell's start-up exists: mod
// policies are accepted and kept nowhere, and no host frame has been presented.
#include "shell/shell.h"

int shell_mod_select_load_accel(uint32_t, uint32_t) { return 1; }
int shell_mod_select_disc_speed(uint32_t, uint32_t) { return 1; }
int shell_mod_select_bezel(const char*) { return 1; }

uint64_t shell_frame_counter = 0;

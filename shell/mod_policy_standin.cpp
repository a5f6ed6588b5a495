// Stand-ins for the shell's mod policy setters until the shell lands: they
// accept and keep nothing.
#include "shell/shell.h"

int shell_mod_select_load_accel(uint32_t, uint32_t) { return 1; }
int shell_mod_select_disc_speed(uint32_t, uint32_t) { return 1; }
int shell_mod_select_bezel(const char*) { return 1; }

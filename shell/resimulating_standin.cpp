// No rollback re-simulation runs until netplay's rollback exists, so its
// command trace is off and its simulation frame stays 0.
#include "shell/shell.h"

int32_t shell_netplay_resimulating() { return 0; }
int shell_netplay_rb_trace_enabled() { return 0; }
uint32_t shell_netplay_sim_frame() { return 0; }

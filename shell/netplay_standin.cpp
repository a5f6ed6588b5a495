// Netplay is never active until the shell's session settings exist.
#include "shell/shell.h"

int shell_netplay_active() { return 0; }

// Netplay is never active until the shell's session settings exist. A file of
// its own, so tests that play a netplay session can link their own answer.
#include "shell/shell.h"

int shell_netplay_active() { return 0; }

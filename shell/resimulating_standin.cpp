// No rollback re-simulation runs until netplay's rollback exists.
#include "shell/shell.h"

int32_t shell_netplay_resimulating() { return 0; }

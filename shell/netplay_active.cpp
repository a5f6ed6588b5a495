// Whether a session runs: never in this build. A file and link set of its
// own (see shell/CMakeLists.txt), so tests that play a session can link their
// own answer.
#include "shell/netplay_session.h"

int shell_netplay_active() { return 0; }

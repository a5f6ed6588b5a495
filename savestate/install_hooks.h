// Start-up: fills the machine's table of save-state safe points
// (core/hooks/savestate.h).
#pragma once

void savestate_install_hooks();

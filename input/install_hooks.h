// Input's part of start-up.
#pragma once

// Puts the keybinds in the pad pipeline's keyboard source and the mouse
// controls in its mouse entries.
void input_install_hooks();

// Keyboard and mouse input: the keybinds that drive the pads, the host key
// map of config.ini and the native mouse controls.
#pragma once

#include "input/host_keymap.h"     // host hotkeys
#include "input/install_hooks.h"   // keys and mouse into the pad pipeline
#include "input/keybinds.h"        // keybinds.ini and the held tests
#include "input/mouse_controls.h"  // mouse capture for player 1

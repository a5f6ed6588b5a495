// Host input reaching the console pad ports: gamepads through the mapping
// file, the player devices, the pad pipeline and rumble; the keyboard's
// keybinds, the host key map of config.ini and the native mouse controls.
#pragma once

#include "input/button_word.h"     // a gamepad's pad word
#include "input/gamepad_read.h"    // sticks, triggers, developer input
#include "input/host_keymap.h"     // host hotkeys
#include "input/install_hooks.h"   // keys and mouse into the pad pipeline
#include "input/keybinds.h"        // keybinds.ini and the held tests
#include "input/mapping.h"         // input.ini and the mapping profiles
#include "input/mouse_controls.h"  // mouse capture for player 1
#include "input/pad_sources.h"     // the pad pipeline and mod sources
#include "input/player_devices.h"  // players' devices and gamepad assignment
#include "input/rumble.h"          // motors to gamepads
